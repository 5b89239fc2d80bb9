// PE_Lib: registry of mapped images with process-wide handle numbers.
#include "PE_Lib.h"

#include <atomic>
#include <memory>
#include <new>

namespace {
// Handle numbers are unique for the life of the process, across registries.
std::atomic<int> g_lastHandle{0};
}  // namespace

PE_Lib::~PE_Lib()
{
    Lock();
    // Each list value is an owned PE_File. Deleting it unmaps its image before the list itself is
    // cleared.
    for (void* p = FirstValue(); p; p = NextValue()) delete static_cast<PE_File*>(p);
    ClearLocked();
    Unlock();
}

int PE_Lib::Compare(const void*, const void*) const
{
    // This returns 0 for every pair. Files are found instead by walking the list and comparing
    // handles.
    return 0;
}

int PE_Lib::Load(const char* path, const char* exportName)
{
    std::unique_ptr<PE_File> file(new (std::nothrow) PE_File);
    // Any return before the release below deletes the file through the unique_ptr, and its
    // destructor unmaps it. Mapping and resolving happen before the lock is taken.
    if (!file || !file->Map(path)) return 0;
    void* address = file->Resolve(exportName);
    if (!address || !file->AddExport(exportName, address)) return 0;

    Lock();
    // The pre-increment makes the first handle 1, so no handle is 0, which Unload and GetProc
    // reject.
    const int handle = ++g_lastHandle;
    file->SetHandle(handle);
    const int added = AppendLocked(&file, sizeof(PE_File*));
    Unlock();
    if (!added) return 0;
    // Ownership passes to the list only once the append has succeeded.
    file.release();
    return handle;
}

PE_File* PE_Lib::TakeLocked(int handle)
{
    // The position is counted from 1 alongside the walk, so the removal is given both the node and
    // its position.
    int index = 1;
    for (void* element = First(); element; element = Next(), ++index) {
        PE_File* file = static_cast<PE_File*>(ValueOf(element));
        if (file && file->Handle() == handle) {
            RemoveNodeLocked(NodeAt(index), index);
            return file;
        }
    }
    return nullptr;
}

int PE_Lib::Unload(int handle)
{
    if (handle <= 0) return 0;
    Lock();
    PE_File* file = TakeLocked(handle);
    Unlock();
    if (!file) return 0;
    // The file is deleted after the lock is released, so its unmapping does not run under the
    // lock.
    delete file;
    return 1;
}

void* PE_Lib::GetProc(int handle, const char* name)
{
    if (handle <= 0 || !name) return nullptr;
    void* address = nullptr;
    Lock();
    int index = 1;
    for (void* element = First(); element; element = Next(), ++index) {
        PE_File* file = static_cast<PE_File*>(ValueOf(element));
        if (file && file->Handle() == handle) {
            // The answer comes from the file's export cache, not from its image's export table.
            address = file->FindExport(name);
            break;
        }
    }
    Unlock();
    return address;
}
