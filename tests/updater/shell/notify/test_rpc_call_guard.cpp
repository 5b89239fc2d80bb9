// The frame that stops RPC exceptions: the call's own result when nothing is raised, the code
// of an RPC exception raised deep inside the call with the rest of the call skipped, many
// stops in a row and nested guards leaving the thread sound, and faults of the process passed
// on to the next handler.
#include <gtest/gtest.h>

#include <windows.h>

#include "RpcCallGuard.h"

namespace {

// reachedAfterRaise and completed show how far execution got, so a stopped call can be told apart
// from one that resumed or finished.
struct Probe {
    int depth = 0;    // frames to descend before raising
    DWORD raise = 0;  // 0: return normally
    int reachedAfterRaise = 0;
    int completed = 0;
};

// Recursing depth frames first makes the exception unwind through several frames before it reaches
// the guard.
void Descend(Probe* probe, int level)
{
    if (level < probe->depth) {
        Descend(probe, level + 1);
        return;
    }
    if (probe->raise != 0) {
        // Non-continuable, so no handler can resume here; a count above zero on the next line
        // would mean execution came back past the raise.
        RaiseException(probe->raise, EXCEPTION_NONCONTINUABLE, 0, nullptr);
        ++probe->reachedAfterRaise;
    }
    ++probe->completed;
}

void RunProbe(void* context)
{
    Descend(static_cast<Probe*>(context), 0);
}

TEST(RpcCallGuard, ACallThatReturnsRunsToItsEnd)
{
    Probe probe;
    probe.depth = 3;
    // Seeded with a sentinel so the test can tell the guard left it unwritten.
    unsigned long code = 12345;
    EXPECT_EQ(tavro_run_stopping_rpc_exceptions(RunProbe, &probe, &code), 0);
    EXPECT_EQ(probe.completed, 1);
    EXPECT_EQ(code, 12345ul) << "untouched without an exception";
}

TEST(RpcCallGuard, AnRpcExceptionIsStoppedWithItsCode)
{
    // ERROR_ACCESS_DENIED is a plain system error code, not a process fault, and the guard stops
    // it like the RPC codes.
    const DWORD codes[] = {RPC_S_SERVER_UNAVAILABLE, RPC_S_INVALID_BINDING, RPC_S_CALL_FAILED,
                           RPC_X_BAD_STUB_DATA,      EPT_S_NOT_REGISTERED,  ERROR_ACCESS_DENIED};
    for (DWORD raised : codes) {
        for (int depth : {0, 5}) {
            SCOPED_TRACE(std::to_string(raised) + " at depth " + std::to_string(depth));
            Probe probe;
            probe.depth = depth;
            probe.raise = raised;
            unsigned long code = 0;
            // A stopped call returns 1 and writes the raised code.
            EXPECT_EQ(tavro_run_stopping_rpc_exceptions(RunProbe, &probe, &code), 1);
            EXPECT_EQ(code, raised);
            EXPECT_EQ(probe.reachedAfterRaise, 0);
            EXPECT_EQ(probe.completed, 0);
        }
    }
}

TEST(RpcCallGuard, ManyStopsInARowLeaveTheThreadSound)
{
    // Depths cycle through 0 to 6, and every third round (i % 3 == 0) returns normally. Over 0 to
    // 1999 that is 667 returns, leaving 1333 stops.
    constexpr int kRounds = 2000;
    int stopped = 0, returned = 0;
    for (int i = 0; i < kRounds; ++i) {
        Probe probe;
        probe.depth = i % 7;
        probe.raise = (i % 3 == 0) ? 0 : RPC_S_SERVER_UNAVAILABLE;
        unsigned long code = 0;
        // A round counts as returned only if the probe really completed, so a 0 result without
        // running the call is counted in neither total.
        if (tavro_run_stopping_rpc_exceptions(RunProbe, &probe, &code) == 1)
            ++stopped;
        else if (probe.completed == 1)
            ++returned;
    }
    EXPECT_EQ(returned, (kRounds + 2) / 3);
    EXPECT_EQ(stopped, kRounds - (kRounds + 2) / 3);
}

struct Nested {
    Probe inner;
    int innerResult = -1;
    unsigned long innerCode = 0;
    bool raiseAfterInner = false;
};

void RunNested(void* context)
{
    auto* nested = static_cast<Nested*>(context);
    nested->innerResult =
        tavro_run_stopping_rpc_exceptions(RunProbe, &nested->inner, &nested->innerCode);
    // Raising after the inner guard has returned checks that the outer guard still catches once
    // the inner one is gone.
    if (nested->raiseAfterInner)
        RaiseException(RPC_S_CALL_FAILED, EXCEPTION_NONCONTINUABLE, 0, nullptr);
}

TEST(RpcCallGuard, NestedGuardsEachStopTheirOwn)
{
    Nested nested;
    nested.inner.depth = 2;
    nested.inner.raise = RPC_S_SERVER_UNAVAILABLE;
    unsigned long code = 0;
    // The inner guard consumes its exception, so the outer one sees a normal return with 0.
    EXPECT_EQ(tavro_run_stopping_rpc_exceptions(RunNested, &nested, &code), 0);
    EXPECT_EQ(nested.innerResult, 1);
    EXPECT_EQ(nested.innerCode, static_cast<unsigned long>(RPC_S_SERVER_UNAVAILABLE));

    Nested outer;
    outer.raiseAfterInner = true;
    // The inner probe is left at its defaults and does not raise, so innerResult is 0; the outer
    // guard stops the later RPC_S_CALL_FAILED.
    EXPECT_EQ(tavro_run_stopping_rpc_exceptions(RunNested, &outer, &code), 1);
    EXPECT_EQ(outer.innerResult, 0);
    EXPECT_EQ(code, static_cast<unsigned long>(RPC_S_CALL_FAILED));
}

DWORD WINAPI GuardOnAnotherThread(void* context)
{
    Probe* probe = static_cast<Probe*>(context);
    unsigned long code = 0;
    // The stopped code becomes the thread's exit code, which the test reads back after the join.
    return tavro_run_stopping_rpc_exceptions(RunProbe, probe, &code) == 1 ? code : 0;
}

TEST(RpcCallGuard, WorksOnAThreadOfItsOwn)
{
    Probe probe;
    probe.depth = 4;
    probe.raise = RPC_S_SERVER_UNAVAILABLE;
    HANDLE thread = CreateThread(nullptr, 0, GuardOnAnotherThread, &probe, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    EXPECT_EQ(code, static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE));
}

TEST(RpcCallGuard, WhichCodesAreStopped)
{
    // Each of these must be classified as not RPC (0), so the guard lets them through to outer
    // handlers.
    const unsigned long passed[] = {EXCEPTION_ACCESS_VIOLATION,
                                    EXCEPTION_STACK_OVERFLOW,
                                    EXCEPTION_BREAKPOINT,
                                    EXCEPTION_ILLEGAL_INSTRUCTION,
                                    EXCEPTION_IN_PAGE_ERROR,
                                    EXCEPTION_DATATYPE_MISALIGNMENT,
                                    0x20474343ul,
                                    0xE06D7363ul};
    for (unsigned long code : passed) EXPECT_EQ(tavro_is_rpc_exception_code(code), 0) << code;
    // The stopped set includes ERROR_OUTOFMEMORY, which is not an RPC code.
    const unsigned long stopped[] = {RPC_S_SERVER_UNAVAILABLE, RPC_S_INVALID_BINDING,
                                     RPC_X_NULL_REF_POINTER, ERROR_OUTOFMEMORY, 0xC0020001ul};
    for (unsigned long code : stopped) EXPECT_EQ(tavro_is_rpc_exception_code(code), 1) << code;
}

// Exit code 71 means an access violation reached the unhandled filter, 72 means another code
// reached it, and 0 from the line after the guard means the guard swallowed the fault.
constexpr UINT kPassedOnExitCode = 71;

LONG WINAPI ExitWhenUnhandled(EXCEPTION_POINTERS* pointers)
{
    bool accessViolation = pointers->ExceptionRecord->ExceptionCode == EXCEPTION_ACCESS_VIOLATION;
    ExitProcess(accessViolation ? kPassedOnExitCode : kPassedOnExitCode + 1);
}

void RaiseAccessViolationUnderTheGuard()
{
    // This is installed in the death-test child, so a fault passed on past the guard ends that
    // process with a known code.
    SetUnhandledExceptionFilter(ExitWhenUnhandled);
    Probe probe;
    probe.depth = 2;
    probe.raise = EXCEPTION_ACCESS_VIOLATION;
    unsigned long code = 0;
    tavro_run_stopping_rpc_exceptions(RunProbe, &probe, &code);
    ExitProcess(0);  // the guard stopped a fault it must pass on
}

TEST(RpcCallGuardDeathTest, AFaultOfTheProcessIsPassedOn)
{
    // The threadsafe style re-runs the test binary for the child, so the filter and the fault stay
    // inside that child process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RaiseAccessViolationUnderTheGuard(), testing::ExitedWithCode(kPassedOnExitCode),
                "");
}

}  // namespace
