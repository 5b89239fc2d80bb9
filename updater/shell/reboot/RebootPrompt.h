// The reboot prompt of the updater: the choice at the end of a session (restart now, ask
// when the program ends, or nothing), the question (the console session first, then the
// program's own box), the confirmed restart with the shutdown privilege, and CRebootThread,
// which asks on a thread of its own while the program's end waits for it.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "RebootRules.h"
#include "SessionSeams.h"
#include "Thread.h"
#include "WinResult.h"

namespace tvreboot {

// The system's restart as ExitWindowsEx takes it: flags and reason; FALSE with the thread's
// last error when refused. The shipping program passes the real call; test programs pass a
// recorder, so that a test can see the restart asked for without ending its Wine prefix.
using RestartCall = BOOL(WINAPI*)(UINT flags, DWORD reason);

// The restart asked for: reboot, without forcing programs to close.
constexpr UINT kRestartFlags = EWX_REBOOT;
// Recorded with the restart: a planned restart for installed software.
constexpr DWORD kRestartReason =
    SHTDN_REASON_MAJOR_SOFTWARE | SHTDN_REASON_MINOR_INSTALLATION | SHTDN_REASON_FLAG_PLANNED;

// The console session's message box, loaded at run time.
struct ConsoleMessaging {
    // Shows the box on session and waits for the answer without limit; false when it could
    // not be sent.
    std::function<bool(DWORD session, const ConsoleQuestion& question, DWORD style,
                       DWORD& response)>
        send;
    // The active console session; empty: unknown (the box goes to session -1).
    std::function<DWORD()> activeSession;
};

// "WTSSendMessageA" of "Wtsapi32.dll" and "WTSGetActiveConsoleSessionId" of "Kernel32.dll";
// a part that is missing stays empty.
ConsoleMessaging LoadConsoleMessaging();

struct RebootSetup {
    int rebootMode = 0;                 // tvupd::RebootMode
    bool silent = false;                // stealth or autoStart: none of the program's boxes
    bool win9x = false;                 // no process token to adjust
    HWND mainWindow = nullptr;          // the main window while it exists, else null
    HINSTANCE resources = nullptr;      // module of the program's box (null: the program)
    RestartCall restartCall = nullptr;  // required for a restart
    // The console session's messaging; empty: LoadConsoleMessaging.
    std::function<ConsoleMessaging()> console;
};

// The setup of the running program from its options; the window may be null.
RebootSetup ProgramRebootSetup(HWND mainWindow, RestartCall restartCall);

// After the final state of a successful session is shown (worker thread). instances may be
// null (then nothing is pending and nothing can be set).
void DecideRebootAtSessionEnd(const RebootSetup& setup, bool restartNeeded,
                              tvsession::InstanceSignals* instances);

// Asks whether to restart now: the console session first, then the program's box; true for
// "restart". A silent run's box is not shown (false).
bool AskRebootNow(const RebootSetup& setup);

// Logs message 496 and restarts (RebootSystem).
void RebootConfirmed(const RebootSetup& setup);

// The shutdown privilege (NT), then the restart call; each failure shows "System error"
// (not in silent runs) and is logged with its cause. The returned status is the restart
// call's.
tavro::WinStatus RebootSystem(const RebootSetup& setup);

// The thread that asks at the program's end: InitInstance asks and restarts on "yes"; Run
// and ExitInstance return 0 at once, so the thread ends after the question.
class CRebootThread final : public tvinstance::CThread {
public:
    explicit CRebootThread(RebootSetup setup) : setup_(std::move(setup)) {}
    bool InitInstance();
    int RunLoop() { return 0; }
    int ExitInstance() { return 0; }

protected:
    void Run() override;

private:
    RebootSetup setup_;
};

// Runs CRebootThread and waits for it without limit (ExitInstance of the program).
void RunRebootPrompt(const RebootSetup& setup);

}  // namespace tvreboot
