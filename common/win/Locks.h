// A critical section (recursive by nature) and its scope guard.
#pragma once

#include <windows.h>

namespace tavro {

// Wraps one CRITICAL_SECTION for its whole life: it is set up in the constructor and deleted in
// the destructor. Copying is deleted so that no second object can delete the same section.
class CriticalSection {
public:
    CriticalSection() noexcept { ::InitializeCriticalSection(&cs_); }
    ~CriticalSection() { ::DeleteCriticalSection(&cs_); }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
    void lock() noexcept { ::EnterCriticalSection(&cs_); }
    void unlock() noexcept { ::LeaveCriticalSection(&cs_); }

private:
    CRITICAL_SECTION cs_;
};

// Works with any type that has lock() and unlock(). It locks on construction and unlocks on
// destruction, so every return path out of the guarded scope releases the lock.
template <typename Lockable>
class ScopedLock {
public:
    explicit ScopedLock(Lockable& l) noexcept : l_(l) { l_.lock(); }
    ~ScopedLock() { l_.unlock(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    Lockable& l_;
};

}  // namespace tavro
