// The no-progress watchdog: a counter guarded by one lock and the main window's periodic timer.
// The window is called after the lock is released, so that a window busy with a tick (which
// takes the lock) never waits for a worker that waits for the window.
#include "Watchdog.h"

#include "SessionSeams.h"

namespace tvsession {

void Watchdog::Attach(SessionWindow* window)
{
    std::lock_guard<std::mutex> hold(lock_);
    window_ = window;
}

void Watchdog::Start()
{
    SessionWindow* window = nullptr;
    bool wasRunning = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        counter_ = kWatchdogTicks;
        wasRunning = running_;
        running_ = true;
        window = window_;
    }
    if (!window) return;
    if (wasRunning) window->StopWatchdogTimer();
    window->StartWatchdogTimer(periodMs_);
}

void Watchdog::Kick()
{
    std::lock_guard<std::mutex> hold(lock_);
    counter_ = kWatchdogTicks;
}

void Watchdog::Stop()
{
    SessionWindow* window = nullptr;
    {
        std::lock_guard<std::mutex> hold(lock_);
        running_ = false;
        window = window_;
    }
    if (window) window->StopWatchdogTimer();
}

bool Watchdog::Tick()
{
    std::lock_guard<std::mutex> hold(lock_);
    // A tick already queued when the timer was stopped counts for nothing.
    if (!running_) return false;
    const int before = counter_;
    --counter_;
    return before <= 1;
}

}  // namespace tvsession
