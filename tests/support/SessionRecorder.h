// Recording stand-ins for the main window and the single-instance objects as an update session
// sees them: every status line, state, box, sound, timer call and progress report is kept (under
// a lock: the session may run on a thread of its own), boxes answer with a scripted choice, and
// a test may act on the first transfer progress (for example, press Stop).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "SessionSeams.h"

namespace tvtest {

struct StatusLineRecord {
    int line;
    int kind;
    std::string text;
};

class RecordingSessionWindow : public tvsession::SessionWindow {
public:
    void SetStatusLine(int line, int kind, const std::string& text) override;
    void ShowTransferProgress(uint64_t done, uint64_t total) override;
    void StopTransferDisplay() override;
    void ShowSessionState(tvsession::SessionState state) override;
    void Redraw() override;
    void PlayErrorSound() override;
    tvsession::BoxChoice ShowMessageBox(const tvsession::MessageBoxRequest& request) override;
    void EndAfterSession() override;
    void StartWatchdogTimer(unsigned periodMs) override;
    void StopWatchdogTimer() override;

    // The answer of every box (a silent run's window answers kNotShown).
    tvsession::BoxChoice boxAnswer = tvsession::BoxChoice::kClosingButton;
    // Called once, at the first progress report of a transfer.
    std::function<void()> onFirstProgress;

    // Copies of what was recorded.
    std::vector<StatusLineRecord> StatusLines() const;
    std::vector<tvsession::SessionState> States() const;
    std::vector<tvsession::MessageBoxRequest> Boxes() const;
    // Texts of the status lines that carried one, in order.
    std::vector<std::string> StatusTexts() const;
    int ErrorSounds() const;
    int EndCalls() const;
    int ProgressReports() const;
    int TimerStarts() const;
    int TimerStops() const;

private:
    mutable std::mutex lock_;
    std::vector<StatusLineRecord> status_;
    std::vector<tvsession::SessionState> states_;
    std::vector<tvsession::MessageBoxRequest> boxes_;
    int sounds_ = 0, ends_ = 0, progress_ = 0, timerStarts_ = 0, timerStops_ = 0, redraws_ = 0;
    bool progressSeen_ = false;
};

class RecordingInstanceSignals : public tvsession::InstanceSignals {
public:
    void SetUpdateRunning(bool running) override;
    bool IsRebootPending() override { return rebootPending; }
    void SignalRebootPending() override { rebootPending = true; }

    // Every value given to SetUpdateRunning, in order.
    std::vector<bool> RunningChanges() const;
    bool rebootPending = false;

private:
    mutable std::mutex lock_;
    std::vector<bool> running_;
};

}  // namespace tvtest
