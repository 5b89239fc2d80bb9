// The real engine library under the image loader: start-up, versions, private instances,
// shared bases and base loading results.
#include "EngineHarness.h"
#include "SampleMail.h"
#include "TestFiles.h"
#include "UniqueHandle.h"

#include <gtest/gtest.h>

namespace {

TEST(EngineLibrary, StartsAndAnswersTheVersionCommands)
{
    PE_Lib lib;
    EngineInstance engine(lib);
    ASSERT_TRUE(engine.Ready());
    HostedContext& c = engine.LoadContext();
    // The interface version sits in the upper 16 bits of the command's answer, so the shift drops
    // the lower half before comparing.
    EXPECT_EQ(engine.Call(c, CMD_INTERFACE_VERSION) >> 16, kEngineInterfaceVersion);
    EXPECT_EQ(engine.Call(c, CMD_ENGINE_VERSION), 102);
    EXPECT_EQ(engine.Call(c, 99), -1);  // unknown command
}

TEST(EngineLibrary, RefusesToStartWithoutAUsableServicesTable)
{
    PE_Lib lib;
    // Load takes the export name as well as the path, and the test needs a positive handle before
    // looking the export up.
    const int handle = lib.Load(EngineDllPath().c_str(), TAVRO_INIT_EXPORT);
    ASSERT_GT(handle, 0);
    auto init = reinterpret_cast<TavroInitDllFn>(lib.GetProc(handle, TAVRO_INIT_EXPORT));
    ASSERT_NE(init, nullptr);
    // The init export is called directly on one loaded image, so each bad argument is tried on its
    // own: a null table, a table one entry short, a table whose HOST_ALLOC entry is null, and a
    // fourth argument pointing at zeros instead of shared bases all answer null.
    EXPECT_EQ(init(nullptr, kHostServiceCount, kInitWords, nullptr), nullptr);
    EXPECT_EQ(init(tavro::HostServiceTable(), kHostServiceCount - 1, kInitWords, nullptr), nullptr);
    // A copy of the real table, so that only the allocation entry differs.
    HostService missingAlloc[kHostServiceCount];
    std::copy(tavro::HostServiceTable(), tavro::HostServiceTable() + kHostServiceCount,
              missingAlloc);
    missingAlloc[HOST_ALLOC].function = nullptr;
    EXPECT_EQ(init(missingAlloc, kHostServiceCount, kInitWords, nullptr), nullptr);
    int notBases[64] = {};
    EXPECT_EQ(init(tavro::HostServiceTable(), kHostServiceCount, kInitWords, notBases), nullptr);
    // The one good call, with the full table and null bases, shows that the refusals above come
    // from the arguments and not from the image.
    EXPECT_NE(init(tavro::HostServiceTable(), kHostServiceCount, kInitWords, nullptr), nullptr);
    // Unload answers 1 once the image is released.
    EXPECT_EQ(lib.Unload(handle), 1);
}

// Each test gets its own temporary folder and its own library loader.
class EngineInstances : public ::testing::Test {
protected:
    // Writes the test file as eicar.com in the test's folder and returns its path, so every scan
    // below reads a real file.
    std::string TestFilePath() { return folder_.Write("eicar.com", samples::TestFile()); }

    TempFolder folder_{"tvengine"};
    PE_Lib lib_;
};

TEST_F(EngineInstances, TwoLoadsAreTwoInstancesWithTheirOwnData)
{
    EngineInstance first(lib_);
    EngineInstance second(lib_);
    ASSERT_TRUE(first.Ready());
    ASSERT_TRUE(second.Ready());
    // Distinct handles and distinct addresses for the same export show the library was mapped
    // twice, so each instance runs its own copy of the engine's globals.
    EXPECT_NE(first.Handle(), second.Handle());
    EXPECT_NE(lib_.GetProc(first.Handle(), TAVRO_INIT_EXPORT),
              lib_.GetProc(second.Handle(), TAVRO_INIT_EXPORT));
    // Only the first loads bases: the second's globals know nothing of them.
    void* shared = first.LoadSampleBases();
    ASSERT_NE(shared, nullptr);
    // The second instance loaded no base, so finishing its bases answers 0.
    EXPECT_EQ(second.Call(second.LoadContext(), CMD_BASES_DONE), 0);

    HostedContext scanA, scanB;
    const std::string path = TestFilePath();
    const ScanOutcome a = ScanFile(first, scanA, path);
    // Both scan the same file; only the instance holding bases reports the test file, while the
    // other answers flags 0 and no findings.
    const ScanOutcome b = ScanFile(second, scanB, path);
    EXPECT_EQ(a.flags, RESULT_INFECTED);
    ASSERT_EQ(a.findings.size(), 1u);
    EXPECT_EQ(a.findings[0].name, "EICAR-Test-File");
    EXPECT_EQ(b.flags, 0);
    EXPECT_TRUE(b.findings.empty());
    // Only the first unloads, since only it loaded bases.
    first.UnloadBases();
}

TEST_F(EngineInstances, LaterInstancesShareTheBasesAndTheLastOneFreesThem)
{
    tavro::EngineBlockLedger outsideScans;  // both instances' blocks made outside scans
    HostedContext scan;
    const std::string path = TestFilePath();
    // Both instances get the same ledger, so its count at the end covers blocks made outside scans
    // by either one.
    auto first = std::make_unique<EngineInstance>(lib_, nullptr, &outsideScans);
    ASSERT_TRUE(first->Ready());
    void* shared = first->LoadSampleBases();
    ASSERT_NE(shared, nullptr);
    // The blocks still live in the load context after loading are what the bases hold; the count
    // is kept to check later that removing the first instance left them alone.
    const long basesBlocks = first->LoadContext().LiveBlocks();
    EXPECT_GT(basesBlocks, 0);

    // Passing the pointer from the first load makes the second adopt those bases instead of
    // loading its own, and finishing its bases then answers that same pointer.
    auto second = std::make_unique<EngineInstance>(lib_, shared, &outsideScans);
    ASSERT_TRUE(second->Ready());
    EXPECT_EQ(second->Call(second->LoadContext(), CMD_BASES_DONE),
              reinterpret_cast<tvEngineValue>(shared));
    // The first instance goes away; the bases live on in the second.
    first.reset();
    // This scan runs after the first instance is gone, so a finding here shows the shared bases
    // still work.
    const ScanOutcome outcome = ScanFile(*second, scan, path);
    ASSERT_EQ(outcome.findings.size(), 1u);
    EXPECT_EQ(outcome.findings[0].name, "EICAR-Test-File");
    EXPECT_EQ(scan.LiveBlocks(), 0) << "a scan left blocks behind";
    // The first instance's going freed nothing of the bases.
    EXPECT_EQ(second->LoadContext().LiveBlocks(), basesBlocks);

    // The last instance unloads the shared bases: every block the loading made is freed.
    second->UnloadBases();
    // A count of 0 means the unload freed every block either instance made outside scans.
    EXPECT_EQ(outsideScans.Count(), 0u);
    // The second instance is destroyed only after the shared bases are unloaded.
    second.reset();
}

// One thread's share of the side-by-side scans: the same file many times, one expected name.
struct ScanJob {
    // The engine this thread scans with; jobs may point at different instances sharing one set of
    // bases.
    EngineInstance* engine;
    std::string path;
    std::string expected;
    // Counts scans that went wrong; each thread writes only its own job, so no locking is needed.
    int mismatches = 0;
};

// Thread body for CreateThread: scans the job's file 30 times, each time with a fresh scan heap,
// and counts a mismatch whenever the result is not exactly one finding of the expected name or the
// heap still holds blocks. The return value is never read; results travel back through the job.
DWORD WINAPI RunScanJob(void* p)
{
    ScanJob* job = static_cast<ScanJob*>(p);
    for (int i = 0; i < 30; ++i) {
        HostedContext context(HostedContext::ScanHeap{});
        const ScanOutcome outcome = ScanFile(*job->engine, context, job->path);
        if (outcome.findings.size() != 1 || outcome.findings[0].name != job->expected ||
            context.LiveBlocks() != 0)
            ++job->mismatches;
    }
    return 0;
}

TEST_F(EngineInstances, InstancesSharingBasesScanSideBySideOnTheirOwnThreads)
{
    EngineInstance first(lib_);
    ASSERT_TRUE(first.Ready());
    void* shared = first.LoadSampleBases();
    ASSERT_NE(shared, nullptr);
    EngineInstance second(lib_, shared);
    ASSERT_TRUE(second.Ready());

    // The two threads scan different content on different instances, a test file in a ZIP in a
    // mail and the sample worm in a mail attachment, so each thread's expected name tells their
    // findings apart.
    ScanJob jobs[2] = {
        {&first,
         folder_.Write("zipped.eml",
                       samples::MessageWithAttachments(
                           "z", {{"a.zip", samples::Zip({{"e.com", samples::TestFile()}})}})),
         "EICAR-Test-File"},
        {&second,
         folder_.Write("worm.eml", samples::MessageWithAttachments(
                                       "w", {{"w.bin", "TAVRO-SAMPLE-WORM-A:7f3c91"}})),
         "Tavro.Sample.Worm.A"},
    };
    // UniqueHandle closes each thread handle when the test ends.
    tavro::UniqueHandle threads[2];
    HANDLE waitList[2];
    for (int i = 0; i < 2; ++i) {
        threads[i].reset(CreateThread(nullptr, 0, RunScanJob, &jobs[i], 0, nullptr));
        waitList[i] = threads[i].get();
    }
    // With wait-all set, WAIT_OBJECT_0 means both threads finished within 60 seconds.
    ASSERT_EQ(WaitForMultipleObjects(2, waitList, TRUE, 60000), WAIT_OBJECT_0);
    EXPECT_EQ(jobs[0].mismatches, 0);
    EXPECT_EQ(jobs[1].mismatches, 0);
    // The first instance loaded the bases, so it is the one that unloads them; the second only
    // adopted them.
    first.UnloadBases();
}

TEST_F(EngineInstances, LoadBaseCountsRecordsAndRejectsDamagedOrForeignFiles)
{
    EngineInstance engine(lib_);
    ASSERT_TRUE(engine.Ready());
    // Each load answers the number of records read from the file: 5 from the main base and 3 from
    // the daily one.
    EXPECT_EQ(engine.LoadBase(SampleBase("tvrmain.vdb")), 5);
    EXPECT_EQ(engine.LoadBase(SampleBase("tvrtoday.vdb")), 3);

    const std::string good = tvtest::ReadFile(SampleBase("tvrtoday.vdb"));
    // The 512-byte header-only slice below needs a longer file than that.
    ASSERT_GT(good.size(), 512u);
    struct Case {
        const char* what;
        std::string content;
        tvEngineValue expected;
    };
    // Each damaged copy changes one thing in the good daily base; only the unsupported format
    // version answers -2, every other refusal answers -1.
    std::string flipped = good;
    flipped[600] ^= 0x55;  // inside the record area: the checksum no longer matches
    std::string newer = good;
    newer[4] = 2;  // a format version this engine does not read
    std::string noMarker = good;
    noMarker[44] = 'X';
    // Keeps just the first 512 bytes, so a header is present but nothing follows it.
    std::string moved = std::string(good.begin(), good.begin() + 512);
    const Case cases[] = {
        {"record area damaged", flipped, -1}, {"newer format", newer, -2},
        {"no marker", noMarker, -1},          {"truncated", good.substr(0, good.size() - 3), -1},
        {"header only", moved, -1},           {"empty", std::string(), -1},
    };
    // Every case is written to the same file name, overwriting the previous one, so each load sees
    // only its own content.
    for (const Case& c : cases)
        EXPECT_EQ(engine.LoadBase(folder_.Write("case.vdb", c.content)), c.expected) << c.what;
    // A path with no file behind it fails like a damaged file.
    EXPECT_EQ(engine.LoadBase(folder_.File("absent.vdb")), -1);
    // None of the failed loads left a file open.
    EXPECT_EQ(engine.LoadContext().OpenFiles(), 0);

    // The failed files added nothing: the records are the two good bases' eight.
    ASSERT_NE(engine.Call(engine.LoadContext(), CMD_BASES_DONE), 0);
    // The text below matches only a record of the daily base, so a finding shows the good records
    // survived the failed loads.
    HostedContext scan;
    const std::string hashed = folder_.Write(
        "hashed.txt", "This exact text is known to the daily base by its MD5 digest.\n");
    const ScanOutcome outcome = ScanFile(engine, scan, hashed);
    ASSERT_EQ(outcome.findings.size(), 1u);
    EXPECT_EQ(outcome.findings[0].name, "Tavro.Sample.Hashed");
    engine.UnloadBases();
    // Unloading returns every block that loading made.
    EXPECT_EQ(engine.LoadContext().LiveBlocks(), 0);
}

// Loads a base but never finishes it with CMD_BASES_DONE, then shuts down: the load context's
// blocks are gone afterwards, so shutdown frees unpublished bases itself.
TEST_F(EngineInstances, ShutdownWithoutPublishedBasesFreesWhatLoadingMade)
{
    EngineInstance engine(lib_);
    ASSERT_TRUE(engine.Ready());
    EXPECT_EQ(engine.LoadBase(SampleBase("tvrmain.vdb")), 5);
    HostedContext& context = engine.LoadContext();
    EXPECT_GT(context.LiveBlocks(), 0);
    engine.Call(context, CMD_SHUTDOWN);
    EXPECT_EQ(context.LiveBlocks(), 0);
}

}  // namespace
