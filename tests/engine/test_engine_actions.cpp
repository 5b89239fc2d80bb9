// The test-only records of the engine: on a marked file it hangs ignoring the stop flag,
// stalls until the stop flag is set, or raises an access violation, so that the service's
// time limit and fault handling can be proved against it.
#include "EngineHarness.h"
#include "UniqueHandle.h"

#include <gtest/gtest.h>

#include <atomic>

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
        TestScanContext context;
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
    job.context.stopFlag = 1;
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
    job.context.stopFlag = 1;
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

}  // namespace
