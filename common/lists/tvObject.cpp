// tvObject: lock and modified-flag operations shared by every list.
#include "tvObject.h"

#include <thread>

tvObject::tvObject(int lockingEnabled) : lockingEnabled_(lockingEnabled) {}

tvObject::~tvObject() = default;

void tvObject::Idle() {}

int tvObject::LockingEnabled() const
{
    return lockingEnabled_;
}

int tvObject::Busy() const
{
    return busy_.load(std::memory_order_acquire);
}

void tvObject::SetModified(int value)
{
    // The lock does not nest: a caller that already holds it would spin here forever on its own
    // flag, which is why such callers use Touch instead.
    Lock();
    modified_.store(value, std::memory_order_relaxed);
    Unlock();
}

int tvObject::Modified() const
{
    return modified_.load(std::memory_order_relaxed);
}

void tvObject::WaitUnlocked()
{
    // With locking disabled the object is for one thread, and Lock and MarkLocked never set the
    // flag either, so there is never anything to wait for.
    if (!lockingEnabled_) return;
    // This only waits: the flag stays clear, so another thread may take the lock as soon as this
    // returns.
    while (busy_.load(std::memory_order_acquire)) {
        Idle();
        std::this_thread::yield();
    }
}

void tvObject::Lock()
{
    if (!lockingEnabled_) return;
    // The test and the set of the flag are one atomic exchange.
    while (busy_.exchange(1, std::memory_order_acquire)) {
        // Idle is virtual, so a subclass can do its own work between attempts, and yield lets the
        // holder's thread run.
        Idle();
        std::this_thread::yield();
    }
}

void tvObject::MarkLocked()
{
    if (lockingEnabled_) busy_.store(1, std::memory_order_release);
}

void tvObject::Unlock()
{
    if (lockingEnabled_) busy_.store(0, std::memory_order_release);
}

int tvObject::SaveCursor()
{
    return 0;
}

int tvObject::RestoreCursor()
{
    return 0;
}

int tvObject::LockAndSave()
{
    Lock();
    return SaveCursor();
}

int tvObject::RestoreAndUnlock()
{
    // The cursor is restored while the lock is still held, pairing with LockAndSave, which takes
    // the lock before saving.
    int result = RestoreCursor();
    Unlock();
    return result;
}
