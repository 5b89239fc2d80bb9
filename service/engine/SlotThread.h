// The thread of an engine slot: it runs the scans of that slot's instance one at a time. It is
// made on the slot's first scan and ends with the slot, so a scan costs a hand-off to a
// waiting thread instead of a new thread. A scan thread that is killed or that faults ends
// for good; its slot is thrown away with it.
#pragma once

#include "Locks.h"
#include "UniqueHandle.h"

namespace tavro {

class SlotThread {
public:
    using Job = void (*)(void* arg);

    SlotThread() = default;
    ~SlotThread();  // asks a live thread to end and waits for it
    SlotThread(const SlotThread&) = delete;
    SlotThread& operator=(const SlotThread&) = delete;

    bool Start();
    // Hands the thread its next job. The caller owns the slot, so the thread is idle or
    // finishing the job of the slot's previous owner.
    void Post(Job job, void* arg);
    // Signalled once the thread has ended.
    HANDLE Handle() const { return thread_.get(); }

private:
    static DWORD WINAPI Main(void* self);

    UniqueHandle go_;  // auto-reset: a job or the end was posted
    UniqueHandle thread_;
    Job job_ = nullptr;
    void* arg_ = nullptr;
    volatile LONG quit_ = 0;
};

}  // namespace tavro
