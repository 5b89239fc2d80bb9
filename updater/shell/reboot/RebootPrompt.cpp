// The reboot prompt: the end-of-session choice, the question at the console session and in
// the program's box, the shutdown privilege and the restart, and the thread that asks at the
// program's end.
#include "RebootPrompt.h"

#include <wtsapi32.h>

#include <memory>

#include "NamedObjectSecurity.h"
#include "ProgramMessageBox.h"
#include "UniqueHandle.h"
#include "UpdateLog.h"
#include "UpdateOptions.h"
#include "UpdaterMessages.h"

namespace tvreboot {

namespace {

constexpr int kMsgTitle = 37;
constexpr int kMsgUserConfirmed = 496;
// The box text of a failed privilege or restart.
constexpr char kSystemError[] = "System error";
// The console session when the system cannot name it.
constexpr DWORD kNoConsoleSession = static_cast<DWORD>(-1);
// The console box: buttons yes and no, warning icon.
constexpr DWORD kConsoleStyle = MB_YESNO | MB_ICONWARNING;
// WTSSendMessageA's time-out: none, the answer is awaited.
constexpr DWORD kNoTimeout = 0;
constexpr char kShutdownPrivilege[] = "SeShutdownPrivilege";

using WtsSendMessageA = BOOL(WINAPI*)(HANDLE server, DWORD session, LPSTR title, DWORD titleLength,
                                      LPSTR message, DWORD messageLength, DWORD style,
                                      DWORD timeout, DWORD* response, BOOL wait);
using WtsGetActiveConsoleSessionId = DWORD(WINAPI*)();

// Asks at the console session; kAskInProgram when that was not possible.
ConsoleAnswer AskAtConsole(const RebootSetup& setup)
{
    const ConsoleMessaging console = setup.console ? setup.console() : LoadConsoleMessaging();
    if (!console.send) return ConsoleAnswer::kAskInProgram;
    const DWORD session = console.activeSession ? console.activeSession() : kNoConsoleSession;
    DWORD response = 0;
    const bool sent = console.send(session, ConsoleQuestionTexts(tvupd::TheUpdaterMessages()),
                                   kConsoleStyle, response);
    return MeaningOfConsoleAnswer(sent, response);
}

// Enables the shutdown privilege in the process token; a partial grant is a failure.
tavro::WinStatus EnableShutdownPrivilege()
{
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &raw))
        return tavro::LastFailure("OpenProcessToken", kShutdownPrivilege);
    tavro::UniqueHandle token(raw);
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!::LookupPrivilegeValueA(nullptr, kShutdownPrivilege, &privileges.Privileges[0].Luid))
        return tavro::LastFailure("LookupPrivilegeValueA", kShutdownPrivilege);
    if (!::AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr))
        return tavro::LastFailure("AdjustTokenPrivileges", kShutdownPrivilege);
    // Success with ERROR_NOT_ALL_ASSIGNED: the token does not hold the privilege.
    const DWORD error = ::GetLastError();
    if (error != ERROR_SUCCESS)
        return tavro::FailureOf(error, "AdjustTokenPrivileges", kShutdownPrivilege);
    return tavro::WinStatus::Ok();
}

// Logs the cause and shows "System error" with the stop icon, the minimised main window
// restored first; silent runs show nothing.
void ReportSystemError(const RebootSetup& setup, const tavro::WinFailure& failure)
{
    tvupd::LogLine(kSystemError, failure.Describe());
    if (setup.silent) return;
    if (setup.mainWindow != nullptr && ::IsIconic(setup.mainWindow))
        ::ShowWindow(setup.mainWindow, SW_RESTORE);
    ::MessageBoxA(setup.mainWindow, kSystemError, tvupd::MessageText(kMsgTitle),
                  MB_OK | MB_ICONSTOP);
}

}  // namespace

ConsoleMessaging LoadConsoleMessaging()
{
    ConsoleMessaging console;
    auto library = std::make_shared<tavro::UniqueModule>(::LoadLibraryA("Wtsapi32.dll"));
    if (*library) {
        auto send = reinterpret_cast<WtsSendMessageA>(
            reinterpret_cast<void*>(::GetProcAddress(library->get(), "WTSSendMessageA")));
        if (send != nullptr) {
            console.send = [library, send](DWORD session, const ConsoleQuestion& question,
                                           DWORD style, DWORD& response) {
                std::string title = question.title;
                std::string text = question.text;
                return send(WTS_CURRENT_SERVER_HANDLE, session, title.data(),
                            static_cast<DWORD>(title.size()), text.data(),
                            static_cast<DWORD>(text.size()), style, kNoTimeout, &response,
                            TRUE) != FALSE;
            };
        }
    }
    HMODULE kernel = ::GetModuleHandleA("Kernel32.dll");
    auto active = kernel == nullptr
                      ? nullptr
                      : reinterpret_cast<WtsGetActiveConsoleSessionId>(reinterpret_cast<void*>(
                            ::GetProcAddress(kernel, "WTSGetActiveConsoleSessionId")));
    if (active != nullptr) console.activeSession = [active] { return active(); };
    return console;
}

RebootSetup ProgramRebootSetup(HWND mainWindow, RestartCall restartCall)
{
    const tvupd::UpdateOptions& options = tvupd::TheUpdateOptions();
    RebootSetup setup;
    setup.rebootMode = options.rebootMode;
    setup.silent = tvwindow::IsSilentRun(options);
    setup.win9x = tvinstance::IsWin9xPlatform();
    setup.mainWindow = mainWindow;
    setup.restartCall = restartCall;
    return setup;
}

void DecideRebootAtSessionEnd(const RebootSetup& setup, bool restartNeeded,
                              tvsession::InstanceSignals* instances)
{
    const bool pending = instances != nullptr && instances->IsRebootPending();
    const SessionEndAction action =
        ChooseSessionEndAction(pending, setup.rebootMode, restartNeeded);
    if (action == SessionEndAction::kNothing) return;
    // The window closes once the session has ended.
    if (setup.mainWindow != nullptr) ::PostMessageA(setup.mainWindow, WM_CLOSE, 0, 0);
    if (action == SessionEndAction::kRestartNow) {
        RebootConfirmed(setup);
        return;
    }
    if (instances != nullptr) instances->SignalRebootPending();
}

bool AskRebootNow(const RebootSetup& setup)
{
    switch (AskAtConsole(setup)) {
        case ConsoleAnswer::kRestart: return true;
        case ConsoleAnswer::kDecline: return false;
        case ConsoleAnswer::kAskInProgram: break;
    }
    const tvsession::BoxChoice choice = tvwindow::ShowProgramMessageBox(
        nullptr, RebootBoxRequest(tvupd::TheUpdaterMessages()), setup.silent, setup.resources);
    return choice == tvsession::BoxChoice::kFirstExtraButton;
}

void RebootConfirmed(const RebootSetup& setup)
{
    tvupd::LogLine(tvupd::MessageText(kMsgUserConfirmed));
    (void)RebootSystem(setup);
}

tavro::WinStatus RebootSystem(const RebootSetup& setup)
{
    if (!setup.win9x) {
        const tavro::WinStatus privilege = EnableShutdownPrivilege();
        if (!privilege.ok()) ReportSystemError(setup, privilege.failure());
    }
    tavro::WinStatus restart;
    if (setup.restartCall == nullptr)
        restart = tavro::FailureOf(ERROR_INVALID_FUNCTION, "ExitWindowsEx", "no restart call");
    else if (!setup.restartCall(kRestartFlags, kRestartReason))
        restart = tavro::LastFailure("ExitWindowsEx");
    if (!restart.ok()) ReportSystemError(setup, restart.failure());
    return restart;
}

bool CRebootThread::InitInstance()
{
    if (AskRebootNow(setup_)) RebootConfirmed(setup_);
    return false;
}

void CRebootThread::Run()
{
    // Like a framework thread whose start-up ends it: the loop never runs.
    if (InitInstance()) RunLoop();
    ExitInstance();
}

void RunRebootPrompt(const RebootSetup& setup)
{
    CRebootThread thread(setup);
    const tavro::WinStatus started = thread.Start();
    if (!started.ok()) {
        tvupd::LogLine(started.failure().Describe());
        return;
    }
    thread.Wait(INFINITE);
}

}  // namespace tvreboot
