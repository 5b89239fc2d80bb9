// Starting a process through the tests' start helper: what CreateProcess does, passed through.
#include "ProcessStart.h"
#include "UniqueHandle.h"
#include "Waits.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One start case: its command line and either the error CreateProcess should report or the exit
// code the started program should end with.
struct StartCase {
    const char* what;
    std::string commandLine;
    bool started;
    DWORD error;     // when not started
    DWORD exitCode;  // when started
};

// A quoted full path in the system folder, so a folder name with spaces stays one token on the
// command line.
std::string SystemProgram(const char* name)
{
    char folder[MAX_PATH] = {};
    ::GetSystemDirectoryA(folder, MAX_PATH);
    return std::string("\"") + folder + "\\" + name + "\"";
}

TEST(StartProcess, PassesCreateProcessThroughWhenItSucceedsOrFailsForItsOwnReasons)
{
    const StartCase cases[] = {
        {"a program that runs", SystemProgram("cmd.exe") + " /c exit 7", true, 0, 7},
        {"a program that is not there", SystemProgram("tavro-no-such-program.exe"), false,
         ERROR_FILE_NOT_FOUND, 0},
    };
    for (const StartCase& c : cases) {
        // StartProcess takes a writable char buffer, so each case's text is copied into its own
        // string first.
        std::string line = c.commandLine;
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION created = {};
        const BOOL ok =
            tvtest::StartProcess(nullptr, &line[0], FALSE, 0, nullptr, &startup, &created);
        // Read straight after the call, before any other call can change the thread's last error.
        const DWORD error = ::GetLastError();
        // A started process in the not-there case, or a failed start in the other, ends this test
        // here.
        ASSERT_EQ(ok != FALSE, c.started) << c.what << ": error " << error;
        if (!c.started) {
            EXPECT_EQ(error, c.error) << c.what;
            continue;
        }
        // Owned from here on, so both handles are closed whichever assertion stops the loop.
        tavro::UniqueHandle process(created.hProcess), thread(created.hThread);
        // Bounded by kHangBound: only a hung child makes the wait time out.
        ASSERT_EQ(
            ::WaitForSingleObject(process.get(), static_cast<DWORD>(tvtest::kHangBound.count())),
            WAIT_OBJECT_0)
            << c.what;
        DWORD code = 0;
        ASSERT_TRUE(::GetExitCodeProcess(process.get(), &code));
        // cmd /c exit 7 must end with exit code 7.
        EXPECT_EQ(code, c.exitCode) << c.what;
    }
}

}  // namespace
