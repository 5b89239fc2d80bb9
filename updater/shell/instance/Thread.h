// CThread: a thread of its own with a lock, running the derived class's Run. The owner starts
// it, asks it to end in its own way and waits for it before destroying the object.
#pragma once

#include <windows.h>

#include "Locks.h"
#include "UniqueHandle.h"
#include "WinResult.h"

namespace tvinstance {

class CThread {
public:
    CThread() = default;
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;
    virtual ~CThread() = default;

    // Starts Run on a new thread; fails with the cause when the thread cannot be made.
    tavro::WinStatus Start();
    // Null before Start.
    HANDLE handle() const { return thread_.get(); }
    // Waits for the thread's end (at most timeoutMs); true when it ended or never started.
    bool Wait(DWORD timeoutMs = INFINITE) const;

protected:
    virtual void Run() = 0;
    tavro::CriticalSection lock_;

private:
    static DWORD WINAPI Entry(void* self);
    tavro::UniqueHandle thread_;
};

}  // namespace tvinstance
