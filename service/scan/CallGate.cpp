// The gate of the calls in flight.
#include "CallGate.h"

namespace tavro {

bool CallGate::Enter()
{
    ::AcquireSRWLockExclusive(&lock_);
    const bool open = !closed_;
    // Testing closed_ and counting the call happen under one lock, so a Close cannot fall between
    // them and let a call in uncounted.
    if (open) ++inFlight_;
    ::ReleaseSRWLockExclusive(&lock_);
    return open;
}

void CallGate::Leave()
{
    ::AcquireSRWLockExclusive(&lock_);
    const bool last = --inFlight_ == 0;
    ::ReleaseSRWLockExclusive(&lock_);
    // Waking outside the lock is enough: WaitIdle reads the count under the same lock and sleeps
    // atomically.
    if (last) ::WakeAllConditionVariable(&idle_);
}

void CallGate::Open()
{
    ::AcquireSRWLockExclusive(&lock_);
    closed_ = false;
    ::ReleaseSRWLockExclusive(&lock_);
}

void CallGate::Close()
{
    ::AcquireSRWLockExclusive(&lock_);
    closed_ = true;
    ::ReleaseSRWLockExclusive(&lock_);
}

// Calling Close first keeps new calls from raising the count again while this waits.
void CallGate::WaitIdle()
{
    ::AcquireSRWLockExclusive(&lock_);
    while (inFlight_ > 0) ::SleepConditionVariableSRW(&idle_, &lock_, INFINITE, 0);
    ::ReleaseSRWLockExclusive(&lock_);
}

long CallGate::InFlight()
{
    ::AcquireSRWLockShared(&lock_);
    const long n = inFlight_;
    ::ReleaseSRWLockShared(&lock_);
    return n;
}

}  // namespace tavro
