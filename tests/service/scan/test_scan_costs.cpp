// What the scan runner keeps cheap without changing what it does: the per-object lines of a
// scan reach the log, in order and before the runner's own line, however the scan ends (a
// kill in the middle of a scan included); the scan heap of an instance is kept for its next
// scan only when a scan leaves nothing in it but the large blocks held back for the next scan,
// and a killed scan's heap goes with its slot, those blocks with it.
#include "CaseNames.h"
#include "ScanFixture.h"
#include "ScanRunner.h"
#include "TavroMail.h"

#include <gmock/gmock.h>

using namespace tavro;
using namespace tavro::test;

namespace {

// The one-instance core, and the heap of its only slot.
struct OneSlot : OneInstanceCore {
    // The scan heap the pool's only slot holds between scans (taken and given back).
    HANDLE SlotHeap()
    {
        EngineSlot* slot = pool->Acquire(nullptr);
        if (!slot) return nullptr;
        const HANDLE heap = slot->scanHeap.get();
        pool->Release(slot);
        return heap;
    }
};

struct EndCase {
    const char* what;
    const char* last;     // the attachment after the clean ones: how the scan ends
    const char* endLine;  // the runner's line about the end; null when it writes none
};

const EndCase kEnds[] = {
    {"finished", "nothing to see here", nullptr},
    {"stopped gracefully", "TAVRO-TEST-STALL-UNTIL-STOP",
     "Scan timeout occurs (stopped gracefully)"},
    {"killed", "TAVRO-TEST-HANG-FOREVER", "Scan timeout occurs (raw terminated)"},
    {"faulted", "TAVRO-TEST-FAULT-NOW", "Fault occurs when scanning"},
};

struct LinesOfAnEnd : OneSlot, ::testing::WithParamInterface<EndCase> {};

TEST_P(LinesOfAnEnd, ObjectLinesAreLoggedInOrderBeforeTheRunnersLine)
{
    const EndCase& c = GetParam();
    const std::string path = Write(
        "hostile.eml",
        Mail({{"first.txt", "plain words"}, {"second.txt", "more words"}, {"third.bin", c.last}}));
    Scan(path);
    const std::string text = LogText();
    const size_t call = text.find("ScanMail: From=");
    const size_t first = text.find("first.txt - Ok\r\n");
    const size_t second = text.find("second.txt - Ok\r\n");
    ASSERT_NE(call, std::string::npos);
    ASSERT_NE(first, std::string::npos) << c.what << "\n" << text;
    ASSERT_NE(second, std::string::npos) << c.what << "\n" << text;
    EXPECT_LT(call, first) << c.what;
    EXPECT_LT(first, second) << c.what;
    if (!c.endLine) {
        EXPECT_LT(second, text.find("third.bin - Ok\r\n")) << c.what << "\n" << text;
    } else {
        const size_t end = text.find(c.endLine);
        ASSERT_NE(end, std::string::npos) << c.what << "\n" << text;
        EXPECT_LT(second, end) << c.what;
    }
    // Every line whole: prefixed, ended by its line feed.
    size_t at = 0;
    while (at < text.size()) {
        EXPECT_EQ(text[at], '[') << c.what << " at " << at << "\n" << text;
        const size_t feed = text.find("\r\n", at);
        ASSERT_NE(feed, std::string::npos) << c.what;
        at = feed + 2;
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, LinesOfAnEnd, ::testing::ValuesIn(kEnds), tvtest::NameOfRow());

TEST_F(OneSlot, CleanScansKeepTheirSlotsEmptyHeapAndAKilledScansHeapGoesWithItsSlot)
{
    const std::string clean = Write("clean.eml", Mail({{"a.txt", "plain words"}}));
    EXPECT_EQ(Scan(clean).reason, 0);
    const HANDLE heap = SlotHeap();
    ASSERT_NE(heap, nullptr) << "the slot keeps its heap after a clean scan";
    EXPECT_TRUE(HeapHoldsNoBlock(heap)) << "nothing of the scan is left in it";
    EXPECT_EQ(Scan(clean).reason, 0);
    EXPECT_EQ(SlotHeap(), heap) << "the next scan used it again";

    const std::string hang = Write("hang.eml", Mail({{"h.bin", "TAVRO-TEST-HANG-FOREVER"}}));
    EXPECT_EQ(Scan(hang).reason, REASON_TIMEOUT);
    EXPECT_EQ(pool->SlotCount(), 1) << "the preloaded instance was replaced";
    EXPECT_EQ(SlotHeap(), nullptr) << "the new slot has no heap before its first scan";
    EXPECT_EQ(Scan(clean).reason, 0);
    EXPECT_NE(SlotHeap(), nullptr);
    EXPECT_TRUE(HeapHoldsNoBlock(SlotHeap()));
}

TEST_F(OneSlot, TheLargeBlocksOfAScanAreKeptInTheHeapForTheNextScanAndGoWithAKilledScansHeap)
{
    // The engine reads the message into one block and decodes the attachment into another.
    const std::string large =
        Write("large.eml", Mail({{"report.txt", samples::LetterText(600 * 1024)}}));
    EXPECT_EQ(Scan(large).reason, 0);
    EngineSlot* slot = pool->Acquire(nullptr);
    ASSERT_NE(slot, nullptr);
    const HANDLE heap = slot->scanHeap.get();
    const KeptBlocks kept = slot->keptBlocks;
    pool->Release(slot);
    ASSERT_NE(heap, nullptr) << "a heap that holds only kept blocks is kept";
    EXPECT_EQ(kept.Count(), 2) << "the message as read and its decoded attachment";
    EXPECT_GE(kept.Bytes(), 2 * kKeptBlockMinBytes);
    for (int i = 0; i < kKeptBlocksPerSlot; ++i) {
        if (!kept.At(i)) continue;
        EXPECT_TRUE(HeapValidate(heap, 0, kept.At(i))) << "the blocks are the heap's";
    }
    EXPECT_FALSE(HeapHoldsNoBlock(heap)) << "they are in use ...";
    EXPECT_TRUE(HeapHoldsNoBlock(heap, &kept)) << "... and nothing else is";

    EXPECT_EQ(Scan(large).reason, 0);
    slot = pool->Acquire(nullptr);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->scanHeap.get(), heap) << "the next scan used the heap again";
    for (int i = 0; i < kKeptBlocksPerSlot; ++i) {
        if (!kept.At(i)) continue;
        EXPECT_TRUE(slot->keptBlocks.Holds(kept.At(i))) << "and the same blocks";
    }
    pool->Release(slot);

    const std::string hang = Write("hang.eml", Mail({{"h.bin", "TAVRO-TEST-HANG-FOREVER"}}));
    EXPECT_EQ(Scan(hang).reason, REASON_TIMEOUT);
    slot = pool->Acquire(nullptr);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->scanHeap.get(), nullptr);
    EXPECT_EQ(slot->keptBlocks.Count(), 0) << "the new slot keeps no block of the old heap";
    pool->Release(slot);
    EXPECT_EQ(Scan(large).reason, 0) << "and scans as before";
}

// The test that decides whether a scan heap is kept.
struct HeapCase {
    const char* what;
    SIZE_T block;   // a block left in use, or 0
    bool freed;     // the block is freed again before the test
    bool excepted;  // the block is named as an exception (a kept block)
    bool empty;
};

const HeapCase kHeaps[] = {
    {"new heap", 0, false, false, true},
    {"small block in use", 64, false, false, false},
    {"large block in use", 8 * 1024 * 1024, false, false, false},
    {"small block freed", 64, true, false, true},
    {"large block freed", 8 * 1024 * 1024, true, false, true},
    {"large block in use and excepted", 8 * 1024 * 1024, false, true, true},
    {"block of the smallest kept size in use and excepted", kKeptBlockMinBytes, false, true, true},
};

struct HeapTest : ::testing::TestWithParam<HeapCase> {};

TEST_P(HeapTest, HeapHoldsNoBlockOnlyWhenNothingIsInUse)
{
    const HeapCase& c = GetParam();
    UniqueHeap heap(HeapCreate(0, 32 * 1024, 0));
    ASSERT_TRUE(heap);
    void* small = HeapAlloc(heap.get(), 0, 16);  // freed in every case
    ASSERT_NE(small, nullptr);
    void* block = c.block ? HeapAlloc(heap.get(), HEAP_ZERO_MEMORY, c.block) : nullptr;
    if (c.block) {
        ASSERT_NE(block, nullptr);
    }
    HeapFree(heap.get(), 0, small);
    if (block && c.freed) HeapFree(heap.get(), 0, block);
    KeptBlocks kept;
    KeptBlocks::Released released;
    if (c.excepted) {
        ASSERT_TRUE(kept.Keep(block, c.block, released)) << c.what;
    }
    EXPECT_EQ(HeapHoldsNoBlock(heap.get(), c.excepted ? &kept : nullptr), c.empty) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, HeapTest, ::testing::ValuesIn(kHeaps), tvtest::NameOfRow());

TEST(HeapHoldsNoBlock, NoHeapIsNeverKnownEmpty)
{
    EXPECT_FALSE(HeapHoldsNoBlock(nullptr));
}

}  // namespace
