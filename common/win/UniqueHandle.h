// Owners for Windows handles: each holds one handle, closes it exactly once and can be moved
// but not copied. Every handle the programs open is held by one of these from the statement
// that made it; nothing closes a handle by hand. The owner template and the C stream owner
// are portable (the host build uses them for its files); the rest exists in the Windows
// builds only.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdio>
#include <utility>

namespace tavro {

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
        if (this != &o) reset(o.release());
        return *this;
    }
    handle_type get() const noexcept { return h_; }
    explicit operator bool() const noexcept { return Traits::valid(h_); }
    handle_type release() noexcept { return std::exchange(h_, Traits::invalid()); }
    void reset(handle_type h = Traits::invalid()) noexcept
    {
        if (Traits::valid(h_)) Traits::close(h_);
        h_ = h;
    }
    // Closes what is held now and says whether the close succeeded (true when nothing was
    // held), for a caller whose result depends on it: a written file counts only when its close
    // succeeds. Only for owners whose close reports (kernel handles, C streams).
    bool close() noexcept
    {
        if (!Traits::valid(h_)) return true;
        return Traits::close(std::exchange(h_, Traits::invalid()));
    }
    // Closes what is held and hands out the slot for an API that returns a handle through a
    // pointer (RegOpenKeyExA, OpenProcessToken, ...).
    handle_type* put() noexcept
    {
        reset();
        return &h_;
    }

private:
    handle_type h_;
};

// A C run-time stream from fopen or _fsopen.
struct StdioFileTraits {
    using type = FILE*;
    static type invalid() noexcept { return nullptr; }
    static bool valid(type h) noexcept { return h != nullptr; }
    static bool close(type h) noexcept { return std::fclose(h) == 0; }
};
using UniqueStdioFile = BasicHandle<StdioFileTraits>;

#ifdef _WIN32

// Events, threads, processes, tokens, mappings, files from CreateFile: null and
// INVALID_HANDLE_VALUE both mean "none".
struct KernelHandleTraits {
    using type = HANDLE;
    static type invalid() noexcept { return nullptr; }
    static bool valid(type h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static bool close(type h) noexcept { return ::CloseHandle(h) != FALSE; }
};
struct RegKeyTraits {
    using type = HKEY;
    static type invalid() noexcept { return nullptr; }
    static bool valid(type h) noexcept { return h != nullptr; }
    static void close(type h) noexcept { ::RegCloseKey(h); }
};
struct FindHandleTraits {
    using type = HANDLE;
    static type invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static bool valid(type h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void close(type h) noexcept { ::FindClose(h); }
};
// A private heap from HeapCreate.
struct HeapTraits {
    using type = HANDLE;
    static type invalid() noexcept { return nullptr; }
    static bool valid(type h) noexcept { return h != nullptr; }
    static void close(type h) noexcept { ::HeapDestroy(h); }
};
// Service control manager and service handles.
struct ServiceHandleTraits {
    using type = SC_HANDLE;
    static type invalid() noexcept { return nullptr; }
    static bool valid(type h) noexcept { return h != nullptr; }
    static void close(type h) noexcept { ::CloseServiceHandle(h); }
};
// A SID from AllocateAndInitializeSid.
struct AllocatedSidTraits {
    using type = PSID;
    static type invalid() noexcept { return nullptr; }
    static bool valid(type h) noexcept { return h != nullptr; }
    static void close(type h) noexcept { ::FreeSid(h); }
};
// A block from LocalAlloc, or one the system allocated for the caller with LocalAlloc
// (FormatMessage, ConvertStringSecurityDescriptorToSecurityDescriptor, CryptProtectData).
struct LocalMemoryTraits {
    using type = HLOCAL;
    static type invalid() noexcept { return nullptr; }
    static bool valid(type h) noexcept { return h != nullptr; }
    static void close(type h) noexcept { ::LocalFree(h); }
};
// A view from MapViewOfFile.
struct MappedViewTraits {
    using type = void*;
    static type invalid() noexcept { return nullptr; }
    static bool valid(type h) noexcept { return h != nullptr; }
    static void close(type h) noexcept { ::UnmapViewOfFile(h); }
};
// A module from LoadLibrary.
struct ModuleTraits {
    using type = HMODULE;
    static type invalid() noexcept { return nullptr; }
    static bool valid(type h) noexcept { return h != nullptr; }
    static void close(type h) noexcept { ::FreeLibrary(h); }
};
using UniqueHandle = BasicHandle<KernelHandleTraits>;
using UniqueRegKey = BasicHandle<RegKeyTraits>;
using UniqueFindHandle = BasicHandle<FindHandleTraits>;
using UniqueHeap = BasicHandle<HeapTraits>;
using UniqueServiceHandle = BasicHandle<ServiceHandleTraits>;
using UniqueSid = BasicHandle<AllocatedSidTraits>;
using UniqueLocalMemory = BasicHandle<LocalMemoryTraits>;
using UniqueMappedView = BasicHandle<MappedViewTraits>;
using UniqueModule = BasicHandle<ModuleTraits>;

// Blocks from a heap: the owner keeps the heap with the block.
class UniqueHeapBlock {
public:
    UniqueHeapBlock() noexcept = default;
    UniqueHeapBlock(HANDLE heap, void* block) noexcept : heap_(heap), block_(block) {}
    ~UniqueHeapBlock() { reset(); }
    UniqueHeapBlock(const UniqueHeapBlock&) = delete;
    UniqueHeapBlock& operator=(const UniqueHeapBlock&) = delete;
    UniqueHeapBlock(UniqueHeapBlock&& o) noexcept
        : heap_(o.heap_), block_(std::exchange(o.block_, nullptr))
    {}
    UniqueHeapBlock& operator=(UniqueHeapBlock&& o) noexcept
    {
        if (this != &o) {
            reset();
            heap_ = o.heap_;
            block_ = std::exchange(o.block_, nullptr);
        }
        return *this;
    }
    void* get() const noexcept { return block_; }
    explicit operator bool() const noexcept { return block_ != nullptr; }
    void reset() noexcept
    {
        if (block_ != nullptr) ::HeapFree(heap_, 0, block_);
        block_ = nullptr;
    }

private:
    HANDLE heap_ = nullptr;
    void* block_ = nullptr;
};

#endif  // _WIN32

}  // namespace tavro
