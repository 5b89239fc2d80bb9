// Small owners for Windows handles used throughout the scanning service: kernel handles,
// registry keys and find handles. Each closes what it holds exactly once.
#pragma once

#include <windows.h>

#include <utility>

namespace tavro {

// Owns one handle of the kind Traits describes. Traits supplies the empty value, the validity test
// and the close call, so the same template serves kernel handles, registry keys, find handles and
// heaps.
template <typename Traits>
class BasicHandle {
public:
    using handle_type = typename Traits::type;
    BasicHandle() noexcept : h_(Traits::invalid()) {}
    explicit BasicHandle(handle_type h) noexcept : h_(h) {}
    ~BasicHandle() { reset(); }
    BasicHandle(const BasicHandle&) = delete;
    BasicHandle& operator=(const BasicHandle&) = delete;
    BasicHandle(BasicHandle&& o) noexcept : h_(o.release()) {}
    BasicHandle& operator=(BasicHandle&& o) noexcept
    {
        // Taking o's handle before closing ours leaves the moved-from owner empty, so its
        // destructor closes nothing.
        if (this != &o) reset(o.release());
        return *this;
    }
    handle_type get() const noexcept { return h_; }
    explicit operator bool() const noexcept { return Traits::valid(h_); }
    handle_type release() noexcept { return std::exchange(h_, Traits::invalid()); }
    // Closes the held handle only when Traits::valid accepts it, then takes h. Called with no
    // argument, it just empties the owner.
    void reset(handle_type h = Traits::invalid()) noexcept
    {
        if (Traits::valid(h_)) Traits::close(h_);
        h_ = h;
    }
    // For APIs that hand a handle back through a pointer. The old handle is closed first, so
    // writing through the pointer cannot lose it unclosed.
    handle_type* put() noexcept
    {
        reset();
        return &h_;
    }

private:
    handle_type h_;
};

// CreateFile reports failure with INVALID_HANDLE_VALUE, while other kernel calls return null; both
// count as empty, so neither is ever passed to CloseHandle.
struct KernelHandleTraits {  // events, threads, files from CreateFile: null and INVALID both "none"
    using type = HANDLE;
    static type invalid() noexcept { return nullptr; }
    static bool valid(type h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void close(type h) noexcept { ::CloseHandle(h); }
};
struct RegKeyTraits {
    using type = HKEY;
    static type invalid() noexcept { return nullptr; }
    static bool valid(type h) noexcept { return h != nullptr; }
    static void close(type h) noexcept { ::RegCloseKey(h); }
};
struct FindHandleTraits {
    using type = HANDLE;
    // FindFirstFileA fails with INVALID_HANDLE_VALUE, so that is this kind's empty value; null is
    // refused as well.
    static type invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static bool valid(type h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void close(type h) noexcept { ::FindClose(h); }
};
struct HeapTraits {
    using type = HANDLE;
    static type invalid() noexcept { return nullptr; }
    static bool valid(type h) noexcept { return h != nullptr; }
    static void close(type h) noexcept { ::HeapDestroy(h); }
};

using UniqueHandle = BasicHandle<KernelHandleTraits>;
using UniqueRegKey = BasicHandle<RegKeyTraits>;
using UniqueFindHandle = BasicHandle<FindHandleTraits>;
using UniqueHeap = BasicHandle<HeapTraits>;

// A critical section (recursive by nature) and its scope guard.
class CriticalSection {
public:
    // The same thread may enter again while it holds the section. Every lock() needs a matching
    // unlock() by that thread.
    CriticalSection() noexcept { ::InitializeCriticalSection(&cs_); }
    ~CriticalSection() { ::DeleteCriticalSection(&cs_); }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
    void lock() noexcept { ::EnterCriticalSection(&cs_); }
    void unlock() noexcept { ::LeaveCriticalSection(&cs_); }

private:
    CRITICAL_SECTION cs_;
};

// Holds l from construction to the end of the scope. It works with any type that has lock() and
// unlock().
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
