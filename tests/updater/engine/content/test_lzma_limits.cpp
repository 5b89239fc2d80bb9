// Hostile LZMA containers: a declared size, a dictionary or an endless stream beyond the
// bounds is refused, and the refusal costs little memory, measured as the growth of the
// process's peak memory. A program of its own, so that no earlier test has raised the peak.
#include "LzmaUnpack.h"
#include "UnpackTestFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

using namespace unpacktest;

namespace {

constexpr uint64_t kMiB = uint64_t(1) << 20;
// More than a refusal may cost: a few output steps and the test's own buffers.
constexpr uint64_t kSmallMemory = 24 * kMiB;
// 64 MiB of zero bytes, unknown size with an end marker (made at build time by xz).
constexpr const char* kZerosFile = "lzmadata/zeros64m.lzma";
constexpr uint64_t kZerosSize = 64 * kMiB;

// The process's peak memory so far: the high-water mark of its resident set (the working set
// under Windows, which Wine also reports from the resident set).
uint64_t PeakMemory()
{
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return counters.PeakWorkingSetSize;
#else
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return uint64_t(usage.ru_maxrss) * 1024;  // KiB on Linux
#endif
}

// Header: properties (lc=3 lp=0 pb=2), dictionary, declared size (all FF: unknown).
std::string Header(uint32_t dictionary, uint64_t declared)
{
    std::string h(1, char(0x5D));
    for (int i = 0; i < 4; ++i) h += char(dictionary >> (8 * i));
    for (int i = 0; i < 8; ++i) h += char(declared >> (8 * i));
    return h;
}

struct Hostile {
    const char* name;
    std::function<std::string()> container;
    uint64_t maxSize;
    int expect;
};

std::string Zeros()
{
    return ReadFile(kZerosFile);
}

std::string ZerosDeclaring(uint64_t declared)
{
    std::string c = Zeros();
    std::string h = Header(0, declared);
    c.replace(5, 8, h.substr(5));
    return c;
}

class LzmaLimits : public ::testing::Test {
protected:
    TempFolder dir;
    int Unpack(const std::string& container, std::string& out, uint64_t maxSize)
    {
        WriteFile(dir.File("in.lzma"), container);
        StdioFile f(std::fopen(dir.File("in.lzma").c_str(), "rb"));
        return UnpackLzmaStream(f.get(), out, maxSize);
    }
};

}  // namespace

TEST_F(LzmaLimits, HostileContainersAreRefusedWithLittleMemory)
{
    const uint64_t kNoBound = kLzmaMaxUnpackedSize;
    const Hostile cases[] = {
        // 14 bytes that declare 2 GiB.
        {"DeclaresTwoGiB", [] { return Header(1 << 16, uint64_t(2048) * kMiB) + '\0'; }, kNoBound,
         kLzmaTooLarge},
        {"DeclaresAboveTheBound",
         [] { return Header(1 << 16, kLzmaMaxUnpackedSize + 1) + std::string(5, '\0'); }, kNoBound,
         kLzmaTooLarge},
        // Within the bound but far beyond the data: nothing is allocated ahead of it.
        {"DeclaresMoreThanItHolds",
         [] { return ZerosDeclaring(kLzmaMaxUnpackedSize).substr(0, 100); }, kNoBound,
         kLzmaCorrupt},
        {"HugeDictionary", [] { return Header(0xFFFFFFFFu, ~uint64_t(0)) + std::string(5, '\0'); },
         kNoBound, kLzmaTooLarge},
        {"DictionaryAboveTheBound",
         [] { return Header(kLzmaMaxDictionarySize + 1, 100) + std::string(5, '\0'); }, kNoBound,
         kLzmaTooLarge},
        // A valid stream that goes on beyond the bound: unknown size, and a declared size.
        {"EndlessStream", Zeros, 4 * kMiB, kLzmaTooLarge},
        {"DeclaredStreamAboveBound", [] { return ZerosDeclaring(kZerosSize); }, 4 * kMiB,
         kLzmaTooLarge},
    };
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string container = c.container();
        ASSERT_FALSE(container.empty());
        std::string out = "kept";
        const uint64_t before = PeakMemory();
        EXPECT_EQ(Unpack(container, out, c.maxSize), c.expect);
        const uint64_t after = PeakMemory();
        EXPECT_LT(after - before, kSmallMemory)
            << "peak grew by " << (after - before) / kMiB << " MiB";
        EXPECT_EQ(out, "kept");
    }
}

// The endless stream above is a valid one: within a bound of its size it decodes whole, and
// one byte less refuses it.
TEST_F(LzmaLimits, TheBoundIsExact)
{
    std::string out;
    EXPECT_EQ(Unpack(Zeros(), out, kZerosSize - 1), kLzmaTooLarge);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(Unpack(Zeros(), out, kZerosSize), kLzmaOk);
    EXPECT_EQ(out, std::string(size_t(kZerosSize), '\0'));
    out.clear();
    EXPECT_EQ(Unpack(ZerosDeclaring(kZerosSize), out, kZerosSize), kLzmaOk);
    EXPECT_EQ(out.size(), kZerosSize);
}
