// The test-only records of the engine: on a marked file it hangs ignoring the stop flag,
// stalls until the stop flag is set, raises an access violation, or copies the object into
// temporary files it leaves open, so that the service's time limit, fault handling and
// clean-up can be proved against it. The spill record goes through the host table's
// temporary-file, create and write entries.
#include "EngineHarness.h"
#include "SampleMail.h"
#include "UniqueHandle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

namespace {

class EngineActions : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine_ = std::make_unique<EngineInstance>(lib_);
        ASSERT_TRUE(engine_->Ready());
        ASSERT_EQ(engine_->LoadBase(TestBase("tvrtest.vdb")), 6);
        ASSERT_NE(engine_->Call(engine_->LoadContext(), CMD_BASES_DONE), 0);
    }
    void TearDown() override
    {
        if (engine_) engine_->UnloadBases();
    }

    struct Job {
        EngineActions* self;
        std::string path;
        HostedContext context;
        ScanOutcome outcome;
    };

    static DWORD WINAPI Run(void* p)
    {
        Job* job = static_cast<Job*>(p);
        job->outcome = ScanFile(*job->self->engine_, job->context, job->path);
        return 0;
    }

    tavro::UniqueHandle Start(Job& job, const std::string& marker)
    {
        job.self = this;
        job.path = folder_.Write("marked.bin", "data before " + marker + " and after");
        return tavro::UniqueHandle(CreateThread(nullptr, 0, Run, &job, 0, nullptr));
    }

    TempFolder folder_{"tvengine"};
    PE_Lib lib_;
    std::unique_ptr<EngineInstance> engine_;
};

TEST_F(EngineActions, StallRecordWaitsForTheStopFlagThenReports)
{
    Job job;
    tavro::UniqueHandle thread = Start(job, "TAVRO-TEST-MARKER:STALL-UNTIL-STOP");
    ASSERT_TRUE(thread);
    EXPECT_EQ(WaitForSingleObject(thread.get(), 300), DWORD(WAIT_TIMEOUT));
    job.context.RequestStop();
    ASSERT_EQ(WaitForSingleObject(thread.get(), 5000), WAIT_OBJECT_0);
    ASSERT_EQ(job.outcome.findings.size(), 1u);
    EXPECT_EQ(job.outcome.findings[0].name, "Tavro.Test.Stall");
}

TEST_F(EngineActions, HangRecordIgnoresTheStopFlag)
{
    Job job;
    tavro::UniqueHandle thread = Start(job, "TAVRO-TEST-MARKER:HANG-IGNORING-STOP");
    ASSERT_TRUE(thread);
    EXPECT_EQ(WaitForSingleObject(thread.get(), 300), DWORD(WAIT_TIMEOUT));
    job.context.RequestStop();
    EXPECT_EQ(WaitForSingleObject(thread.get(), 700), DWORD(WAIT_TIMEOUT));
    TerminateThread(thread.get(), 1);
    WaitForSingleObject(thread.get(), INFINITE);
    // The instance is thrown away, as after a killed scan: its container state is unknown.
    engine_->UnloadBases();
    engine_.reset();
}

std::atomic<DWORD> g_faultThread{0};
std::atomic<uintptr_t> g_faultAddress{0};
std::atomic<DWORD> g_faultCode{0};

LONG CALLBACK CatchEngineFault(EXCEPTION_POINTERS* info)
{
    if (GetCurrentThreadId() != g_faultThread.load()) return EXCEPTION_CONTINUE_SEARCH;
    g_faultCode = info->ExceptionRecord->ExceptionCode;
    if (info->ExceptionRecord->NumberParameters >= 2)
        g_faultAddress = info->ExceptionRecord->ExceptionInformation[1];
    ExitThread(0xFA);  // the scan thread ends here, as a service would discard it
}

TEST_F(EngineActions, FaultRecordRaisesAnAccessViolation)
{
    Job job;
    job.self = this;
    job.path = folder_.Write("marked.bin", "xx TAVRO-TEST-MARKER:ACCESS-VIOLATION xx");
    PVOID handler = AddVectoredExceptionHandler(1, CatchEngineFault);
    ASSERT_NE(handler, nullptr);
    DWORD id = 0;
    tavro::UniqueHandle thread(CreateThread(nullptr, 0, Run, &job, CREATE_SUSPENDED, &id));
    ASSERT_TRUE(thread);
    g_faultThread = id;
    ResumeThread(thread.get());
    ASSERT_EQ(WaitForSingleObject(thread.get(), 5000), WAIT_OBJECT_0);
    DWORD exitCode = 0;
    GetExitCodeThread(thread.get(), &exitCode);
    RemoveVectoredExceptionHandler(handler);
    EXPECT_EQ(exitCode, 0xFAu);
    EXPECT_EQ(g_faultCode.load(), DWORD(EXCEPTION_ACCESS_VIOLATION));
    EXPECT_EQ(g_faultAddress.load(), 16u);
    engine_->UnloadBases();
    engine_.reset();
}

TEST_F(EngineActions, UnmarkedFilesScanNormallyWithTheTestBase)
{
    Job job;
    tavro::UniqueHandle thread = Start(job, "nothing marked");
    ASSERT_TRUE(thread);
    ASSERT_EQ(WaitForSingleObject(thread.get(), 5000), WAIT_OBJECT_0);
    EXPECT_EQ(job.outcome.flags, 0);
}

const char kSpillMarker[] = "TAVRO-TEST-MARKER:SPILL-TEMPORARY-FILES";

// The names in a folder, sorted.
std::vector<std::string> FolderNames(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Where the spill record's object comes from and where its temporary files can go.
struct SpillCase {
    const char* what;
    HostTable table;
    bool inMessage;      // the marked object is an attachment (else the file itself)
    bool folderPresent;  // the scan's temporary folder exists
    bool spilled;        // two temporary files expected
};

const SpillCase kSpillCases[] = {
    {"marked file, service table", HostTable::Service, false, true, true},
    {"marked attachment, service table", HostTable::Service, true, true, true},
    {"temporary folder missing, service table", HostTable::Service, false, false, false},
    {"stand-in table refusing temporary files", HostTable::FailingStandIn, false, true, false},
};

TEST_F(EngineActions, SpillRecordWritesTwoTemporaryFilesThatTheHostCleansUp)
{
    EngineInstance standIn(lib_, nullptr, nullptr, HostTable::FailingStandIn);
    ASSERT_TRUE(standIn.Ready());
    ASSERT_EQ(standIn.LoadBase(TestBase("tvrtest.vdb")), 6);
    ASSERT_NE(standIn.BasesDone(), 0);

    for (const SpillCase& row : kSpillCases) {
        SCOPED_TRACE(row.what);
        TempFolder temp("tvspill");
        const std::filesystem::path tempFolder =
            row.folderPresent ? temp.Path() : temp.Path() / "absent";
        const std::string object = std::string("object before ") + kSpillMarker + " and after\r\n";
        const std::string file =
            row.inMessage ? samples::MessageWithAttachments("see", {{"marked.bin", object}})
                          : object;
        const std::string path = folder_.Write("spill.eml", file);
        const std::string tempDir = tempFolder.string() + "\\";

        ScanOutcome outcome;
        std::vector<std::string> whileOpen;
        if (row.table == HostTable::Service) {
            HostedContext context(HostedContext::ScanHeap{0, tempDir});
            outcome = ScanFile(*engine_, context, path);
            whileOpen = FolderNames(temp.Path());
            EXPECT_EQ(context.OpenFiles(), row.spilled ? 2 : 0);
            EXPECT_EQ(context.TempFiles(), row.spilled ? 2 : 0);
            if (row.spilled && whileOpen.size() == 2) {
                // The temporary file holds the object (the decoded attachment, not the message);
                // the second, made by name beside it, has as many bytes.
                EXPECT_EQ(temp.Read(whileOpen[0]), object);
                EXPECT_EQ(std::filesystem::file_size(temp.Path() / whileOpen[1]), object.size());
            }
            context.Cleanup();
            EXPECT_EQ(context.OpenFiles(), 0);
            EXPECT_EQ(context.TempFiles(), 0);
            EXPECT_EQ(context.LiveBlocks(), 0);
            EXPECT_TRUE(FolderNames(temp.Path()).empty()) << "temporary files left after clean-up";
        } else {
            TestScanContext context;
            outcome = ScanFile(standIn, context.AsContext(), path);
            whileOpen = FolderNames(temp.Path());
            EXPECT_EQ(context.openFiles, 0);
        }
        if (row.spilled) {
            ASSERT_EQ(whileOpen.size(), 2u);
            const std::string& first = whileOpen[0];
            EXPECT_EQ(first.rfind("tvr", 0), 0u) << first;
            EXPECT_EQ(whileOpen[1], first + ".spill");
        } else {
            EXPECT_TRUE(whileOpen.empty());
        }
        // Whatever became of the files, the scan reports the record.
        ASSERT_EQ(outcome.findings.size(), 1u);
        EXPECT_EQ(outcome.findings[0].name, "Tavro.Test.Spill");
        EXPECT_EQ(outcome.findings[0].path, row.inMessage ? "marked.bin" : "");
        EXPECT_EQ(outcome.flags, RESULT_INFECTED);
    }
    standIn.UnloadBases();
}

}  // namespace
