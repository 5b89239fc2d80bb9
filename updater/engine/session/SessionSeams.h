// What an update session needs from the rest of the program: the main window (status lines,
// progress, session state, message boxes, the watchdog's timer, closing after the session),
// the single-instance objects (the update-running and reboot-pending events), and the flags
// the window and the session share. The program's main window and instance watcher implement
// these; tests record what they are told.
#pragma once

#include <cstdint>
#include <string>

namespace tvsession {

// Session states the window shows.
enum class SessionState : int { kRunning = 0, kFailed = 1, kCompleted = 2 };

// The two status lines of the main window.
enum StatusLineId : int { kUpperStatusLine = 1, kLowerStatusLine = 2 };

// Icon kinds of a status line.
enum StatusKind : int {
    kStatusNeutral = 0,
    kStatusActivity = 1,
    kStatusInProgress = 2,
    kStatusError = 3,
};

// Flags of the program's message box. The icon bits are those of the system's message boxes.
enum MessageBoxFlags : uint32_t {
    kBoxIconError = 0x10,
    kBoxIconQuestion = 0x20,
    kBoxIconWarning = 0x30,
    kBoxIconInformation = 0x40,
    kBoxIconMask = 0xF0,
    kBoxCloseLabel = 0x04,  // the closing button reads "Close" instead of "OK"
    kBoxDetailAsHeadline =
        0x80000000u,  // the detail text is shown as a headline above the main text
};

// Which button ended the program's message box.
enum class BoxChoice : int {
    kNotShown = -1,  // silent run (ST or GO): no box, no button chosen
    kClosingButton = 0,
    kFirstExtraButton = 1,
    kSecondExtraButton = 2,
};

struct MessageBoxRequest {
    std::string mainText;
    std::string detailText;
    uint32_t flags = kBoxIconInformation;
    std::string firstButton;   // empty: hidden
    std::string secondButton;  // empty: hidden
};

// Flags the window and the session share; plain flags, each written by one thread and read
// by the other. They live as long as the program object that owns them.
struct SessionFlags {
    volatile int cancelRequested = 0;    // set by the window on stop and close
    volatile int closeAfterSession = 0;  // close the window when the session ends
    volatile int sessionFinished = 0;    // the start button now closes the window
    volatile bool detailedLog = false;   // mirror of the "Log details" box
};

// The main window as the session sees it. Every call comes from the session's worker thread;
// the window carries out the control work on its own thread while the worker waits (except
// EndAfterSession, which only posts).
class SessionWindow {
public:
    virtual ~SessionWindow() = default;
    // Line kUpperStatusLine or kLowerStatusLine; an empty text changes only the icon.
    virtual void SetStatusLine(int line, int kind, const std::string& text) = 0;
    virtual void ShowTransferProgress(uint64_t done, uint64_t total) = 0;
    virtual void StopTransferDisplay() = 0;
    virtual void ShowSessionState(SessionState state) = 0;
    virtual void Redraw() = 0;
    // Plays the configured error sound when sounds are on and the run is not silent.
    virtual void PlayErrorSound() = 0;
    // The program's message box, modal; kNotShown in silent runs.
    virtual BoxChoice ShowMessageBox(const MessageBoxRequest& request) = 0;
    // Minimises the window and posts the start command; with sessionFinished set, the window
    // then destroys itself and the program ends.
    virtual void EndAfterSession() = 0;
    // Starts (or restarts) and stops the watchdog's periodic timer on the window.
    virtual void StartWatchdogTimer(unsigned periodMs) = 0;
    virtual void StopWatchdogTimer() = 0;
};

// The named objects of the single running updater, as the session uses them.
class InstanceSignals {
public:
    virtual ~InstanceSignals() = default;
    // Sets or clears the update-running event.
    virtual void SetUpdateRunning(bool running) = 0;
    virtual bool IsRebootPending() = 0;
    virtual void SignalRebootPending() = 0;
};

}  // namespace tvsession
