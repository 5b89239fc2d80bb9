// The record of the large blocks a slot's scan heap holds back: which freed blocks it keeps,
// which kept ones it gives up to make room, and which one a request takes. Portable: runs on
// the host under the sanitizers and under Wine. The blocks are never touched, so made-up
// addresses stand for them.
#include "CaseNames.h"
#include "KeptBlocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

using namespace tavro;

namespace {

constexpr size_t kKiB = 1024;
constexpr size_t kMiB = 1024 * kKiB;

// A made-up block address whose value tells its size (sizes are distinct in each case).
void* BlockOf(size_t size)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(size) * 16);
}

KeptBlocks Holding(const std::vector<size_t>& sizes)
{
    KeptBlocks kept;
    KeptBlocks::Released released;
    for (size_t size : sizes) EXPECT_TRUE(kept.Keep(BlockOf(size), size, released)) << size;
    return kept;
}

struct KeepCase {
    const char* what;
    std::vector<size_t> before;    // kept already
    size_t freed;                  // the block freed now
    bool kept;                     // it is kept
    std::vector<size_t> released;  // the kept blocks given up for it, smallest first
};

const KeepCase kKeepCases[] = {
    {"an empty record keeps a large block", {}, 600 * kKiB, true, {}},
    {"the smallest size is kept", {}, kKeptBlockMinBytes, true, {}},
    {"under the smallest size is not", {}, kKeptBlockMinBytes - 1, false, {}},
    {"over the largest size is not", {}, kKeptBlockMaxBytes + 1, false, {}},
    {"with room it is kept beside the others", {300 * kKiB, 600 * kKiB}, 400 * kKiB, true, {}},
    {"every entry used: the smallest smaller one goes",
     {300 * kKiB, 400 * kKiB, 500 * kKiB, 600 * kKiB},
     700 * kKiB,
     true,
     {300 * kKiB}},
    {"every entry used by larger ones: not kept",
     {300 * kKiB, 400 * kKiB, 500 * kKiB, 600 * kKiB},
     280 * kKiB,
     false,
     {}},
    {"bytes full: as many smaller ones go as make room",
     {16 * kMiB, 8 * kMiB, 4 * kMiB},
     12 * kMiB,
     true,
     {4 * kMiB, 8 * kMiB}},
    {"bytes full of larger ones: not kept, nothing given up",
     {16 * kMiB, 16 * kMiB - 4 * kKiB},
     1 * kMiB,
     false,
     {}},
    {"bytes full, smaller ones not enough: not kept, nothing given up",
     {16 * kMiB, 15 * kMiB, 1 * kMiB},
     14 * kMiB,
     false,
     {}},
};

struct KeepTest : ::testing::TestWithParam<KeepCase> {};

TEST_P(KeepTest, KeepsWithinTheLimitsGivingUpSmallerBlocksFirst)
{
    const KeepCase& k = GetParam();
    KeptBlocks kept = Holding(k.before);
    KeptBlocks::Released released;
    EXPECT_EQ(kept.Keep(BlockOf(k.freed), k.freed, released), k.kept) << k.what;
    EXPECT_EQ(kept.Holds(BlockOf(k.freed)), k.kept) << k.what;

    std::vector<size_t> given;
    for (int i = 0; i < released.count; ++i)
        given.push_back(reinterpret_cast<uintptr_t>(released.blocks[i]) / 16);
    EXPECT_EQ(given, k.released) << k.what;
    size_t bytes = k.kept ? k.freed : 0;
    for (size_t size : k.before) {
        const bool givenUp = std::find(given.begin(), given.end(), size) != given.end();
        EXPECT_EQ(kept.Holds(BlockOf(size)), !givenUp) << k.what << ": " << size;
        if (!givenUp) bytes += size;
    }
    EXPECT_EQ(kept.Bytes(), bytes) << k.what;
    EXPECT_LE(kept.Bytes(), kKeptBytesPerSlot) << k.what;
    EXPECT_LE(kept.Count(), kKeptBlocksPerSlot) << k.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, KeepTest, ::testing::ValuesIn(kKeepCases), tvtest::NameOfRow());

struct TakeCase {
    const char* what;
    size_t request;
    size_t handed;  // the kept block handed out; 0: none
};

const TakeCase kTakeCases[] = {
    {"the smallest block that is large enough", 500 * kKiB, 600 * kKiB},
    {"a block of just the size", 300 * kKiB, 300 * kKiB},
    {"none larger than the largest", 901 * kKiB, 0},
    {"none for a request under the smallest kept size", 100 * kKiB, 0},
};

struct TakeTest : ::testing::TestWithParam<TakeCase> {};

TEST_P(TakeTest, HandsOutTheBestFittingBlockAndNoLongerKeepsIt)
{
    const TakeCase& k = GetParam();
    KeptBlocks kept = Holding({900 * kKiB, 300 * kKiB, 600 * kKiB});
    size_t size = 0;
    void* p = kept.Take(k.request, &size);
    EXPECT_EQ(p, k.handed ? BlockOf(k.handed) : nullptr) << k.what;
    EXPECT_EQ(size, k.handed) << k.what;
    EXPECT_EQ(kept.Count(), k.handed ? 2 : 3) << k.what;
    if (p) {
        EXPECT_FALSE(kept.Holds(p)) << k.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TakeTest, ::testing::ValuesIn(kTakeCases), tvtest::NameOfRow());

TEST(KeptBlocks, AKeptBlockFreedAgainStaysKeptOnceAndForgetDropsEverything)
{
    KeptBlocks kept = Holding({300 * kKiB, 600 * kKiB});
    KeptBlocks::Released released;
    EXPECT_TRUE(kept.Keep(BlockOf(300 * kKiB), 300 * kKiB, released));
    EXPECT_EQ(released.count, 0);
    EXPECT_EQ(kept.Count(), 2);
    EXPECT_EQ(kept.Bytes(), 900 * kKiB);
    kept.Forget();
    EXPECT_EQ(kept.Count(), 0);
    EXPECT_EQ(kept.Bytes(), 0u);
    EXPECT_FALSE(kept.Holds(BlockOf(600 * kKiB)));
    EXPECT_EQ(kept.Take(300 * kKiB), nullptr);
}

}  // namespace
