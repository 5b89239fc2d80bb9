// The thread of an engine slot: it runs the scans of that slot's instance one at a time. It is
// made on the slot's first scan and ends with the slot, so a scan costs a hand-off to a
// waiting thread instead of a new thread. The hand-off both ways (a job posted, the job done)
// is a condition variable on the slot's own lock: no kernel object, so no round trip to the
// system for it. A scan thread that is killed or that faults ends for good; its slot is thrown
// away with it.
#pragma once

#include "UniqueHandle.h"

namespace tavro {

class SlotThread {
public:
    using Job = void (*)(void* arg);

    SlotThread();
    ~SlotThread();  // asks a live thread to end and waits for it
    SlotThread(const SlotThread&) = delete;
    SlotThread& operator=(const SlotThread&) = delete;

    bool Start();
    // Hands the thread its next job. The caller owns the slot, so the thread is idle.
    void Post(Job job, void* arg);
    // Waits at most ms milliseconds for the posted job to be over: returned, or given up by
    // its own thread (Abandon). True once it is over.
    bool WaitDone(DWORD ms);
    // Called on the slot's thread by a job that will never return (its thread is ending):
    // the job counts as over for WaitDone.
    void Abandon();
    // Signalled once the thread has ended.
    HANDLE Handle() const { return thread_.get(); }

private:
    static DWORD WINAPI Main(void* self);
    void MarkDone();

    SRWLOCK lock_;
    CONDITION_VARIABLE changed_;  // a job posted, a job over, or the end asked for
    UniqueHandle thread_;
    Job job_ = nullptr;  // the posted job until the thread takes it
    void* arg_ = nullptr;
    bool done_ = true;  // the last posted job is over
    bool quit_ = false;
};

}  // namespace tavro
