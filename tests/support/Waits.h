// Waiting in tests for the state a test means (an event, a log line, a count) instead of
// sleeping for a guessed time: the bound is only ever reached by a hang.
#pragma once

#include <chrono>
#include <thread>

namespace tvtest {

// The one bound for a wait that only a hang reaches; a busy machine stays far below it.
constexpr std::chrono::milliseconds kHangBound{60000};
// How early, against the steady clock, a period the code measures with the system's tick
// count may end: a test that checks a period's length from its own clock allows this much.
constexpr std::chrono::milliseconds kTickSlack{50};
// How often a condition is looked at again.
constexpr std::chrono::milliseconds kPollStep{10};

// Looks at `done` until it holds or `bound` has passed; true when it held. `done` is asked
// once more after the bound, so a condition met at the last moment is not missed.
template <typename Predicate>
bool WaitUntil(Predicate done, std::chrono::milliseconds bound = kHangBound)
{
    const auto until = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < until) {
        if (done()) return true;
        std::this_thread::sleep_for(kPollStep);
    }
    return done();
}

}  // namespace tvtest
