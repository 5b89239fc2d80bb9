// The thread of an engine slot.
#include "SlotThread.h"

namespace tavro {

// The lock and condition variable are set up before Start can hand this object to a thread.
SlotThread::SlotThread()
{
    ::InitializeSRWLock(&lock_);
    ::InitializeConditionVariable(&changed_);
}

bool SlotThread::Start()
{
    // A second Start with a live thread handle makes no new thread.
    if (thread_) return true;
    // The thread is given this object, so the object must outlive it; the destructor waits for the
    // thread to end.
    thread_.reset(::CreateThread(nullptr, 0, &SlotThread::Main, this, 0, nullptr));
    return static_cast<bool>(thread_);
}

void SlotThread::Post(Job job, void* arg)
{
    ::AcquireSRWLockExclusive(&lock_);
    job_ = job;
    arg_ = arg;
    // done_ is cleared under the lock before the wake, so a WaitDone that runs before the thread
    // takes the job still waits for it.
    done_ = false;
    ::ReleaseSRWLockExclusive(&lock_);
    ::WakeAllConditionVariable(&changed_);
}

bool SlotThread::WaitDone(DWORD ms)
{
    const DWORD start = ::GetTickCount();
    ::AcquireSRWLockExclusive(&lock_);
    while (!done_) {
        // Unsigned subtraction survives the tick counter wrapping: start 0xFFFFFF00 and now 0x100
        // give 0x200 waited.
        const DWORD waited = ::GetTickCount() - start;
        if (ms != INFINITE && waited >= ms) break;
        // The remaining time is recomputed after each wake: ms 5000 and 1200 already waited sleep
        // at most 3800.
        const DWORD left = ms == INFINITE ? INFINITE : ms - waited;
        // A sleep that times out loops back to the check above, which ends the wait; any other
        // failure leaves the loop with done_ as it stands.
        if (!::SleepConditionVariableSRW(&changed_, &lock_, left, 0) &&
            ::GetLastError() != ERROR_TIMEOUT)
            break;
    }
    const bool done = done_;
    ::ReleaseSRWLockExclusive(&lock_);
    return done;
}

void SlotThread::MarkDone()
{
    ::AcquireSRWLockExclusive(&lock_);
    done_ = true;
    ::ReleaseSRWLockExclusive(&lock_);
    ::WakeAllConditionVariable(&changed_);
}

void SlotThread::Abandon()
{
    MarkDone();
}

SlotThread::~SlotThread()
{
    if (!thread_) return;
    ::AcquireSRWLockExclusive(&lock_);
    quit_ = true;
    ::ReleaseSRWLockExclusive(&lock_);
    ::WakeAllConditionVariable(&changed_);
    ::WaitForSingleObject(thread_.get(), INFINITE);
}

DWORD WINAPI SlotThread::Main(void* p)
{
    auto* self = static_cast<SlotThread*>(p);
    for (;;) {
        ::AcquireSRWLockExclusive(&self->lock_);
        // The loop absorbs spurious wakes; only a posted job or a quit request gets past it.
        while (!self->job_ && !self->quit_)
            ::SleepConditionVariableSRW(&self->changed_, &self->lock_, INFINITE, 0);
        const bool quit = self->quit_;
        const Job job = self->job_;
        void* arg = self->arg_;
        // The job is cleared under the lock, so a Post made while it runs counts as a new job.
        self->job_ = nullptr;
        ::ReleaseSRWLockExclusive(&self->lock_);
        // Quit is checked before the job runs, so a job posted together with quit is not run.
        if (quit) return 0;
        job(arg);
        // Runs after the job returns, waking any WaitDone.
        self->MarkDone();
    }
}

}  // namespace tavro
