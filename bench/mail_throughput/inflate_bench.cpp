// The engine's deflate decoder against zlib's on the same streams, natively on the build
// machine: text (as attachments and archives in mail carry), a mix of text and random
// bytes, and long runs. Rounds alternate between the two decoders; prints MB/s of output
// and the ratio engine / zlib. Compiled by core.sh against the engine sources of a tree.
//
//   inflate_bench [--rounds N]
#include "Inflate.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The output is deterministic for each seed. The loop stops only after the size is reached, so the
// result can be one word longer than requested.
std::string Words(size_t size, uint32_t seed)
{
    static const char* words[] = {"account ",  "invoice ",    "meeting ", "report ", "the ",
                                  "shipment ", "figures\r\n", "budget ",  "a ",      "of "};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < size) s += words[rng() % 10];
    return s;
}

// The fixed seed 3 makes this data the same on every run. Each step randomly adds either 200 to
// 2199 bytes of words or 100 to 1099 random bytes, and the random bytes barely compress.
std::string Mixed(size_t size)
{
    std::mt19937 rng(3);
    std::string s;
    while (s.size() < size) {
        if (rng() % 2)
            s += Words(200 + rng() % 2000, rng());
        else
            for (int n = 100 + rng() % 1000; n > 0; --n) s += char(rng());
    }
    return s;
}

// A window of -15 produces raw deflate with no zlib header or trailer. The output buffer is sized
// with deflateBound, so one Z_FINISH call can finish the stream. The resize then trims the buffer
// to the bytes actually written.
std::string Deflate(const std::string& data, int level)
{
    z_stream z = {};
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, uLong(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

// Success means the stream ended and exactly filled out, which sets avail_out to 0. This rejects
// both short output and output that needed more room.
bool ZlibInflate(const std::string& in, std::vector<unsigned char>& out)
{
    z_stream z = {};
    inflateInit2(&z, -15);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = uInt(in.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int status = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    return status == Z_STREAM_END && z.avail_out == 0;
}

// The engine gets one call over the whole input. The result counts only if it returns INFLATE_OK
// and produced exactly the original size.
bool EngineInflate(const std::string& in, std::vector<unsigned char>& out)
{
    size_t produced = 0;
    return Inflate(reinterpret_cast<const unsigned char*>(in.data()), in.size(), out.data(),
                   out.size(), &produced) == INFLATE_OK &&
           produced == out.size();
}

// No check for an empty vector is needed, because rounds is at least 1, so each vector holds at
// least one sample.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 7;
    // The index moves forward by one, so a value is also examined as an option. A trailing
    // "--rounds" with no value is ignored.
    for (int i = 1; i + 1 < argc; ++i)
        if (!strcmp(argv[i], "--rounds")) rounds = std::max(1, atoi(argv[i + 1]));
    // The three data sets are 4 MiB of text, 4 MiB of mixed data, and 3 MiB whose first 2 MiB is a
    // single repeated letter.
    const struct {
        const char* what;
        std::string data;
    } sets[] = {
        {"text", Words(4 << 20, 1)},
        {"text and random bytes", Mixed(4 << 20)},
        {"long runs", std::string(2 << 20, 'a') + Words(1 << 20, 2)},
    };
    printf("inflate: the engine's decoder against zlib, MB/s of output, median of %d rounds\n",
           rounds);
    for (const auto& set : sets) {
        // Each set is compressed once at level 6. Only decoding is timed.
        const std::string packed = Deflate(set.data, 6);
        // Both decoders write into this buffer sized to the original. Only the engine's output is
        // compared byte by byte.
        std::vector<unsigned char> out(set.data.size());
        std::vector<double> engine, zlib;
        for (int r = 0; r < rounds; ++r) {
            auto start = Clock::now();
            if (!EngineInflate(packed, out) || memcmp(out.data(), set.data.data(), out.size())) {
                fprintf(stderr, "inflate_bench: the engine's output differs (%s)\n", set.what);
                return 1;
            }
            engine.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            start = Clock::now();
            if (!ZlibInflate(packed, out)) return 1;
            zlib.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        }
        // For example, 4 << 20 = 4194304 bytes is 4.19 MB, and a median of 0.01 s gives 419 MB/s.
        const double mb = set.data.size() / 1e6;
        // The ratio is zlib's time divided by the engine's time, so a value above 1 means the
        // engine decoded faster.
        printf("  %-22s engine %7.1f MB/s   zlib %7.1f MB/s   ratio engine/zlib %.2f\n", set.what,
               mb / Median(engine), mb / Median(zlib), Median(zlib) / Median(engine));
    }
    return 0;
}
