// The engine host services. Every entry checks what the engine passes (null or unknown file
// handles, unreadable strings and buffers) and answers -1 instead of failing harder.
#include "HostServices.h"

#include "ScanRunner.h"
#include "ServiceConfig.h"
#include "ServiceLog.h"

#include <cstring>

namespace tavro {

struct HostFile {
    HANDLE handle;
    LONGLONG position;
};

struct TrackedFile {
    TrackedFile* next;
    HANDLE heap;
    HostFile* file;
};

struct TrackedName {
    TrackedName* next;
    HANDLE heap;
    char name[MAX_PATH];
};

void InitContext(ScanContext& context, ScanEnvironment* env)
{
    memset(&context, 0, sizeof context);
    context.env = env;
    if (env && env->config) context.tempFolder = env->config->TempFolder;
}

namespace {

using V = tvEngineValue;
constexpr V kFail = kHostFailure;

HANDLE HeapOf(const ScanContext* c)
{
    return c && c->heap ? c->heap : ::GetProcessHeap();
}

void* Alloc(ScanContext* c, size_t size)
{
    return ::HeapAlloc(HeapOf(c), HEAP_ZERO_MEMORY, size);
}

bool Readable(DWORD protect)
{
    if (protect & (PAGE_GUARD | PAGE_NOACCESS)) return false;
    return (protect & (PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                       PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY)) != 0;
}

bool Writable(DWORD protect)
{
    if (protect & (PAGE_GUARD | PAGE_NOACCESS)) return false;
    return (protect & (PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE |
                       PAGE_EXECUTE_WRITECOPY)) != 0;
}

// Copies a NUL-terminated string the engine passed into dst (MAX_PATH bytes); false when the
// pointer is null, unreadable or the string does not fit.
bool CopyPath(V p, char* dst)
{
    const char* s = reinterpret_cast<const char*>(p);
    if (!s) return false;
    for (size_t i = 0; i < MAX_PATH; ++i) {
        // check each page once
        if (i == 0 || ((reinterpret_cast<uintptr_t>(s + i) & 0xFFF) == 0)) {
            if (!MemoryAccessible(s + i, 1, false)) return false;
        }
        dst[i] = s[i];
        if (s[i] == '\0') return i > 0;
    }
    return false;
}

HostFile* FindFile(ScanContext* c, V value)
{
    if (!c || value == 0 || value == kFail) return nullptr;
    for (TrackedFile* t = c->openFiles; t; t = t->next)
        if (reinterpret_cast<V>(t->file) == value) return t->file;
    return nullptr;
}

void DropFileRecord(ScanContext* c, HostFile* f)
{
    for (TrackedFile** link = &c->openFiles; *link; link = &(*link)->next) {
        if ((*link)->file == f) {
            TrackedFile* t = *link;
            *link = t->next;
            ::HeapFree(t->heap, 0, f);
            ::HeapFree(t->heap, 0, t);
            return;
        }
    }
}

bool TrackTemp(ScanContext* c, const char* name)
{
    auto* t = static_cast<TrackedName*>(Alloc(c, sizeof(TrackedName)));
    if (!t) return false;
    t->heap = HeapOf(c);
    lstrcpynA(t->name, name, MAX_PATH);
    t->next = c->tempFiles;
    c->tempFiles = t;
    return true;
}

TrackedName* FindTemp(ScanContext* c, const char* name)
{
    for (TrackedName* t = c->tempFiles; t; t = t->next)
        if (lstrcmpiA(t->name, name) == 0) return t;
    return nullptr;
}

void DropTemp(ScanContext* c, const char* name)
{
    for (TrackedName** link = &c->tempFiles; *link; link = &(*link)->next) {
        if (lstrcmpiA((*link)->name, name) == 0) {
            TrackedName* t = *link;
            *link = t->next;
            ::HeapFree(t->heap, 0, t);
            return;
        }
    }
}

// Wraps a new OS handle into a tracked file object; on failure closes it (and deletes a
// file just created).
V TrackNew(ScanContext* c, HANDLE h, const char* createdName)
{
    if (h == INVALID_HANDLE_VALUE) return kFail;
    auto* f = static_cast<HostFile*>(Alloc(c, sizeof(HostFile)));
    auto* t = f ? static_cast<TrackedFile*>(Alloc(c, sizeof(TrackedFile))) : nullptr;
    if (t && createdName && !TrackTemp(c, createdName)) {
        ::HeapFree(HeapOf(c), 0, t);
        t = nullptr;
    }
    if (!t) {
        if (f) ::HeapFree(HeapOf(c), 0, f);
        ::CloseHandle(h);
        if (createdName) ::DeleteFileA(createdName);
        return kFail;
    }
    f->handle = h;
    f->position = 0;
    t->heap = HeapOf(c);
    t->file = f;
    t->next = c->openFiles;
    c->openFiles = t;
    return reinterpret_cast<V>(f);
}

V Seek(ScanContext* c, V file, LONGLONG distance, DWORD method)
{
    HostFile* f = FindFile(c, file);
    if (!f) return kFail;
    LARGE_INTEGER to, now;
    to.QuadPart = distance;
    if (!::SetFilePointerEx(f->handle, to, &now, method)) return kFail;
    f->position = now.QuadPart;
    return static_cast<V>(now.QuadPart);
}

// --- the entries ------------------------------------------------------------------------

#define HOST_FN(name) V name(ScanContext* c, V a1, V a2, V a3, V a4, V a5, V a6)
#define UNUSED_ARGS   (void)c, (void)a1, (void)a2, (void)a3, (void)a4, (void)a5, (void)a6

HOST_FN(Zero)
{
    UNUSED_ARGS;
    return 0;
}
HOST_FN(NotProvided)
{
    UNUSED_ARGS;
    return kFail;
}

HOST_FN(AllocBlock)
{
    UNUSED_ARGS;
    if (a1 < 0) return kFail;
    void* p = Alloc(c, static_cast<size_t>(a1));
    return p ? reinterpret_cast<V>(p) : kFail;
}

HOST_FN(FreeBlock)
{
    UNUSED_ARGS;
    void* p = reinterpret_cast<void*>(a1);
    if (!p) return 0;
    // A block of this scan's heap, or one allocated while the instance was loaded.
    if (c && c->heap && ::HeapValidate(c->heap, 0, p)) {
        ::HeapFree(c->heap, 0, p);
    } else if (::HeapValidate(::GetProcessHeap(), 0, p)) {
        ::HeapFree(::GetProcessHeap(), 0, p);
    } else {
        return kFail;
    }
    return 0;
}

HOST_FN(CreateFileEntry)
{
    UNUSED_ARGS;
    char path[MAX_PATH];
    if (!c || !CopyPath(a1, path)) return kFail;
    HANDLE h = ::CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    return TrackNew(c, h, path);
}

HOST_FN(OpenFileEntry)
{
    UNUSED_ARGS;
    char path[MAX_PATH];
    DWORD access;
    switch (a2) {
        case 0: access = GENERIC_READ; break;
        case 1: access = GENERIC_WRITE; break;
        case 2: access = GENERIC_READ | GENERIC_WRITE; break;
        default: return kFail;
    }
    if (!c || !CopyPath(a1, path)) return kFail;
    HANDLE h = ::CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return TrackNew(c, h, nullptr);
}

HOST_FN(CloseFileEntry)
{
    UNUSED_ARGS;
    HostFile* f = FindFile(c, a1);
    if (!f) return kFail;
    BOOL ok = ::CloseHandle(f->handle);
    DropFileRecord(c, f);
    return ok ? 0 : kFail;
}

HOST_FN(ReadEntry)
{
    UNUSED_ARGS;
    HostFile* f = FindFile(c, a1);
    if (!f || a3 < 0 || a3 > 0x7FFFFFFF) return kFail;
    void* buffer = reinterpret_cast<void*>(a2);
    DWORD count = static_cast<DWORD>(a3);
    if (count && !MemoryAccessible(buffer, count, true)) return kFail;
    DWORD done = 0;
    if (!::ReadFile(f->handle, buffer, count, &done, nullptr)) return kFail;
    f->position += done;
    return done;
}

HOST_FN(WriteEntry)
{
    UNUSED_ARGS;
    HostFile* f = FindFile(c, a1);
    if (!f || a3 < 0 || a3 > 0x7FFFFFFF) return kFail;
    const void* buffer = reinterpret_cast<const void*>(a2);
    DWORD count = static_cast<DWORD>(a3);
    if (count && !MemoryAccessible(buffer, count, false)) return kFail;
    DWORD done = 0;
    if (!::WriteFile(f->handle, buffer, count, &done, nullptr)) return kFail;
    f->position += done;
    return done;
}

HOST_FN(SeekStart)
{
    UNUSED_ARGS;
    return Seek(c, a1, 0, FILE_BEGIN);
}
HOST_FN(SeekEnd)
{
    UNUSED_ARGS;
    return Seek(c, a1, 0, FILE_END);
}
HOST_FN(SeekSet)
{
    UNUSED_ARGS;
    return a2 < 0 ? kFail : Seek(c, a1, a2, FILE_BEGIN);
}
HOST_FN(SeekCurrent)
{
    UNUSED_ARGS;
    return Seek(c, a1, a2, FILE_CURRENT);
}
HOST_FN(SeekFromEnd)
{
    UNUSED_ARGS;
    return Seek(c, a1, a2, FILE_END);
}

HOST_FN(FileSize)
{
    UNUSED_ARGS;
    HostFile* f = FindFile(c, a1);
    LARGE_INTEGER size;
    if (!f || !::GetFileSizeEx(f->handle, &size)) return kFail;
    return static_cast<V>(size.QuadPart);
}

HOST_FN(RenameEntry)
{
    UNUSED_ARGS;
    char from[MAX_PATH], to[MAX_PATH];
    if (!c || !CopyPath(a1, from) || !CopyPath(a2, to)) return kFail;
    if (!::MoveFileExA(from, to, MOVEFILE_COPY_ALLOWED)) return kFail;
    // A temporary file keeps being one under its new name.
    if (TrackedName* t = FindTemp(c, from)) lstrcpynA(t->name, to, MAX_PATH);
    return 0;
}

HOST_FN(TruncateEntry)
{
    UNUSED_ARGS;
    HostFile* f = FindFile(c, a1);
    if (!f || a2 < 0) return kFail;
    LARGE_INTEGER to;
    to.QuadPart = a2;
    if (!::SetFilePointerEx(f->handle, to, nullptr, FILE_BEGIN)) return kFail;
    f->position = a2;
    return ::SetEndOfFile(f->handle) ? 0 : kFail;
}

HOST_FN(DeleteEntry)
{
    UNUSED_ARGS;
    char path[MAX_PATH];
    if (!c || !CopyPath(a1, path)) return kFail;
    if (!::DeleteFileA(path)) return kFail;
    DropTemp(c, path);
    return 0;
}

HOST_FN(GetTimeEntry)
{
    UNUSED_ARGS;
    WORD date = 0, time = 0;
    HostFile* f = FindFile(c, a1);
    FILETIME ft, local;
    if (f && ::GetFileTime(f->handle, nullptr, nullptr, &ft) &&
        ::FileTimeToLocalFileTime(&ft, &local) && !::FileTimeToDosDateTime(&local, &date, &time)) {
        date = time = 0;
    }
    auto* dateOut = reinterpret_cast<WORD*>(a2);
    auto* timeOut = reinterpret_cast<WORD*>(a3);
    if (dateOut && MemoryAccessible(dateOut, sizeof(WORD), true)) *dateOut = date;
    if (timeOut && MemoryAccessible(timeOut, sizeof(WORD), true)) *timeOut = time;
    return 0;
}

HOST_FN(SetTimeEntry)
{
    UNUSED_ARGS;
    HostFile* f = FindFile(c, a1);
    WORD date = static_cast<WORD>(a2), time = static_cast<WORD>(a3);
    if (!f || (date == 0 && time == 0)) return 0;
    FILETIME local, ft;
    if (::DosDateTimeToFileTime(date, time, &local) && ::LocalFileTimeToFileTime(&local, &ft))
        ::SetFileTime(f->handle, nullptr, nullptr, &ft);
    return 0;
}

HOST_FN(GetAttributesEntry)
{
    UNUSED_ARGS;
    char path[MAX_PATH];
    if (!CopyPath(a1, path)) return static_cast<V>(0xFFFFFFFFu);
    return static_cast<V>(::GetFileAttributesA(path));
}

HOST_FN(SetAttributesEntry)
{
    UNUSED_ARGS;
    char path[MAX_PATH];
    if (!CopyPath(a1, path)) return kFail;
    return ::SetFileAttributesA(path, static_cast<DWORD>(a2)) ? 0 : kFail;
}

HOST_FN(TempFileEntry)
{
    UNUSED_ARGS;
    char* out = reinterpret_cast<char*>(a1);
    if (!c || !out || !MemoryAccessible(out, MAX_PATH, true)) return kFail;
    const char* folder = c->tempFolder && *c->tempFolder ? c->tempFolder : ".\\";
    char name[MAX_PATH];
    if (!::GetTempFileNameA(folder, "tvr", 0, name)) return kFail;
    HANDLE h = ::CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        ::DeleteFileA(name);
        return kFail;
    }
    V file = TrackNew(c, h, name);
    if (file == kFail) return kFail;
    lstrcpynA(out, name, MAX_PATH);
    return file;
}

HOST_FN(PackerReport)
{
    UNUSED_ARGS;
    if (!c || !(c->options & OPTION_REPORT_PACKERS)) return 0;
    char name[MAX_PATH];
    if (!CopyPath(a1, name)) lstrcpynA(name, "", MAX_PATH);
    if (c->env && c->env->config && c->env->config->EnableLogScanInfo && c->env->log) {
        ServiceLog& log = *c->env->log;
        log.Lock();
        LogObjectPath(c, c->level);
        log.Append(MsgId::PackerFmt, Msg(a2 ? MsgId::PackedBy : MsgId::ImmunizedBy), name);
        log.Unlock();
    }
    return 1;
}

bool CategoryEnabled(const ScanContext* c, int category)
{
    switch (category) {
        case 5: return c->options & OPTION_ADWARE;
        case 6: return c->options & OPTION_DIALERS;
        case 7: return c->options & OPTION_JOKES;
        case 8: return c->options & OPTION_RISKWARE;
        case 9: return c->options & OPTION_HACKTOOLS;
        default: return true;
    }
}

HOST_FN(Question)
{
    UNUSED_ARGS;
    if (!c) return 0;
    switch (a1) {
        case 0:
            if ((c->options & OPTION_CURE) && c->level == 0)
                return CategoryEnabled(c, c->lastCategory);
            return 0;
        case 1: return CategoryEnabled(c, c->lastCategory) ? 1 : 0;
        case 4: return (c->options & OPTION_UNPACK_ARCHIVES) ? 1 : 0;
        case 5: return 1;
        default: return 0;
    }
}

#undef HOST_FN
#undef UNUSED_ARGS

const HostService kTable[kHostServiceCount] = {
    {Zero, 0},                // 0
    {AllocBlock, 1},          // 1
    {FreeBlock, 1},           // 2
    {CreateFileEntry, 1},     // 3
    {OpenFileEntry, 2},       // 4
    {CloseFileEntry, 1},      // 5
    {ReadEntry, 3},           // 6
    {WriteEntry, 3},          // 7
    {SeekStart, 1},           // 8
    {SeekEnd, 1},             // 9
    {SeekSet, 2},             // 10
    {SeekCurrent, 2},         // 11
    {SeekFromEnd, 2},         // 12
    {FileSize, 1},            // 13
    {RenameEntry, 2},         // 14
    {TruncateEntry, 2},       // 15
    {DeleteEntry, 1},         // 16
    {GetTimeEntry, 3},        // 17
    {SetTimeEntry, 3},        // 18
    {GetAttributesEntry, 1},  // 19
    {SetAttributesEntry, 2},  // 20
    {NotProvided, 5},         // 21
    {NotProvided, 6},         // 22
    {NotProvided, 6},         // 23
    {NotProvided, 5},         // 24
    {NotProvided, 0},         // 25
    {NotProvided, 0},         // 26
    {TempFileEntry, 1},       // 27
    {Zero, 2},                // 28
    {nullptr, 0},             // 29: empty entry
    {PackerReport, 2},        // 30
    {Zero, 3},                // 31
    {Question, 1},            // 32
    {NotProvided, 1},         // 33
    {NotProvided, 0},         // 34
    {NotProvided, 4},         // 35
    {NotProvided, 0},         // 36
    {NotProvided, 4},         // 37
    {NotProvided, 4},         // 38
    {NotProvided, 2},         // 39
    {NotProvided, 4},         // 40
    {NotProvided, 4},         // 41
    {NotProvided, 4},         // 42
    {NotProvided, 4},         // 43
    {NotProvided, 0},         // 44
    {NotProvided, 0},         // 45
    {NotProvided, 2},         // 46
    {NotProvided, 1},         // 47
    {NotProvided, 1},         // 48
    {NotProvided, 1},         // 49
    {NotProvided, 2},         // 50
    {NotProvided, 1},         // 51
    {Zero, 1},                // 52: does nothing
    {NotProvided, 1},         // 53
    {NotProvided, 0},         // 54
    {NotProvided, 2},         // 55
};

}  // namespace

const HostService* HostServiceTable()
{
    return kTable;
}

bool MemoryAccessible(const void* p, size_t size, bool write)
{
    if (!p) return false;
    auto at = reinterpret_cast<uintptr_t>(p);
    uintptr_t end = at + size;
    if (end < at) return false;
    while (at < end) {
        MEMORY_BASIC_INFORMATION mbi;
        if (::VirtualQuery(reinterpret_cast<void*>(at), &mbi, sizeof mbi) != sizeof mbi)
            return false;
        if (mbi.State != MEM_COMMIT) return false;
        if (!(write ? Writable(mbi.Protect) : Readable(mbi.Protect))) return false;
        at = reinterpret_cast<uintptr_t>(mbi.BaseAddress) + mbi.RegionSize;
    }
    return true;
}

void HostCleanup(ScanContext* c)
{
    if (!c) return;
    while (c->openFiles) {
        HostFile* f = c->openFiles->file;
        ::CloseHandle(f->handle);
        DropFileRecord(c, f);
    }
    while (c->tempFiles) {
        TrackedName* t = c->tempFiles;
        ::SetFileAttributesA(t->name, FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileA(t->name);
        c->tempFiles = t->next;
        ::HeapFree(t->heap, 0, t);
    }
}

int TrackedOpenFiles(const ScanContext* c)
{
    int n = 0;
    for (TrackedFile* t = c ? c->openFiles : nullptr; t; t = t->next) ++n;
    return n;
}

int TrackedTempFiles(const ScanContext* c)
{
    int n = 0;
    for (TrackedName* t = c ? c->tempFiles : nullptr; t; t = t->next) ++n;
    return n;
}

int SinkIndexOfCategory(int category)
{
    switch (category) {
        case 1: return 0;
        case 2: return 1;
        case 4: return 2;
        case 5: return 3;
        case 6: return 4;
        case 7: return 5;
        case 8: return 6;
        case 9: return 7;
        default: return -1;
    }
}

}  // namespace tavro
