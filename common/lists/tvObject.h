// tvObject: the root of the list container family. Holds the lock flag, the modified flag
// and the lock operations every list uses. A list built with lockingEnabled 0 is for one
// thread only and its lock operations do nothing.
#pragma once

#include <atomic>

class tvObject {
public:
    explicit tvObject(int lockingEnabled = 1);
    tvObject(const tvObject&) = delete;
    tvObject& operator=(const tvObject&) = delete;

    // Virtual operations, in table order.
    virtual ~tvObject();                  // 0
    virtual void Idle();                  // 1 called while waiting for the lock
    virtual int LockingEnabled() const;   // 2
    virtual int Busy() const;             // 3
    virtual void SetModified(int value);  // 4 under the lock
    virtual int Modified() const;         // 5
    virtual void WaitUnlocked();          // 6
    virtual void Lock();                  // 7
    virtual void MarkLocked();            // 8 set busy without waiting
    virtual void Unlock();                // 9
    virtual int SaveCursor();             // 10
    virtual int RestoreCursor();          // 11
    virtual int LockAndSave();            // 12
    virtual int RestoreAndUnlock();       // 13

protected:
    // Marks the object modified; for use by operations that already hold the lock.
    void Touch() { modified_.store(1, std::memory_order_relaxed); }

private:
    const int lockingEnabled_;
    std::atomic<int> busy_{0};
    std::atomic<int> modified_{0};
};

// Holds an object's lock for one scope.
class tvLockGuard {
public:
    explicit tvLockGuard(tvObject& object) : object_(object) { object_.Lock(); }
    ~tvLockGuard() { object_.Unlock(); }
    tvLockGuard(const tvLockGuard&) = delete;
    tvLockGuard& operator=(const tvLockGuard&) = delete;

private:
    tvObject& object_;
};
