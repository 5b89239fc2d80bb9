// Fixture step of the window tests: brings the test desktop up before the first test needs it.
// The first process of a Wine session that opens a window on a new desktop can be refused
// (ERROR_INVALID_WINDOW_HANDLE) while the desktop's own process starts; a later process is not.
// This program lets child copies of itself meet that: each child joins the test desktop and
// makes a probe window; the parent ends with 0 as soon as one child succeeded, and with 1 and
// the children's causes when none of kAttempts did.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "TestDesktop.h"
#include "ProcessStart.h"
#include "UniqueHandle.h"
#include "Waits.h"

namespace {

constexpr int kAttempts = 3;
constexpr char kChildArgument[] = "--join";

// One child: joins the desktop (which waits for a probe window); 0 when it could.
int JoinAsChild()
{
    const tavro::WinStatus joined = tvtest::JoinTestDesktop();
    if (!joined.ok()) {
        std::fprintf(stderr, "desktop_ready: %s\n", joined.failure().Describe().c_str());
        return 1;
    }
    return 0;
}

// Runs one child copy of this program and returns its exit code (-1 when it could not run).
int RunChild()
{
    char self[MAX_PATH] = {};
    if (::GetModuleFileNameA(nullptr, self, MAX_PATH) == 0) return -1;
    std::string commandLine = std::string("\"") + self + "\" " + kChildArgument;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!tvtest::StartProcess(nullptr, &commandLine[0], FALSE, 0, nullptr, &startup, &process)) {
        std::fprintf(stderr, "desktop_ready: CreateProcessA failed: error %lu\n", ::GetLastError());
        return -1;
    }
    tavro::UniqueHandle processHandle(process.hProcess);
    tavro::UniqueHandle threadHandle(process.hThread);
    if (::WaitForSingleObject(processHandle.get(),
                              static_cast<DWORD>(tvtest::kHangBound.count())) != WAIT_OBJECT_0)
        return -1;
    DWORD code = 1;
    ::GetExitCodeProcess(processHandle.get(), &code);
    return static_cast<int>(code);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], kChildArgument) == 0) return JoinAsChild();
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        if (RunChild() == 0) {
            std::printf("desktop_ready: the test desktop takes windows (attempt %d)\n", attempt);
            return 0;
        }
    }
    std::fprintf(stderr, "desktop_ready: no process could open a window on the test desktop\n");
    return 1;
}
