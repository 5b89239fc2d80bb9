// The recording main window and instance objects of the update-session tests.
#include "SessionRecorder.h"

namespace tvtest {

using Hold = std::lock_guard<std::mutex>;

// Every call is kept, empty texts included; StatusTexts leaves those out later.
void RecordingSessionWindow::SetStatusLine(int line, int kind, const std::string& text)
{
    Hold hold(lock_);
    status_.push_back({line, kind, text});
}

// The first report copies onFirstProgress under the lock and calls it only after the lock is
// released, so the callback may call back into this recorder without deadlocking on the
// non-recursive mutex; later reports are only counted.
void RecordingSessionWindow::ShowTransferProgress(uint64_t, uint64_t)
{
    std::function<void()> first;
    {
        Hold hold(lock_);
        ++progress_;
        if (!progressSeen_) {
            progressSeen_ = true;
            first = onFirstProgress;
        }
    }
    if (first) first();
}

// Records nothing, and no getter here reports it.
void RecordingSessionWindow::StopTransferDisplay() {}

void RecordingSessionWindow::ShowSessionState(tvsession::SessionState state)
{
    Hold hold(lock_);
    states_.push_back(state);
}

void RecordingSessionWindow::Redraw()
{
    Hold hold(lock_);
    ++redraws_;
}

void RecordingSessionWindow::PlayErrorSound()
{
    Hold hold(lock_);
    ++sounds_;
}

// Each box is kept, and all of them are answered with boxAnswer, read under the lock.
tvsession::BoxChoice RecordingSessionWindow::ShowMessageBox(
    const tvsession::MessageBoxRequest& request)
{
    Hold hold(lock_);
    boxes_.push_back(request);
    return boxAnswer;
}

void RecordingSessionWindow::EndAfterSession()
{
    Hold hold(lock_);
    ++ends_;
}

void RecordingSessionWindow::StartWatchdogTimer(unsigned)
{
    Hold hold(lock_);
    ++timerStarts_;
}

void RecordingSessionWindow::StopWatchdogTimer()
{
    Hold hold(lock_);
    ++timerStops_;
}

// The getters return copies taken under the lock, so a test may read them while the session thread
// is still recording.
std::vector<StatusLineRecord> RecordingSessionWindow::StatusLines() const
{
    Hold hold(lock_);
    return status_;
}

std::vector<tvsession::SessionState> RecordingSessionWindow::States() const
{
    Hold hold(lock_);
    return states_;
}

std::vector<tvsession::MessageBoxRequest> RecordingSessionWindow::Boxes() const
{
    Hold hold(lock_);
    return boxes_;
}

std::vector<std::string> RecordingSessionWindow::StatusTexts() const
{
    Hold hold(lock_);
    std::vector<std::string> texts;
    // Records with empty text are skipped, so the list holds only the lines that showed something.
    for (const StatusLineRecord& r : status_)
        if (!r.text.empty()) texts.push_back(r.text);
    return texts;
}

int RecordingSessionWindow::ErrorSounds() const
{
    Hold hold(lock_);
    return sounds_;
}

int RecordingSessionWindow::EndCalls() const
{
    Hold hold(lock_);
    return ends_;
}

int RecordingSessionWindow::ProgressReports() const
{
    Hold hold(lock_);
    return progress_;
}

int RecordingSessionWindow::TimerStarts() const
{
    Hold hold(lock_);
    return timerStarts_;
}

int RecordingSessionWindow::TimerStops() const
{
    Hold hold(lock_);
    return timerStops_;
}

// Each call is appended, repeats included, so a test sees the whole sequence, such as true then
// false.
void RecordingInstanceSignals::SetUpdateRunning(bool running)
{
    Hold hold(lock_);
    running_.push_back(running);
}

std::vector<bool> RecordingInstanceSignals::RunningChanges() const
{
    Hold hold(lock_);
    return running_;
}

}  // namespace tvtest
