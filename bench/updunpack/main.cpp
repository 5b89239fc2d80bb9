// updbench: prints how the updater's file work compares with its peers on the same data.
//   patch apply   this program's child mode (LZMA container + "BSDIFF40", the updater's code)
//                 against bspatch on its own patch of the same old/new pair
//   LZMA decoding child mode with UnpackLzmaStream against "xz --format=lzma -dc"
//   CRC-32        Crc32Update / FileCrc32 against zlib's crc32 on the same bytes
// Each contender runs several times, alternately with its peer; the best processor time
// (user + system, children included) counts. A ratio above 1 means ours is faster. Usage: updbench [--mb N] [--runs N]
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "BinaryPatch.h"
#include "BsdiffMaker.h"
#include "Crc32.h"
#include "LzmaPack.h"
#include "LzmaUnpack.h"
#include "UniqueHandle.h"

namespace fs = std::filesystem;

namespace {

// Processor time (user and system) of this process and its finished children: on a machine
// shared with other work, wall time mostly measures the scheduler.
double CpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    rusage ru;
    getrusage(RUSAGE_CHILDREN, &ru);
    auto tv = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9 + tv(ru.ru_utime) + tv(ru.ru_stime);
}

double Once(const std::function<bool()>& f)
{
    double t0 = CpuSeconds();
    if (!f()) {
        std::fprintf(stderr, "updbench: a run failed\n");
        std::exit(1);
    }
    return CpuSeconds() - t0;
}

// Runs the two contenders alternately (so that a change of machine load hits both) and keeps
// the best time of each.
void BestPair(int runs, const std::function<bool()>& ours, const std::function<bool()>& peer,
              double& bestOurs, double& bestPeer)
{
    bestOurs = bestPeer = 1e30;
    for (int i = 0; i < runs; ++i) {
        bestOurs = std::min(bestOurs, Once(ours));
        bestPeer = std::min(bestPeer, Once(peer));
    }
}

bool Run(const std::string& cmd)
{
    return std::system(cmd.c_str()) == 0;
}

void WriteFile(const fs::path& p, const std::string& d)
{
    std::ofstream f(p, std::ios::binary);
    f.write(d.data(), std::streamsize(d.size()));
}

std::string ReadFile(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Executable-like content: code-ish runs, tables, strings and some noise.
std::string MakeOld(size_t size)
{
    std::mt19937 g(12345);
    std::string s;
    s.reserve(size);
    const char* words[] = {"GetProcAddress", "LoadLibraryA", "tavro",
                           "update",         "engine",       "\x8B\x45\x08",
                           "\x55\x8B\xEC",   "\xC3\x90\x90", "\x00\x00\x00\x00"};
    while (s.size() < size) {
        switch (g() % 4) {
            case 0:
                for (int i = 0; i < 64; ++i) s += char(g());
                break;
            case 1: s += words[g() % 9]; break;
            case 2: {
                uint32_t v = g() % 4096;
                s.append(reinterpret_cast<char*>(&v), 4);
                break;
            }
            default: s.append(std::string(8 + g() % 24, char(g() % 3))); break;
        }
    }
    s.resize(size);
    return s;
}

std::string MakeNew(std::string s)
{
    std::mt19937 g(777);
    for (int i = 0; i < 2000; ++i) {  // scattered edits (addresses shifted by a rebuild)
        size_t at = g() % (s.size() - 4);
        s[at] = char(s[at] + 1 + g() % 3);
    }
    for (int i = 0; i < 20; ++i)  // inserted and removed blocks
        s.insert(g() % s.size(), std::string(1000 + g() % 4000, char('A' + i)));
    for (int i = 0; i < 10; ++i) s.erase(g() % (s.size() - 5000), 2000);
    return s;
}

int ChildApply(const char* oldPath, const char* patchPath, const char* outPath)
{
    std::string patch, out;
    {
        const tavro::UniqueStdioFile patchFile(std::fopen(patchPath, "rb"));
        const tavro::UniqueStdioFile oldFile(std::fopen(oldPath, "rb"));
        if (!patchFile || !oldFile) return 1;
        if (UnpackLzmaStream(patchFile.get(), patch) != kLzmaOk ||
            ApplyBinaryPatch(oldFile.get(), patch, out) != kPatchOk)
            return 1;
    }
    tavro::UniqueStdioFile w(std::fopen(outPath, "wb"));
    if (!w || std::fwrite(out.data(), 1, out.size(), w.get()) != out.size()) return 1;
    // The close tells whether the data reached the file.
    return w.close() ? 0 : 1;
}

int ChildUnlzma(const char* path)
{
    std::string out;
    {
        const tavro::UniqueStdioFile f(std::fopen(path, "rb"));
        if (!f || UnpackLzmaStream(f.get(), out) != kLzmaOk) return 1;
    }
    return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() ? 0 : 1;
}

void Report(const char* what, double ours, double peer, const char* peerName)
{
    std::printf("%-34s ours %8.3f ms   %-10s %8.3f ms   ratio %.2fx (processor time)\n", what,
                ours * 1e3, peerName, peer * 1e3, peer / ours);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--apply") == 0)
        return ChildApply(argv[2], argv[3], argv[4]);
    if (argc == 3 && std::strcmp(argv[1], "--unlzma") == 0) return ChildUnlzma(argv[2]);

    size_t mb = 4;
    int runs = 7;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--mb") == 0)
            mb = size_t(std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::atoi(argv[i + 1]);
    }
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 1;
    self[n] = 0;

    fs::path dir = fs::temp_directory_path() / ("updbench_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string oldData = MakeOld(mb << 20), newData = MakeNew(oldData);
    WriteFile(dir / "old", oldData);
    WriteFile(dir / "new", newData);
    std::printf("updbench: old %zu bytes, new %zu bytes, best of %d runs\n", oldData.size(),
                newData.size(), runs);

    // Patches: ours (BSDIFF40 in an LZMA container) and bsdiff's own.
    std::string patch, packed;
    if (!MakeBsdiff40(oldData, newData, patch) || !PackLzma(patch, packed)) return 1;
    WriteFile(dir / "ours.patch", packed);
    std::string d = dir.string();
    if (!Run("bsdiff " + d + "/old " + d + "/new " + d + "/peer.patch")) return 1;
    std::printf("patch sizes: ours %zu bytes, bsdiff %ju bytes\n", packed.size(),
                uintmax_t(fs::file_size(dir / "peer.patch")));
    double ours, peer;
    BestPair(
        runs,
        [&] {
            return Run(std::string(self) + " --apply " + d + "/old " + d + "/ours.patch " + d +
                       "/out1");
        },
        [&] { return Run("bspatch " + d + "/old " + d + "/out2 " + d + "/peer.patch"); }, ours,
        peer);
    if (ReadFile(dir / "out1") != newData || ReadFile(dir / "out2") != newData) {
        std::fprintf(stderr, "updbench: a patch did not rebuild the new file\n");
        return 1;
    }
    Report("patch apply (process)", ours, peer, "bspatch");

    // LZMA decoding of the same container.
    std::string container;
    LzmaPackOptions opt;
    opt.level = 6;
    if (!PackLzma(newData, container, opt)) return 1;
    WriteFile(dir / "new.lzma", container);
    BestPair(
        runs, [&] { return Run(std::string(self) + " --unlzma " + d + "/new.lzma > /dev/null"); },
        [&] { return Run("xz --format=lzma -dc " + d + "/new.lzma > /dev/null"); }, ours, peer);
    Report("LZMA decoding (process)", ours, peer, "xz");

    // CRC-32 over memory and over the file.
    std::string big = oldData + newData + oldData + newData;
    uint32_t a = 0;
    unsigned long b = 0;
    BestPair(
        runs * 4,
        [&] {
            a = Crc32Update(0, big.data(), big.size());
            return true;
        },
        [&] {
            b = crc32(0L, reinterpret_cast<const Bytef*>(big.data()), uInt(big.size()));
            return true;
        },
        ours, peer);
    if (a != b) {
        std::fprintf(stderr, "updbench: CRC values differ\n");
        return 1;
    }
    Report("CRC-32 over memory", ours, peer, "zlib");
    WriteFile(dir / "big", big);
    BestPair(
        runs * 2,
        [&] {
            uint32_t c;
            return FileCrc32((dir / "big").string(), c) && c == a;
        },
        [&] {
            const tavro::UniqueStdioFile f(std::fopen((dir / "big").string().c_str(), "rb"));
            std::unique_ptr<unsigned char[]> buf(new unsigned char[65536]);
            unsigned long c = crc32(0L, Z_NULL, 0);
            size_t got;
            while ((got = std::fread(buf.get(), 1, 65536, f.get())) > 0)
                c = crc32(c, buf.get(), uInt(got));
            return c == b;
        },
        ours, peer);
    Report("CRC-32 of a file (FileCrc32)", ours, peer, "zlib");

    fs::remove_all(dir);
    return 0;
}
