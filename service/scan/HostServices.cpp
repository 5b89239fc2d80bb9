// The engine host services. Every entry checks what the engine passes (null or unknown file
// handles, unreadable strings and buffers) and answers -1 instead of failing harder.
#include "HostServices.h"

#include "EngineBlockLedger.h"
#include "FindingCategory.h"
#include "KeptBlocks.h"
#include "ScanRunner.h"
#include "ServiceConfig.h"
#include "ServiceLog.h"
#include "UniqueHandle.h"

#include <cstring>
#include <new>
#include <utility>

namespace tavro {

// A file the engine opened through the services: it owns its system handle. Made in a block
// of the scan heap and destroyed with its tracking record (DropFileRecord).
struct HostFile {
    UniqueHandle handle;
    LONGLONG position;
    // A copy of the caller's message handle: copies share one system file pointer, so each
    // reads at its own position and seeks only move that position.
    bool ownPosition;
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

constexpr uintptr_t kPageMask = 0xFFF;    // pages of 4 KB: a string is checked page by page
constexpr V kMaxTransfer = 0x7FFFFFFF;    // the most bytes one read or write moves
constexpr char kTempPrefix[] = "tvr";     // names of the engine's temporary files
constexpr char kCurrentFolder[] = ".\\";  // temporary folder when none is set

HANDLE HeapOf(const ScanContext* c)
{
    return c && c->heap ? c->heap : ::GetProcessHeap();
}

void* Alloc(ScanContext* c, size_t size)
{
    return ::HeapAlloc(HeapOf(c), HEAP_ZERO_MEMORY, size);
}

// A kept block of the scan heap for an allocation of size bytes, cleared as the heap clears
// its blocks, and no longer kept; null when the context keeps none that large.
void* TakeKeptBlock(ScanContext* c, size_t size)
{
    if (!c || !c->heap || !c->keptBlocks) return nullptr;
    void* p = c->keptBlocks->Take(size);
    if (p) memset(p, 0, size);
    return p;
}

// Holds back a block of the scan heap (size bytes) that the engine frees, freeing the smaller
// kept blocks it displaces. False when the block is not one to keep (or the context keeps
// none): the caller frees it.
bool KeepFreedBlock(ScanContext* c, void* p, SIZE_T size)
{
    if (!c || !c->heap || !c->keptBlocks) return false;
    KeptBlocks::Released released;
    if (!c->keptBlocks->Keep(p, size, released)) return false;
    for (int i = 0; i < released.count; ++i) ::HeapFree(c->heap, 0, released.blocks[i]);
    return true;
}

// A block the engine asked for: a kept block of the scan heap, one from the scan heap, or one
// from the process heap recorded in the context's ledger (freed there when its owner is
// thrown away).
void* EngineBlock(ScanContext* c, size_t size)
{
    if (void* kept = TakeKeptBlock(c, size)) return kept;
    void* p = Alloc(c, size);
    if (p && c && !c->heap && c->ledger && !c->ledger->Record(p)) {
        ::HeapFree(::GetProcessHeap(), 0, p);
        return nullptr;
    }
    return p;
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
        if (i == 0 || ((reinterpret_cast<uintptr_t>(s + i) & kPageMask) == 0)) {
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
            f->~HostFile();  // closes the file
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

// Temporary names (here and in DropTemp) compare as the file system compares them: without
// case, under the system's locale, hence lstrcmpiA rather than the "C"-locale CompareNoCase.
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

// Hands a new system handle to a tracked file object; on failure closes it (and deletes a
// file just created).
V TrackNew(ScanContext* c, UniqueHandle h, const char* createdName)
{
    if (!h) return kFail;
    void* block = Alloc(c, sizeof(HostFile));
    auto* t = block ? static_cast<TrackedFile*>(Alloc(c, sizeof(TrackedFile))) : nullptr;
    if (t && createdName && !TrackTemp(c, createdName)) {
        ::HeapFree(HeapOf(c), 0, t);
        t = nullptr;
    }
    if (!t) {
        if (block) ::HeapFree(HeapOf(c), 0, block);
        h.reset();
        if (createdName) ::DeleteFileA(createdName);
        return kFail;
    }
    auto* f = new (block) HostFile{std::move(h), 0, false};
    t->heap = HeapOf(c);
    t->file = f;
    t->next = c->openFiles;
    c->openFiles = t;
    return reinterpret_cast<V>(f);
}

// Contract: the new position of a file that keeps its own (FILE_BEGIN, FILE_CURRENT or
// FILE_END plus distance); a position before the start fails.
V SeekOwnPosition(HostFile* f, LONGLONG distance, DWORD method)
{
    LONGLONG base = 0;
    LARGE_INTEGER size;
    if (method == FILE_CURRENT) base = f->position;
    if (method == FILE_END) {
        if (!::GetFileSizeEx(f->handle.get(), &size)) return kFail;
        base = size.QuadPart;
    }
    if (base + distance < 0) return kFail;
    f->position = base + distance;
    return static_cast<V>(f->position);
}

V Seek(ScanContext* c, V file, LONGLONG distance, DWORD method)
{
    HostFile* f = FindFile(c, file);
    if (!f) return kFail;
    if (f->ownPosition) return SeekOwnPosition(f, distance, method);
    LARGE_INTEGER to, now;
    to.QuadPart = distance;
    if (!::SetFilePointerEx(f->handle.get(), to, &now, method)) return kFail;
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
    void* p = EngineBlock(c, static_cast<size_t>(a1));
    return p ? reinterpret_cast<V>(p) : kFail;
}

HOST_FN(FreeBlock)
{
    UNUSED_ARGS;
    void* p = reinterpret_cast<void*>(a1);
    if (!p) return 0;
    // A kept block is free already: freeing it again is the engine's fault.
    if (c && c->keptBlocks && c->keptBlocks->Holds(p)) return kFail;
    // A block of this scan's heap, or one allocated while the instance was loaded.
    if (c && c->heap && ::HeapValidate(c->heap, 0, p)) {
        if (!KeepFreedBlock(c, p, ::HeapSize(c->heap, 0, p))) ::HeapFree(c->heap, 0, p);
    } else if (::HeapValidate(::GetProcessHeap(), 0, p)) {
        if (c && c->ledger) c->ledger->Forget(p);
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
    UniqueHandle h(::CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    return TrackNew(c, std::move(h), path);
}

// Contract: an open of the message file reads through a copy of the caller's handle (for
// reading only), never through a new open of its path in the service's name.
V OpenMessageCopy(ScanContext* c, DWORD access)
{
    if (access != GENERIC_READ) return kFail;
    HANDLE copy = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), c->messageFile, ::GetCurrentProcess(), &copy, 0,
                           FALSE, DUPLICATE_SAME_ACCESS))
        return kFail;
    const V opened = TrackNew(c, UniqueHandle(copy), nullptr);
    if (opened != kFail) reinterpret_cast<HostFile*>(opened)->ownPosition = true;
    return opened;
}

HOST_FN(OpenFileEntry)
{
    UNUSED_ARGS;
    char path[MAX_PATH];
    DWORD access;
    switch (a2) {
        case OPEN_READ: access = GENERIC_READ; break;
        case OPEN_WRITE: access = GENERIC_WRITE; break;
        case OPEN_READ_WRITE: access = GENERIC_READ | GENERIC_WRITE; break;
        default: return kFail;
    }
    if (!c || !CopyPath(a1, path)) return kFail;
    if (c->messageFile && lstrcmpiA(path, c->path) == 0) return OpenMessageCopy(c, access);
    UniqueHandle h(::CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return TrackNew(c, std::move(h), nullptr);
}

HOST_FN(CloseFileEntry)
{
    UNUSED_ARGS;
    HostFile* f = FindFile(c, a1);
    if (!f) return kFail;
    // The engine is told whether its close succeeded.
    const bool ok = f->handle.close();
    DropFileRecord(c, f);
    return ok ? 0 : kFail;
}

HOST_FN(ReadEntry)
{
    UNUSED_ARGS;
    HostFile* f = FindFile(c, a1);
    if (!f || a3 < 0 || a3 > kMaxTransfer) return kFail;
    void* buffer = reinterpret_cast<void*>(a2);
    DWORD count = static_cast<DWORD>(a3);
    if (count && !MemoryAccessible(buffer, count, true)) return kFail;
    DWORD done = 0;
    if (f->ownPosition) {
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(f->position);
        at.OffsetHigh = static_cast<DWORD>(static_cast<ULONGLONG>(f->position) >> 32);
        if (!::ReadFile(f->handle.get(), buffer, count, &done, &at) &&
            ::GetLastError() != ERROR_HANDLE_EOF)
            return kFail;
    } else if (!::ReadFile(f->handle.get(), buffer, count, &done, nullptr)) {
        return kFail;
    }
    f->position += done;
    return done;
}

HOST_FN(WriteEntry)
{
    UNUSED_ARGS;
    HostFile* f = FindFile(c, a1);
    if (!f || a3 < 0 || a3 > kMaxTransfer) return kFail;
    const void* buffer = reinterpret_cast<const void*>(a2);
    DWORD count = static_cast<DWORD>(a3);
    if (count && !MemoryAccessible(buffer, count, false)) return kFail;
    DWORD done = 0;
    if (!::WriteFile(f->handle.get(), buffer, count, &done, nullptr)) return kFail;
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
    if (!f || !::GetFileSizeEx(f->handle.get(), &size)) return kFail;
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
    if (!::SetFilePointerEx(f->handle.get(), to, nullptr, FILE_BEGIN)) return kFail;
    f->position = a2;
    return ::SetEndOfFile(f->handle.get()) ? 0 : kFail;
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
    if (f && ::GetFileTime(f->handle.get(), nullptr, nullptr, &ft) &&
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
        ::SetFileTime(f->handle.get(), nullptr, nullptr, &ft);
    return 0;
}

HOST_FN(GetAttributesEntry)
{
    UNUSED_ARGS;
    char path[MAX_PATH];
    if (!CopyPath(a1, path)) return kHostNoAttributes;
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
    const char* folder = c->tempFolder && *c->tempFolder ? c->tempFolder : kCurrentFolder;
    char name[MAX_PATH];
    if (!::GetTempFileNameA(folder, kTempPrefix, 0, name)) return kFail;
    UniqueHandle h(::CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr));
    if (!h) {
        ::DeleteFileA(name);
        return kFail;
    }
    V file = TrackNew(c, std::move(h), name);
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

HOST_FN(Question)
{
    UNUSED_ARGS;
    if (!c) return 0;
    switch (a1) {
        case QUESTION_CURE:
            if ((c->options & OPTION_CURE) && c->level == 0)
                return CategoryEnabled(c->options, c->lastCategory);
            return 0;
        case QUESTION_CATEGORY_ENABLED: return CategoryEnabled(c->options, c->lastCategory) ? 1 : 0;
        case QUESTION_UNPACK_ARCHIVES: return (c->options & OPTION_UNPACK_ARCHIVES) ? 1 : 0;
        case QUESTION_ALWAYS_ONE: return 1;
        default: return 0;
    }
}

#undef HOST_FN
#undef UNUSED_ARGS

// Argument counts of the entries this service does not provide: the engine sees them in the
// table all the same.
constexpr V kUnprovidedLowArgs[] = {5, 6, 6, 5, 0, 0};
constexpr V kUnprovidedHighArgs[] = {1, 0, 4, 0, 4, 4, 2, 4, 4, 4, 4, 0,
                                     0, 2, 1, 1, 1, 2, 1, 1, 1, 0, 2};
static_assert(sizeof kUnprovidedLowArgs / sizeof(V) ==
                  HOST_UNPROVIDED_LOW_LAST - HOST_UNPROVIDED_LOW_FIRST + 1,
              "the first block of entries not provided");
static_assert(sizeof kUnprovidedHighArgs / sizeof(V) ==
                  HOST_UNPROVIDED_HIGH_LAST - HOST_UNPROVIDED_HIGH_FIRST + 1,
              "the second block of entries not provided");

struct ServiceTable {
    HostService entries[kHostServiceCount];
};

// The table by entry name: every entry a function and its argument count, except the one
// empty entry.
constexpr ServiceTable BuildTable()
{
    ServiceTable t{};
    for (int i = HOST_UNPROVIDED_LOW_FIRST; i <= HOST_UNPROVIDED_LOW_LAST; ++i)
        t.entries[i] = {NotProvided, kUnprovidedLowArgs[i - HOST_UNPROVIDED_LOW_FIRST]};
    for (int i = HOST_UNPROVIDED_HIGH_FIRST; i <= HOST_UNPROVIDED_HIGH_LAST; ++i)
        t.entries[i] = {NotProvided, kUnprovidedHighArgs[i - HOST_UNPROVIDED_HIGH_FIRST]};
    t.entries[HOST_NOTHING] = {Zero, 0};
    t.entries[HOST_ALLOC] = {AllocBlock, 1};
    t.entries[HOST_FREE] = {FreeBlock, 1};
    t.entries[HOST_CREATE] = {CreateFileEntry, 1};
    t.entries[HOST_OPEN] = {OpenFileEntry, 2};
    t.entries[HOST_CLOSE] = {CloseFileEntry, 1};
    t.entries[HOST_READ] = {ReadEntry, 3};
    t.entries[HOST_WRITE] = {WriteEntry, 3};
    t.entries[HOST_SEEK_START] = {SeekStart, 1};
    t.entries[HOST_SEEK_END] = {SeekEnd, 1};
    t.entries[HOST_SEEK_SET] = {SeekSet, 2};
    t.entries[HOST_SEEK_CURRENT] = {SeekCurrent, 2};
    t.entries[HOST_SEEK_FROM_END] = {SeekFromEnd, 2};
    t.entries[HOST_FILE_SIZE] = {FileSize, 1};
    t.entries[HOST_RENAME] = {RenameEntry, 2};
    t.entries[HOST_TRUNCATE] = {TruncateEntry, 2};
    t.entries[HOST_DELETE] = {DeleteEntry, 1};
    t.entries[HOST_GET_TIME] = {GetTimeEntry, 3};
    t.entries[HOST_SET_TIME] = {SetTimeEntry, 3};
    t.entries[HOST_GET_ATTRIBUTES] = {GetAttributesEntry, 1};
    t.entries[HOST_SET_ATTRIBUTES] = {SetAttributesEntry, 2};
    t.entries[HOST_TEMP_FILE] = {TempFileEntry, 1};
    t.entries[HOST_ZERO_OF_TWO] = {Zero, 2};
    t.entries[HOST_EMPTY] = {nullptr, 0};
    t.entries[HOST_PACKER_REPORT] = {PackerReport, 2};
    t.entries[HOST_ZERO_OF_THREE] = {Zero, 3};
    t.entries[HOST_QUESTION] = {Question, 1};
    t.entries[HOST_IGNORED] = {Zero, 1};
    return t;
}

// True when every entry but the empty one has a function.
constexpr bool EveryEntrySet(const ServiceTable& t)
{
    for (int i = 0; i < kHostServiceCount; ++i)
        if ((t.entries[i].function == nullptr) != (i == HOST_EMPTY)) return false;
    return true;
}

constexpr ServiceTable kTable = BuildTable();
static_assert(EveryEntrySet(kTable), "an entry of the table is missing");

// Contexts the pool uses outside a scan.
ScanContext* NewOutsideContext(const char* tempFolder, EngineBlockLedger* ledger)
{
    auto* context = new (std::nothrow) ScanContext;
    if (context) {
        InitContext(*context, nullptr);
        context->tempFolder = tempFolder;
        context->ledger = ledger;
    }
    return context;
}

void UseLedger(ScanContext* context, EngineBlockLedger* ledger)
{
    if (context) context->ledger = ledger;
}

void DeleteOutsideContext(ScanContext* context)
{
    HostCleanup(context);
    delete context;
}

const EngineHost kScanEngineHost = {kTable.entries, NewOutsideContext, UseLedger,
                                    DeleteOutsideContext};

}  // namespace

const HostService* HostServiceTable()
{
    return kTable.entries;
}

const EngineHost& ScanEngineHost()
{
    return kScanEngineHost;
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
    while (c->openFiles) DropFileRecord(c, c->openFiles->file);  // closes each file
    while (c->tempFiles) {
        TrackedName* t = c->tempFiles;
        ::SetFileAttributesA(t->name, FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileA(t->name);
        c->tempFiles = t->next;
        ::HeapFree(t->heap, 0, t);
    }
}

void HostCleanupAfterKill(ScanContext* c)
{
    if (!c) return;
    const HANDLE scanHeap = c->heap;
    while (TrackedFile* t = c->openFiles) {
        c->openFiles = t->next;
        t->file->handle.reset();  // closes the file
        if (t->heap != scanHeap) {
            t->file->~HostFile();
            ::HeapFree(t->heap, 0, t->file);
            ::HeapFree(t->heap, 0, t);
        }
    }
    while (TrackedName* t = c->tempFiles) {
        c->tempFiles = t->next;
        ::SetFileAttributesA(t->name, FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileA(t->name);
        if (t->heap != scanHeap) ::HeapFree(t->heap, 0, t);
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

}  // namespace tavro
