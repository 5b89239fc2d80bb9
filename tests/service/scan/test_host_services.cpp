// The host services called directly as an engine calls them: bad and null arguments, file
// tracking and the clean-up after a scan.
#include "CaseNames.h"
#include "HostServices.h"
#include "EnginePool.h"
#include "ServiceConfig.h"
#include "TempFolder.h"
#include "UniqueHandle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tavro;

namespace {

// Calls host-service table entries directly on one scan context, which has its own temp folder and
// a growable heap. The environment has no log and no pool.
struct HostTest : ::testing::Test {
    tvtest::TempFolder folder{"tvhost"};
    std::string dir = folder.Dir();
    UniqueHeap heap;
    ServiceConfig cfg;
    ScanEnvironment env{&cfg, nullptr, nullptr};
    ScanContext c;
    const HostService* t = HostServiceTable();

    void SetUp() override
    {
        cfg.SetDefaults("C:\\");
        snprintf(cfg.TempFolder, sizeof cfg.TempFolder, "%s", dir.c_str());
        InitContext(c, &env);
        // Initial size 32 KiB and maximum 0, so the heap can grow. It is put on the context after
        // InitContext has run.
        heap.reset(HeapCreate(0, 32 * 1024, 0));
        c.heap = heap.get();
    }
    // HostCleanup closes and deletes whatever a test left tracked on the context.
    void TearDown() override { HostCleanup(&c); }
    tvEngineValue Call(int entry, tvEngineValue a1 = 0, tvEngineValue a2 = 0, tvEngineValue a3 = 0)
    {
        // Every entry is called with seven arguments whatever its argument count; the last three
        // are always zero.
        return t[entry].function(&c, a1, a2, a3, 0, 0, 0);
    }
    static tvEngineValue V(const void* p) { return reinterpret_cast<tvEngineValue>(p); }
};

TEST_F(HostTest, TableHasTheSpecifiedArgumentCounts)
{
    // Each entry's argument count is checked against this row. Entry 29 has a null function, so it
    // is never called here.
    const int counts[kHostServiceCount] = {0, 1, 1, 1, 2, 1, 3, 3, 1, 1, 2, 2, 2, 1, 2, 2, 1, 3, 3,
                                           1, 2, 5, 6, 6, 5, 0, 0, 1, 2, 0, 2, 3, 1, 1, 0, 4, 0, 4,
                                           4, 2, 4, 4, 4, 4, 0, 0, 2, 1, 1, 1, 2, 1, 1, 1, 0, 2};
    for (int i = 0; i < kHostServiceCount; ++i) EXPECT_EQ(t[i].argumentCount, counts[i]) << i;
    EXPECT_EQ(t[29].function, nullptr);
    // These entries give -1 when called with all-zero arguments, while 52, 0 and 28 give 0.
    for (int i : {21, 22, 23, 24, 25, 26, 33, 40, 55}) EXPECT_EQ(Call(i), -1) << i;
    EXPECT_EQ(Call(52), 0);
    EXPECT_EQ(Call(0), 0);
    EXPECT_EQ(Call(28), 0);
}

TEST_F(HostTest, BadHandlesAndPointersGiveMinusOne)
{
    char buf[16];
    // Zero, -1, a made-up value and a stack buffer's address: none of them is a handle the context
    // handed out.
    const tvEngineValue bad[] = {0, -1, 0x1234, V(buf)};
    for (tvEngineValue h : bad) {
        EXPECT_EQ(Call(HOST_CLOSE, h), -1);
        EXPECT_EQ(Call(HOST_READ, h, V(buf), 4), -1);
        EXPECT_EQ(Call(HOST_WRITE, h, V(buf), 4), -1);
        EXPECT_EQ(Call(HOST_SEEK_END, h), -1);
        EXPECT_EQ(Call(HOST_FILE_SIZE, h), -1);
        EXPECT_EQ(Call(HOST_TRUNCATE, h, 0), -1);
        // The time query gives 0, not -1, for a handle it does not know.
        EXPECT_EQ(Call(HOST_GET_TIME, h, 0, 0), 0);
    }
    EXPECT_EQ(Call(HOST_OPEN, 0, 0), -1);
    EXPECT_EQ(Call(HOST_OPEN, 0x10, 0), -1);  // unreadable string
    EXPECT_EQ(Call(HOST_CREATE, 0), -1);
    EXPECT_EQ(Call(HOST_DELETE, 0x10), -1);
    // Failure here gives the same all-ones 32-bit value that GetFileAttributesA returns on
    // failure.
    EXPECT_EQ(Call(HOST_GET_ATTRIBUTES, 0), tvEngineValue(0xFFFFFFFFu));
    EXPECT_EQ(Call(HOST_TEMP_FILE, 0x10), -1);
    // Freeing an address the heap never gave out is -1; freeing zero does nothing and gives 0.
    EXPECT_EQ(Call(HOST_FREE, 0x12345), -1);
    EXPECT_EQ(Call(HOST_FREE, 0), 0);
}

TEST_F(HostTest, OpenWithModeThreeOpensNothing)
{
    std::string p = dir + "f.txt";
    tvEngineValue f = Call(HOST_CREATE, V(p.c_str()));
    ASSERT_NE(f, -1);
    // Mode 3 is refused, and the file created above stays the only tracked one.
    EXPECT_EQ(Call(HOST_OPEN, V(p.c_str()), 3), -1);
    EXPECT_EQ(TrackedOpenFiles(&c), 1);
}

TEST_F(HostTest, ReadWriteSeekAndSizeWork)
{
    std::string p = dir + "rw.txt";
    tvEngineValue f = Call(HOST_CREATE, V(p.c_str()));
    ASSERT_NE(f, -1);
    // Trace: 11 bytes are written and the size is 11. Seeking to 6 and reading 5 bytes gives
    // "world". Seeking -5 from the end lands on 11 - 5 = 6, and truncating to 5 puts the end at 5.
    EXPECT_EQ(Call(HOST_WRITE, f, V("hello world"), 11), 11);
    EXPECT_EQ(Call(HOST_FILE_SIZE, f), 11);
    EXPECT_EQ(Call(HOST_SEEK_SET, f, 6), 6);
    // Zeroed so that the 5 bytes read stay terminated for EXPECT_STREQ.
    char buf[8] = {};
    EXPECT_EQ(Call(HOST_READ, f, V(buf), 5), 5);
    EXPECT_STREQ(buf, "world");
    EXPECT_EQ(Call(HOST_SEEK_FROM_END, f, -5), 6);
    EXPECT_EQ(Call(HOST_TRUNCATE, f, 5), 0);
    EXPECT_EQ(Call(HOST_SEEK_END, f), 5);
    EXPECT_EQ(Call(HOST_READ, f, 0x10, 5), -1);  // unwritable buffer
    EXPECT_EQ(Call(HOST_CLOSE, f), 0);
    // The first close untracks the handle, so the second close finds nothing and gives -1.
    EXPECT_EQ(Call(HOST_CLOSE, f), -1);
}

TEST_F(HostTest, AllocationIsZeroFilledFromTheScanHeapAndFailureIsMinusOne)
{
    auto* p = reinterpret_cast<unsigned char*>(Call(HOST_ALLOC, 64));
    ASSERT_NE(reinterpret_cast<tvEngineValue>(p), -1);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(p[i], 0);
    // HeapValidate shows the block came from the context's scan heap.
    EXPECT_TRUE(HeapValidate(c.heap, 0, p));
    EXPECT_EQ(Call(HOST_FREE, V(p)), 0);
    // A scan heap that cannot grow: an allocation beyond it fails with -1, not null.
    UniqueHeap fixed(HeapCreate(0, 64 * 1024, 64 * 1024));
    // Points the context at a heap whose initial and maximum sizes are both 64 KiB.
    c.heap = fixed.get();
    EXPECT_EQ(Call(HOST_ALLOC, 1024 * 1024), -1);
    // Puts the fixture heap back before fixed is destroyed at the end of the test, so TearDown's
    // clean-up uses a live heap.
    c.heap = heap.get();
}

// A large block the engine frees is held back for the next large block of the slot's scans.
struct KeptCase {
    // Row name, used for the test's name and in failure messages.
    const char* what;
    SIZE_T first;          // allocated, filled and freed
    bool slotKeeps;        // the context carries the slot's kept-block record
    bool kept;             // the freed block stays kept
    SIZE_T second;         // allocated after the free
    bool sameBlockHanded;  // the second allocation is the kept block (else it stays kept)
};

constexpr SIZE_T kKiB = 1024;
// A kept block serves a later large request no bigger than itself. A 64 KiB request does not take
// a kept 600 KiB block, and a 600 KiB request does not take a kept 300 KiB one. Blocks outside
// kKeptBlockMinBytes to kKeptBlockMaxBytes go back to the heap, and so does every block when the
// context has no record.
const KeptCase kKeptCases[] = {
    {"large block kept and handed out again", 600 * kKiB, true, true, 600 * kKiB, true},
    {"a smaller large request takes it", 600 * kKiB, true, true, 300 * kKiB, true},
    {"a larger request does not", 300 * kKiB, true, true, 600 * kKiB, false},
    {"a small request does not", 600 * kKiB, true, true, 64 * kKiB, false},
    {"just under the smallest kept size", kKeptBlockMinBytes - 16, true, false, 64 * kKiB, false},
    {"the smallest kept size", kKeptBlockMinBytes, true, true, kKeptBlockMinBytes, true},
    {"over the largest kept size", kKeptBlockMaxBytes + 4096, true, false, 600 * kKiB, false},
    {"no record of the slot's", 600 * kKiB, false, false, 600 * kKiB, false},
};

struct KeptBlockTest : HostTest, ::testing::WithParamInterface<KeptCase> {
    KeptBlocks kept;
};

TEST_P(KeptBlockTest, FreedLargeBlockIsKeptAndHandedOutCleared)
{
    const KeptCase& k = GetParam();
    // Rows without slotKeeps leave keptBlocks null, so nothing can be kept.
    if (k.slotKeeps) c.keptBlocks = &kept;
    auto* first =
        reinterpret_cast<unsigned char*>(Call(HOST_ALLOC, static_cast<tvEngineValue>(k.first)));
    ASSERT_NE(reinterpret_cast<tvEngineValue>(first), -1) << k.what;
    // Filled with 0xAB, so a handed-back block that was not cleared would fail the zero count
    // below.
    memset(first, 0xAB, k.first);
    EXPECT_EQ(Call(HOST_FREE, V(first)), 0) << k.what;
    EXPECT_EQ(kept.Holds(first), k.kept) << k.what;
    // HeapValidate is true only while the block is still allocated in the heap, which is where a
    // kept block stays.
    EXPECT_EQ(HeapValidate(heap.get(), 0, first) != FALSE, k.kept)
        << k.what << ": a kept block stays in the heap, any other goes back to it";
    if (k.kept) {
        EXPECT_GE(kept.Bytes(), k.first) << k.what;
        EXPECT_EQ(Call(HOST_FREE, V(first)), -1) << k.what << ": the kept block is free already";
    }
    auto* second =
        reinterpret_cast<unsigned char*>(Call(HOST_ALLOC, static_cast<tvEngineValue>(k.second)));
    ASSERT_NE(reinterpret_cast<tvEngineValue>(second), -1) << k.what;
    if (k.sameBlockHanded) {
        // Handing the block out removes it from the record, which is then empty.
        EXPECT_EQ(second, first) << k.what;
        EXPECT_EQ(kept.Count(), 0) << k.what << ": handed out, no longer kept";
    } else if (k.kept) {
        EXPECT_NE(second, first) << k.what;
        EXPECT_TRUE(kept.Holds(first)) << k.what << ": still kept";
    }  // (a block that went back to the heap may well be the heap's next block)
    SIZE_T nonZero = 0;
    // Counts non-zero bytes over the whole requested length, whether the block was kept or is new.
    for (SIZE_T i = 0; i < k.second; ++i) nonZero += second[i] != 0;
    EXPECT_EQ(nonZero, 0u) << k.what << ": the block comes cleared";
    EXPECT_EQ(Call(HOST_FREE, V(second)), 0) << k.what;
    c.keptBlocks = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Cases, KeptBlockTest, ::testing::ValuesIn(kKeptCases),
                         tvtest::NameOfRow());

// A message scan's two large blocks (the message as read, its decoded part) are both kept and
// both handed out again to the next scan's like requests; a block the limits displace goes
// back to the heap.
TEST_F(HostTest, TheLargeBlocksOfAScanAreKeptTogetherAndTheDisplacedGoBackToTheHeap)
{
    KeptBlocks kept;
    c.keptBlocks = &kept;
    // The two blocks are freed in reverse order and both are kept. Each later request of the same
    // size gets back the block of that size.
    const tvEngineValue read = Call(HOST_ALLOC, 800 * kKiB);
    const tvEngineValue decoded = Call(HOST_ALLOC, 600 * kKiB);
    ASSERT_NE(read, -1);
    ASSERT_NE(decoded, -1);
    EXPECT_EQ(Call(HOST_FREE, decoded), 0);
    EXPECT_EQ(Call(HOST_FREE, read), 0);
    EXPECT_TRUE(kept.Holds(reinterpret_cast<void*>(read)));
    EXPECT_TRUE(kept.Holds(reinterpret_cast<void*>(decoded)));
    EXPECT_EQ(Call(HOST_ALLOC, 800 * kKiB), read) << "each request takes the block that fits it";
    EXPECT_EQ(Call(HOST_ALLOC, 600 * kKiB), decoded);
    EXPECT_EQ(kept.Count(), 0);
    EXPECT_EQ(Call(HOST_FREE, read), 0);
    EXPECT_EQ(Call(HOST_FREE, decoded), 0);
    // Freed again, both blocks go back into the record.
    EXPECT_EQ(kept.Count(), 2);

    // Within the limits larger blocks displace smaller ones, smallest first, and each displaced
    // block goes back to the heap.
    const SIZE_T each = kKeptBytesPerSlot / kKeptBlocksPerSlot;
    std::vector<tvEngineValue> blocks;
    for (int i = 0; i < kKeptBlocksPerSlot; ++i) {
        blocks.push_back(Call(HOST_ALLOC, static_cast<tvEngineValue>(each - i * 64 * kKiB)));
        ASSERT_NE(blocks.back(), -1);
    }
    for (tvEngineValue b : blocks) EXPECT_EQ(Call(HOST_FREE, b), 0);
    for (tvEngineValue b : blocks) EXPECT_TRUE(kept.Holds(reinterpret_cast<void*>(b)));
    for (tvEngineValue b : {read, decoded}) {
        EXPECT_FALSE(kept.Holds(reinterpret_cast<void*>(b)));
        EXPECT_FALSE(HeapValidate(heap.get(), 0, reinterpret_cast<void*>(b)));
    }
    // This block is larger than any kept one, so keeping it pushes out the smallest; the test then
    // checks that the byte total stays within kKeptBytesPerSlot.
    const tvEngineValue larger = Call(HOST_ALLOC, static_cast<tvEngineValue>(each + 64 * kKiB));
    ASSERT_NE(larger, -1);
    EXPECT_EQ(Call(HOST_FREE, larger), 0);
    EXPECT_TRUE(kept.Holds(reinterpret_cast<void*>(larger)));
    EXPECT_LE(kept.Bytes(), kKeptBytesPerSlot);
    // The last block allocated is the smallest: each - (kKeptBlocksPerSlot - 1) * 64 KiB.
    const void* smallest = reinterpret_cast<void*>(blocks.back());
    EXPECT_FALSE(kept.Holds(smallest));
    EXPECT_FALSE(HeapValidate(heap.get(), 0, smallest)) << "the displaced one went back";
    c.keptBlocks = nullptr;
}

TEST_F(HostTest, CleanUpClosesLeftFilesAndDeletesLeftTemporaryFiles)
{
    std::string kept = dir + "created.tmp";
    std::string deleted = dir + "deleted.tmp";
    // Both files are made through the service and left open; b is then closed and deleted through
    // the service itself.
    tvEngineValue a = Call(HOST_CREATE, V(kept.c_str()));
    tvEngineValue b = Call(HOST_CREATE, V(deleted.c_str()));
    ASSERT_NE(a, -1);
    ASSERT_NE(b, -1);
    char name[MAX_PATH] = {};
    tvEngineValue tf = Call(HOST_TEMP_FILE, V(name));
    ASSERT_NE(tf, -1);
    // Temporary names begin with the context's temp folder followed by "tvr".
    EXPECT_EQ(std::string(name).find(dir + "tvr"), 0u) << name;
    EXPECT_EQ(Call(HOST_CLOSE, b), 0);
    EXPECT_EQ(Call(HOST_DELETE, V(deleted.c_str())), 0);
    // a and the temporary file stay tracked in both counts; b, closed and deleted, is in neither.
    EXPECT_EQ(TrackedOpenFiles(&c), 2);
    EXPECT_EQ(TrackedTempFiles(&c), 2);
    // Clean-up deletes the created file as well as the temporary one, as the check on kept shows.
    HostCleanup(&c);
    EXPECT_EQ(TrackedOpenFiles(&c), 0);
    EXPECT_EQ(TrackedTempFiles(&c), 0);
    EXPECT_EQ(GetFileAttributesA(kept.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesA(name), INVALID_FILE_ATTRIBUTES);
}

TEST_F(HostTest, SetTimeWithZeroDateAndTimeLeavesTheFileTime)
{
    std::string p = dir + "time.txt";
    tvEngineValue f = Call(HOST_CREATE, V(p.c_str()));
    WORD d1 = 0, t1 = 0, d2 = 0, t2 = 0;
    EXPECT_EQ(Call(HOST_SET_TIME, f, 0x5021, 0x6000), 0);  // 2020-01-01 12:00
    EXPECT_EQ(Call(HOST_GET_TIME, f, V(&d1), V(&t1)), 0);
    EXPECT_EQ(d1, 0x5021);
    EXPECT_EQ(t1, 0x6000);
    // A zero date and a zero time leave the stamp as it was, so the next query reads the values
    // set above.
    EXPECT_EQ(Call(HOST_SET_TIME, f, 0, 0), 0);
    Call(HOST_GET_TIME, f, V(&d2), V(&t2));
    EXPECT_EQ(d2, d1);
    EXPECT_EQ(t2, t1);
}

TEST_F(HostTest, QuestionsFollowTheOptionWord)
{
    // Trace: with only OPTION_UNPACK_ARCHIVES and last category 5, questions 4 and 5 answer 1,
    // while 1, 0 and 9 answer 0. With only OPTION_ADWARE, question 1 answers 1 and question 4
    // answers 0. With no option and last category 1, question 1 still answers 1.
    c.options = OPTION_UNPACK_ARCHIVES;
    c.lastCategory = 5;
    EXPECT_EQ(Call(HOST_QUESTION, 1), 0);
    EXPECT_EQ(Call(HOST_QUESTION, 4), 1);
    EXPECT_EQ(Call(HOST_QUESTION, 5), 1);
    EXPECT_EQ(Call(HOST_QUESTION, 0), 0);
    EXPECT_EQ(Call(HOST_QUESTION, 9), 0);
    c.options = OPTION_ADWARE;
    EXPECT_EQ(Call(HOST_QUESTION, 1), 1);
    EXPECT_EQ(Call(HOST_QUESTION, 4), 0);
    c.lastCategory = 1;
    c.options = 0;
    EXPECT_EQ(Call(HOST_QUESTION, 1), 1);
}

TEST_F(HostTest, PackerReportAnswersOnlyWithOption)
{
    c.options = 0;
    EXPECT_EQ(Call(HOST_PACKER_REPORT, V("UPX"), 1), 0);
    c.options = OPTION_REPORT_PACKERS;
    cfg.EnableLogScanInfo = 0;
    // With the option set, the report answers 1 even when scan-info logging is off.
    EXPECT_EQ(Call(HOST_PACKER_REPORT, V("UPX"), 1), 1);
}

}  // namespace

namespace {

// A thread that holds a heap's lock until told to let go, as a scan thread killed inside a
// heap call would hold it for ever.
struct HeapHolder {
    HANDLE heap;
    UniqueHandle locked{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    UniqueHandle release{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    UniqueHandle thread;

    // The constructor returns only once the thread holds the lock, so code after it always meets a
    // locked heap.
    explicit HeapHolder(HANDLE h) : heap(h)
    {
        thread.reset(CreateThread(nullptr, 0, &HeapHolder::Main, this, 0, nullptr));
        WaitForSingleObject(locked.get(), INFINITE);
    }
    // Lets the thread unlock and waits for it to end, so the heap is unlocked once the holder is
    // gone.
    ~HeapHolder()
    {
        SetEvent(release.get());
        WaitForSingleObject(thread.get(), INFINITE);
    }
    static DWORD WINAPI Main(void* p)
    {
        auto* self = static_cast<HeapHolder*>(p);
        // Blocks any other thread's call on this heap until release is signalled.
        HeapLock(self->heap);
        SetEvent(self->locked.get());
        WaitForSingleObject(self->release.get(), INFINITE);
        HeapUnlock(self->heap);
        return 0;
    }
};

// Thread entry that runs the after-kill clean-up on the given context.
DWORD WINAPI CleanUpAfterKill(void* context)
{
    HostCleanupAfterKill(static_cast<ScanContext*>(context));
    return 0;
}

TEST_F(HostTest, CleanupAfterAKillClosesAndDeletesWithoutTheScanHeap)
{
    const std::string made = dir + "made.tmp";
    ASSERT_NE(Call(HOST_CREATE, V(made.c_str())), -1);
    char name[MAX_PATH] = {};
    ASSERT_NE(Call(HOST_TEMP_FILE, V(name)), -1);
    // The created file and the temporary file are both tracked.
    ASSERT_EQ(TrackedOpenFiles(&c), 2);

    DWORD ended;
    {
        const HeapHolder holder(heap.get());
        const UniqueHandle cleaner(CreateThread(nullptr, 0, CleanUpAfterKill, &c, 0, nullptr));
        // Waits at most 10 s while the heap is still locked. A clean-up that took the heap lock
        // would time out here, because the holder lets go only when this block ends.
        ended = WaitForSingleObject(cleaner.get(), 10000);
    }
    ASSERT_EQ(ended, WAIT_OBJECT_0) << "the clean-up waited for the scan heap's lock";
    EXPECT_EQ(TrackedOpenFiles(&c), 0);
    EXPECT_EQ(TrackedTempFiles(&c), 0);
    // The created file is deleted as well as closed.
    EXPECT_EQ(GetFileAttributesA(made.c_str()), INVALID_FILE_ATTRIBUTES) << "closed and deleted";
    EXPECT_EQ(GetFileAttributesA(name), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
