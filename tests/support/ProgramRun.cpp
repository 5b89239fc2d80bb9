// Starting a program as a process of its own, and finding its windows.
#include "ProgramRun.h"
#include "ProcessStart.h"

namespace tvtest {

namespace {

struct WindowSearch {
    DWORD pid;
    std::vector<HWND> found;
};

// EnumWindows calls this for each top-level window; returning TRUE keeps it going, and only
// windows whose owning process is pid are kept.
BOOL CALLBACK CollectWindowOfProcess(HWND window, LPARAM p)
{
    auto* search = reinterpret_cast<WindowSearch*>(p);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (owner == search->pid) search->found.push_back(window);
    return TRUE;
}

}  // namespace

tavro::WinResult<ProgramRun> ProgramRun::Start(const std::string& program,
                                               const std::string& arguments)
{
    // The path is quoted so that spaces in it do not split it: a program at C:\a b\p.exe with "-x"
    // gives "C:\a b\p.exe" -x with the path in quotes.
    std::string commandLine = "\"" + program + "\"";
    if (!arguments.empty()) commandLine += " " + arguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // commandLine is passed as a writable buffer, as CreateProcessA's command-line parameter
    // requires.
    if (!tvtest::StartProcess(program.c_str(), &commandLine[0], FALSE, 0, nullptr, &startup, &info))
        return tavro::LastFailure("CreateProcessA", commandLine);
    // The thread handle is held only to the end of Start; the run keeps the process handle and id.
    tavro::UniqueHandle thread(info.hThread);
    ProgramRun run;
    run.process_.reset(info.hProcess);
    run.pid_ = info.dwProcessId;
    return run;
}

ProgramRun::~ProgramRun()
{
    // With no process handle, or once the process has ended, nothing is done; otherwise it is
    // killed with code 1 and waited for, so it is gone when the destructor returns.
    if (process_ && Running()) {
        ::TerminateProcess(process_.get(), 1);
        ::WaitForSingleObject(process_.get(), INFINITE);
    }
}

bool ProgramRun::Wait(DWORD timeoutMs) const
{
    // A timeout and a failed wait both read as not ended.
    return ::WaitForSingleObject(process_.get(), timeoutMs) == WAIT_OBJECT_0;
}

int ProgramRun::ExitCode() const
{
    // If the query fails, STILL_ACTIVE comes back; the cast turns 0xFFFFFFFF into -1.
    DWORD code = STILL_ACTIVE;
    ::GetExitCodeProcess(process_.get(), &code);
    return static_cast<int>(code);
}

std::vector<HWND> ProgramRun::TopWindows() const
{
    WindowSearch search{pid_, {}};
    ::EnumWindows(&CollectWindowOfProcess, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND ProgramRun::WindowWithControl(int controlId) const
{
    for (HWND window : TopWindows())
        if (::GetDlgItem(window, controlId) != nullptr) return window;
    return nullptr;
}

std::string WindowText(HWND window)
{
    // The buffer is zeroed, so a hung or timed-out window gives an empty string; longer texts are
    // cut to 4095 characters.
    char text[4096] = {};
    // WM_GETTEXT rather than GetWindowText: the latter does not read other processes' controls.
    ::SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                          SMTO_ABORTIFHUNG, 5000, nullptr);
    return text;
}

std::string ControlText(HWND window, int controlId)
{
    HWND control = ::GetDlgItem(window, controlId);
    // With no control of that id the result is empty, the same as a control without text.
    return control != nullptr ? WindowText(control) : std::string();
}

}  // namespace tvtest
