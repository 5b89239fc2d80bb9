// The tests' host-services table: process or context heap memory and read-only file access
// through the Windows API.
#include "TestHostServices.h"

#include "UniqueHandle.h"

#include <utility>

namespace {

// Valid only because the engine is handed TestScanContext::AsContext(), the test context itself
// reinterpreted.
TestScanContext* Ctx(ScanContext* c)
{
    return reinterpret_cast<TestScanContext*>(c);
}

// The engine holds it by address from Open to Close; deleting it closes the file.
struct FileObject {
    tavro::UniqueHandle handle;
};

// Counts its calls in calls[0] and always succeeds with 0.
tvEngineValue TAVRO_CDECL Nothing(ScanContext* c, tvEngineValue, tvEngineValue, tvEngineValue,
                                  tvEngineValue, tvEngineValue, tvEngineValue)
{
    Ctx(c)->calls[0]++;
    return 0;
}

// Fills every slot not given a function below; it answers failure without counting the call.
tvEngineValue TAVRO_CDECL NotProvided(ScanContext*, tvEngineValue, tvEngineValue, tvEngineValue,
                                      tvEngineValue, tvEngineValue, tvEngineValue)
{
    return kHostFailure;
}

tvEngineValue TAVRO_CDECL Alloc(ScanContext* c, tvEngineValue size, tvEngineValue, tvEngineValue,
                                tvEngineValue, tvEngineValue, tvEngineValue)
{
    TestScanContext* t = Ctx(c);
    t->calls[HOST_ALLOC]++;
    // A negative limit disables injection. With a limit of 2 the first two allocations succeed and
    // every later one fails, since a failed allocation does not raise the count; the call counter
    // still rises each time.
    if (t->failAllocationsAfter >= 0 && t->allocations >= t->failAllocationsAfter)
        return kHostFailure;
    // Blocks are zeroed and come from the context's own heap when one is set. Free picks the heap
    // the same way, so heap must not change while blocks are live.
    void* block = HeapAlloc(t->heap ? t->heap : GetProcessHeap(), HEAP_ZERO_MEMORY, SIZE_T(size));
    if (!block) return kHostFailure;
    t->allocations++;
    t->liveBlocks++;
    return reinterpret_cast<tvEngineValue>(block);
}

tvEngineValue TAVRO_CDECL Free(ScanContext* c, tvEngineValue block, tvEngineValue, tvEngineValue,
                               tvEngineValue, tvEngineValue, tvEngineValue)
{
    TestScanContext* t = Ctx(c);
    t->calls[HOST_FREE]++;
    // Freeing null counts the call but leaves liveBlocks alone.
    if (!block) return 0;
    HeapFree(t->heap ? t->heap : GetProcessHeap(), 0, reinterpret_cast<void*>(block));
    t->liveBlocks--;
    return 0;
}

tvEngineValue TAVRO_CDECL Open(ScanContext* c, tvEngineValue path, tvEngineValue mode,
                               tvEngineValue, tvEngineValue, tvEngineValue, tvEngineValue)
{
    TestScanContext* t = Ctx(c);
    t->calls[HOST_OPEN]++;
    DWORD access;
    // Mode 0 reads, 1 writes and 2 does both; any other mode fails before a file is touched.
    switch (mode) {
        case 0: access = GENERIC_READ; break;
        case 1: access = GENERIC_WRITE; break;
        case 2: access = GENERIC_READ | GENERIC_WRITE; break;
        default: return kHostFailure;
    }
    // OPEN_EXISTING never creates a file, even in a writing mode.
    tavro::UniqueHandle h(CreateFileA(reinterpret_cast<const char*>(path), access,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) return kHostFailure;
    t->openFiles++;
    // The handle moves into a heap object whose address becomes the engine's file value; openFiles
    // rises only on success.
    return reinterpret_cast<tvEngineValue>(new FileObject{std::move(h)});
}

tvEngineValue TAVRO_CDECL Close(ScanContext* c, tvEngineValue file, tvEngineValue, tvEngineValue,
                                tvEngineValue, tvEngineValue, tvEngineValue)
{
    TestScanContext* t = Ctx(c);
    t->calls[HOST_CLOSE]++;
    // A failed Open's result passed back is rejected instead of being deleted as an object.
    if (file == kHostFailure || !file) return kHostFailure;
    delete reinterpret_cast<FileObject*>(file);
    t->openFiles--;
    return 0;
}

tvEngineValue TAVRO_CDECL Read(ScanContext* c, tvEngineValue file, tvEngineValue buffer,
                               tvEngineValue count, tvEngineValue, tvEngineValue, tvEngineValue)
{
    Ctx(c)->calls[HOST_READ]++;
    // A negative count fails; otherwise the bytes actually read come back, 0 at end of file.
    if (file == kHostFailure || !file || count < 0) return kHostFailure;
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<FileObject*>(file)->handle.get(),
                  reinterpret_cast<void*>(buffer), DWORD(count), &got, nullptr))
        return kHostFailure;
    return got;
}

tvEngineValue TAVRO_CDECL Size(ScanContext* c, tvEngineValue file, tvEngineValue, tvEngineValue,
                               tvEngineValue, tvEngineValue, tvEngineValue)
{
    Ctx(c)->calls[HOST_FILE_SIZE]++;
    if (file == kHostFailure || !file) return kHostFailure;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(reinterpret_cast<FileObject*>(file)->handle.get(), &size))
        return kHostFailure;
    return tvEngineValue(size.QuadPart);
}

// The second member of each entry equals the number of value arguments its function uses, e.g. 3
// for Read's file, buffer and count.
struct Table {
    HostService entries[kHostServiceCount];
    Table()
    {
        for (HostService& e : entries) e = {NotProvided, 0};
        entries[HOST_NOTHING] = {Nothing, 0};
        entries[HOST_ALLOC] = {Alloc, 1};
        entries[HOST_FREE] = {Free, 1};
        entries[HOST_OPEN] = {Open, 2};
        entries[HOST_CLOSE] = {Close, 1};
        entries[HOST_READ] = {Read, 3};
        entries[HOST_FILE_SIZE] = {Size, 1};
        entries[29] = {nullptr, 0};  // the empty entry
    }
};

}  // namespace

const HostService* TestHostServices()
{
    // Built once, on the first call; every caller gets the same entries.
    static const Table table;
    return table.entries;
}
