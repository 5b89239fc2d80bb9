// The no-progress watchdog of an update session: a periodic timer on the main window and a
// counter of ticks without progress. The session kicks it; the tenth tick without a kick
// trips it, and the program then ends the stalled session.
#pragma once

#include <mutex>

#ifndef TAVRO_WATCHDOG_PERIOD_MS
#define TAVRO_WATCHDOG_PERIOD_MS 60000
#endif

namespace tvsession {

class SessionWindow;

// Period of the watchdog's timer; test builds may shorten it.
constexpr unsigned kWatchdogPeriodMs = TAVRO_WATCHDOG_PERIOD_MS;
// Ticks without a kick before the watchdog trips.
constexpr int kWatchdogTicks = 10;

class Watchdog {
public:
    explicit Watchdog(unsigned periodMs = kWatchdogPeriodMs) : periodMs_(periodMs) {}
    // The window whose timer drives the ticks; null detaches.
    void Attach(SessionWindow* window);
    // Stops a running timer, starts it again and sets the counter to kWatchdogTicks.
    void Start();
    // Sets the counter back to kWatchdogTicks.
    void Kick();
    // Stops the timer.
    void Stop();
    // One timer tick (window thread): true when the counter ran out, that is, the session
    // made no progress for kWatchdogTicks periods.
    bool Tick();

private:
    std::mutex lock_;
    SessionWindow* window_ = nullptr;
    unsigned periodMs_;
    int counter_ = kWatchdogTicks;
    bool running_ = false;
};

}  // namespace tvsession
