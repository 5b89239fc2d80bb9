// CInstancesThread: the single-instance watcher of the updater. The first instance creates the
// presence pipe and the update-running, reboot-pending and show-window events; a later one
// finds the pipe, says so and starts nothing. The watcher thread waits for the show-window
// event and asks the main window to come to the front.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "SessionSeams.h"
#include "Thread.h"
#include "UniqueHandle.h"
#include "WinResult.h"

namespace tvinstance {

// The command the watcher posts to the main window (WM_COMMAND) to show it and bring it up.
constexpr WORD kShowMainWindowCommand = 1001;

// Limits of the presence pipe; it is never connected or read.
constexpr DWORD kPresencePipeBufferBytes = 4096;
constexpr DWORD kPresencePipeTimeoutMs = 5000;
// Pause between two asks of a presence pipe busy with another start.
constexpr DWORD kPresenceRetryMs = 50;

struct InstanceNames {
    std::string pipe = "\\\\.\\pipe\\tavro_updater_pipe";
    std::string runningEvent = "{FC969417-97EF-45fd-A4DD-62B1C87FB052}";
    std::string rebootEvent = "{D720EFA4-A8C2-4f6b-87C1-C758BAFBB808}";
    std::string showEvent = "{E7CC3AD5-D0FC-4881-8326-913BB1FB6607}";
};

struct InstanceSetup {
    InstanceNames names;
    bool stealth = false;    // hidden run: the window is never brought up
    bool autoStart = false;  // with stealth: a second instance ends without a box
    bool win9x = false;      // no security descriptors
    // Shows message 582 (information box); called only for a second instance of a run that
    // is neither stealth nor autoStart.
    std::function<void()> reportAlreadyRunning;
    // Whether the process serving a presence pipe of this name may be a running updater;
    // empty: ServerMayBeUpdater (LocalSystem, this account or an administrator).
    std::function<bool(DWORD processId)> trustedServer;
};

// True when the process runs as LocalSystem, as this process's account or with the
// Administrators group enabled: accounts an updater runs as. Any failure to tell: false.
bool ServerMayBeUpdater(DWORD processId);

class CInstancesThread final : public CThread, public tvsession::InstanceSignals {
public:
    // Clears anotherRunning, then sets it when another instance runs (nothing is created and
    // no thread is started then). Otherwise creates the pipe and the three events, each only
    // when the one before was made, and starts the watcher.
    CInstancesThread(const InstanceSetup& setup, bool& anotherRunning);
    // Stops and waits for a watcher still running, then closes every handle.
    ~CInstancesThread() override;

    // The window the show command goes to; null: nowhere.
    void SetMainWindow(HWND window);

    void SetUpdateRunning(bool running) override;
    bool IsRebootPending() override;
    void SignalRebootPending() override;
    // Asks the watcher to end; the caller then waits for it (Wait) and deletes the object.
    void Stop();

    bool isSecond() const { return isSecond_ != 0; }
    // The first object that could not be made, when one failed (the program runs without it).
    const std::optional<tavro::WinFailure>& creationFailure() const { return creationFailure_; }
    // A presence pipe of this name that a process of another, unprivileged account held: not
    // taken as a running updater (the start went on without the pipe). For the log.
    const std::optional<tavro::WinFailure>& squattedPipe() const { return squattedPipe_; }

protected:
    void Run() override;

private:
    bool AnotherInstanceRuns();
    bool AnswerPresenceQueries(OVERLAPPED& listen);
    void CreatePresencePipe();
    void CreateObjects();
    void ShowMainWindow();

    InstanceSetup setup_;
    tavro::UniqueHandle showEvent_;
    tavro::UniqueHandle runningEvent_;
    tavro::UniqueHandle rebootEvent_;
    tavro::UniqueHandle pipe_;
    unsigned char isSecond_ = 0;
    volatile unsigned char stop_ = 0;
    HWND mainWindow_ = nullptr;
    std::optional<tavro::WinFailure> creationFailure_;
    std::optional<tavro::WinFailure> squattedPipe_;
    tavro::UniqueHandle connected_;  // signalled when a client reached the presence pipe
};

}  // namespace tvinstance
