// The engine's deflate decoder held against zlib on the same input, two ways:
//   - the input as a raw deflate stream: whenever zlib decodes it to its end, the engine must
//     end the stream too with the same bytes (the engine accepts a little more than zlib:
//     incomplete code sets and distances beyond 32 KB, so its successes are checked only
//     where zlib agrees, and never against a buffer too small);
//   - the input as data: compressed by zlib (level, strategy and window from the first byte,
//     in stored, fixed and dynamic blocks), the engine must give back exactly the data, and
//     report an overflow for a buffer one byte short and a truncation for a stream cut short.
#include "Inflate.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kOutputLimit = 1 << 20;

[[noreturn]] void Fail()
{
    abort();
}

// zlib's raw decoding of the stream into a buffer of limit bytes: true when the stream ended.
bool ZlibInflate(const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>* out)
{
    z_stream z = {};
    if (inflateInit2(&z, -15) != Z_OK) Fail();
    out->assign(limit, 0);
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(size);
    z.next_out = out->data();
    z.avail_out = uInt(limit);
    const int status = inflate(&z, Z_FINISH);
    out->resize(limit - z.avail_out);
    inflateEnd(&z);
    return status == Z_STREAM_END;
}

std::vector<uint8_t> ZlibDeflate(const uint8_t* data, size_t size, int level, int strategy,
                                 int windowBits)
{
    z_stream z = {};
    if (deflateInit2(&z, level, Z_DEFLATED, -windowBits, 8, strategy) != Z_OK) Fail();
    std::vector<uint8_t> out(deflateBound(&z, uLong(size)) + 16);
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(size);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) Fail();
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

// The engine's decoding into exactly limit bytes (a separate block, so that the sanitizer
// sees any write past it).
InflateStatus EngineInflate(const uint8_t* data, size_t size, size_t limit,
                            std::vector<uint8_t>* out)
{
    uint8_t* block = static_cast<uint8_t*>(malloc(limit ? limit : 1));
    size_t produced = 0;
    const InflateStatus status = Inflate(data, size, block, limit, &produced);
    if (produced > limit) Fail();
    out->assign(block, block + produced);
    free(block);
    return status;
}

void AsStream(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> expected, got;
    if (!ZlibInflate(data, size, kOutputLimit, &expected)) return;
    if (EngineInflate(data, size, expected.size(), &got) != INFLATE_OK || got != expected) Fail();
    if (!expected.empty() && EngineInflate(data, size, expected.size() - 1, &got) == INFLATE_OK)
        Fail();
}

void AsData(const uint8_t* data, size_t size)
{
    if (size == 0) return;
    const int level = data[0] % 10;
    const int strategy = (data[0] / 10) % 5;  // default, filtered, Huffman only, RLE, fixed
    const int windowBits = 9 + (data[0] >> 5) % 7;
    ++data;
    --size;
    const std::vector<uint8_t> packed = ZlibDeflate(data, size, level, strategy, windowBits);
    std::vector<uint8_t> got;
    if (EngineInflate(packed.data(), packed.size(), size, &got) != INFLATE_OK ||
        got != std::vector<uint8_t>(data, data + size))
        Fail();
    if (size > 0 && EngineInflate(packed.data(), packed.size(), size - 1, &got) != INFLATE_OVERFLOW)
        Fail();
    if (packed.size() > 1 &&
        EngineInflate(packed.data(), packed.size() / 2, size, &got) == INFLATE_OK)
        Fail();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    AsStream(data, size);
    AsData(data, size);
    return 0;
}
