// RunScan, the scan thread, the file scan, the container walk and the report of an object.
#include "ScanRunner.h"

#include "EnginePool.h"
#include "FindingCategory.h"
#include "HostServices.h"
#include "ScanFaultGuard.h"
#include "ServiceConfig.h"
#include "ServiceLog.h"

#include <cstring>

namespace tavro {
namespace {

constexpr int kMessageLevel = 0;    // nesting level of the message file itself
constexpr DWORD kKillPollMs = 100;  // between attempts to kill a scan thread
// How often a runner waiting for a long scan looks at the stop event and writes the scan's
// log lines so far.
constexpr DWORD kStopCheckMs = 50;
constexpr SIZE_T kScanHeapInitialSize = 32 * 1024;
constexpr uint64_t kMaxPathTableEntries = 0x10000000ull;  // a larger table is not tried

// The path table of the scanning thread: the name of the object at each nesting level.
struct PathTable {
    char** entries;
    uint64_t count;
};

PathTable* TableOf(ScanContext* c)
{
    if (!c->env || !c->env->pool) return nullptr;
    DWORD tls = c->env->pool->TlsIndex();
    return tls == TLS_OUT_OF_INDEXES ? nullptr : static_cast<PathTable*>(::TlsGetValue(tls));
}

bool StoreName(ScanContext* c, int level, const char* name)
{
    PathTable* t = TableOf(c);
    if (!t || level < 0 || static_cast<uint64_t>(level) >= t->count) return false;
    if (t->entries[level]) ::HeapFree(c->heap, 0, t->entries[level]);
    size_t n = strnlen(name, kItemNameSize);
    char* copy = static_cast<char*>(::HeapAlloc(c->heap, 0, n + 1));
    t->entries[level] = copy;
    if (!copy) return false;
    memcpy(copy, name, n);
    copy[n] = '\0';
    return true;
}

void FreeName(ScanContext* c, int level)
{
    PathTable* t = TableOf(c);
    if (!t || level < 0 || static_cast<uint64_t>(level) >= t->count || !t->entries[level]) return;
    ::HeapFree(c->heap, 0, t->entries[level]);
    t->entries[level] = nullptr;
}

const ServiceConfig& Cfg(ScanContext* c)
{
    return *c->env->config;
}
ServiceLog& Log(ScanContext* c)
{
    return *c->env->log;
}
bool ScanInfo(ScanContext* c)
{
    return Cfg(c).EnableLogScanInfo != 0;
}

tvEngineValue Engine(ScanContext* c, int command, tvEngineValue a1 = 0, tvEngineValue a2 = 0,
                     tvEngineValue a3 = 0, tvEngineValue a4 = 0)
{
    return c->slot->proc(c, command, a1, a2, a3, a4);
}

uint32_t Flags(tvEngineValue r)
{
    return static_cast<uint32_t>(r);
}

// Gives a finding's name to the sink of its category.
void ToSink(ScanContext* c, const CategoryRule& rule, const char* name)
{
    FindingSink* sink = c->sink;
    if (!sink) return;
    if (sink->mode == SINK_SINGLE) {
        sink->lastCategory = rule.category;
        if (sink->callback) sink->callback(sink->sinks[0], name);
        return;
    }
    if (sink->sinks[rule.sinkSlot] && sink->callback)
        sink->callback(sink->sinks[rule.sinkSlot], name);
}

// What the engine tells about the finding of the current object.
struct Finding {
    int category = 0;
    char name[kVirusNameSize] = {};
};

// Asks the engine about the current object's finding (CMD_VIRUS_INFO). Called without the
// log lock: an engine that hangs or faults here never holds it.
void AskFinding(ScanContext* c, Finding* finding)
{
    finding->category =
        static_cast<int>(Engine(c, CMD_VIRUS_INFO, reinterpret_cast<tvEngineValue>(finding->name)));
    finding->name[kVirusNameSize - 1] = '\0';
    c->lastCategory = finding->category;
}

// Reports an object on the current log line (started by the caller, who holds the log lock,
// when scan info is on); finding is what AskFinding gave when f names one.
uint32_t Report(ScanContext* c, uint32_t f, const Finding* finding)
{
    const bool info = ScanInfo(c);
    ServiceLog& log = Log(c);
    if (finding) {
        if (const CategoryRule* rule = RuleOfCategory(finding->category)) {
            if (info) log.Append(MsgId::FindingFmt, Msg(rule->text), finding->name);
            if (!CategoryEnabled(c->options, finding->category)) {
                if (info) log.Append(MsgId::IgnoredFmt, Msg(MsgId::Ignored));
                f &= ~static_cast<uint32_t>(RESULT_INFECTED);
            } else {
                ToSink(c, *rule, finding->name);
            }
        }
    }
    if (info) {
        static const struct {
            uint32_t bit;
            MsgId text;
        } kFlagTexts[] = {
            {RESULT_READ_ERROR, MsgId::FlagReadError},
            {RESULT_WRITE_ERROR, MsgId::FlagWriteError},
            {RESULT_UNPACK_ERROR, MsgId::FlagUnpackError},
            {RESULT_PASSWORD, MsgId::FlagPassword},
            {RESULT_NO_MEMORY, MsgId::FlagNoMemory},
            {RESULT_SPLIT, MsgId::FlagSplit},
            {RESULT_CRC_ERROR, MsgId::FlagCrc},
            {RESULT_BAD_HEADER, MsgId::FlagBadHeader},
        };
        for (const auto& t : kFlagTexts)
            if (f & t.bit) log.Append(Msg(t.text));
        log.Append(MsgId::LineFeed);
    }
    return f;
}

// Writes a whole per-object line: path of the object, then the text.
void ObjectLine(ScanContext* c, int level, MsgId text)
{
    if (!ScanInfo(c)) return;
    ServiceLog& log = Log(c);
    log.Lock();
    LogObjectPath(c, level);
    log.Append(Msg(text));
    log.Unlock();
}

// Reports an object on a line of its own: the engine is asked first, the line is written
// under the log lock afterwards.
uint32_t ReportLine(ScanContext* c, int level, uint32_t f)
{
    Finding finding;
    const bool named = (f & kResultFinding) != 0;
    if (named) AskFinding(c, &finding);
    ServiceLog& log = Log(c);
    log.Lock();
    if (ScanInfo(c)) LogObjectPath(c, level);
    f = Report(c, f, named ? &finding : nullptr);
    log.Unlock();
    return f;
}

bool IsAlwaysUnpacked(tvEngineValue type)
{
    for (tvEngineValue t : kAlwaysUnpackedTypes)
        if (t == type) return true;
    return false;
}

uint32_t ContainerWalk(ScanContext* c);

// The container's type (CMD_ARCHIVE_TYPE) and its log line. Sets skipped when the container
// is too deep or of no known type, and the flags that say so.
tvEngineValue ContainerTypeLine(ScanContext* c, int level, uint32_t* flags, bool* skipped)
{
    const bool tooDeep = static_cast<uint32_t>(level) > Cfg(c).MaxArchiveLevel;
    if (tooDeep) *flags |= RESULT_TOO_DEEP;
    *skipped = tooDeep;
    char typeName[kArchiveTypeNameSize + 1] = {};
    const tvEngineValue t = Engine(c, CMD_ARCHIVE_TYPE, reinterpret_cast<tvEngineValue>(typeName));
    typeName[kArchiveTypeNameSize] = '\0';
    if (t == kEngineFailed) {
        *skipped = true;
        *flags = kResultEngineFailed;
    }
    if (ScanInfo(c)) {
        ServiceLog& log = Log(c);
        log.Lock();
        LogObjectPath(c, level - 1);
        if (t == kEngineFailed) {
            log.Append(MsgId::InvalidArchiverType);
        } else {
            log.Append(MsgId::ArchiveTypeFmt, Msg(MsgId::Archive), typeName);
        }
        if (*skipped) log.Append(Msg(tooDeep ? MsgId::TooBigArchiveLevel : MsgId::Skipped));
        log.Append(MsgId::LineFeed);
        log.Unlock();
    }
    return t;
}

// The unpack flag of CMD_ARCHIVE_OPEN: never for a skipped container; always for the types
// that are always unpacked; else as the options say.
tvEngineValue UnpackFlag(ScanContext* c, tvEngineValue type, bool skipped)
{
    if (skipped) return 0;
    return IsAlwaysUnpacked(type) || (c->options & OPTION_UNPACK_ARCHIVES) ? 1 : 0;
}

// True (and the item's flag and line written) when a listed item is not extracted: too large,
// or compressed beyond MaxCompressionRatio.
bool ItemSkipped(ScanContext* c, int level, const EngineItem* item, uint32_t* flags)
{
    const ServiceConfig& cfg = Cfg(c);
    if (item->unpackedSize > cfg.MaxFileSizeToExtract) {
        *flags |= RESULT_TOO_LARGE;
        ObjectLine(c, level, MsgId::FileTooLarge);
        return true;
    }
    const uint32_t ratio = cfg.MaxCompressionRatio;
    if (ratio != 0 && item->unpackedSize > item->packedSize &&
        item->unpackedSize > static_cast<uint32_t>(ratio * item->packedSize)) {
        *flags |= RESULT_TOO_COMPRESSED;
        ObjectLine(c, level, MsgId::TooBigRatio);
        return true;
    }
    return false;
}

// Scans one listed item (CMD_ARCHIVE_SCAN_ITEM), walking into it when it is a container.
// last becomes what the item gave; false when the walk of this container ends here.
bool ScanItem(ScanContext* c, int level, EngineItem* item, uint32_t* flags, uint32_t* last)
{
    c->bytesScanned += item->unpackedSize;
    const tvEngineValue s = Engine(c, CMD_ARCHIVE_SCAN_ITEM, reinterpret_cast<tvEngineValue>(item),
                                   c->options & OPTION_HEURISTIC);
    if (s == kEngineFailed) return false;
    uint32_t sf = Flags(s);
    *last = sf;
    if (sf & kResultEndsWalk) {
        *flags |= sf;
        return false;
    }
    if (sf == 0) {
        ObjectLine(c, level, MsgId::ItemOk);
        return true;
    }
    if (sf & RESULT_CONTAINER) {
        const uint32_t sub = ContainerWalk(c);
        if (sub == kResultEngineFailed) return false;
        *flags |= sub;
        *last = 0;
        return true;
    }
    if (sf & kResultNotCurable) sf |= RESULT_INCURABLE;
    *flags |= ReportLine(c, level, sf);
    return true;
}

// Lists the items of the open container and scans each (first: what CMD_ARCHIVE_OPEN gave).
// Returns true when an item's name was stored in the path table at this level.
bool WalkItems(ScanContext* c, int level, EngineItem* item, uint32_t first, uint32_t* flags)
{
    bool stored = false;
    uint32_t last = first;
    while (last != kResultEngineFailed && !(last & RESULT_END) && !c->stopFlag) {
        const tvEngineValue n =
            Engine(c, CMD_ARCHIVE_NEXT, reinterpret_cast<tvEngineValue>(item), 0);
        if (n == kEngineFailed) break;
        last = Flags(n);
        *flags |= last;
        if (last & RESULT_END) break;
        item->name[kItemNameSize - 1] = '\0';
        if (!StoreName(c, level, item->name)) break;
        stored = true;
        if (last != 0) {
            ReportLine(c, level, last);
            break;
        }
        if (ItemSkipped(c, level, item, flags)) continue;
        if (!ScanItem(c, level, item, flags, &last)) break;
    }
    return stored;
}

// One container, one level deeper: its line, its items, then it is closed.
uint32_t ContainerWalk(ScanContext* c)
{
    c->level += 1;
    const int level = c->level;
    uint32_t flags = 0;
    UniqueHeapBlock itemBlock(c->heap, ::HeapAlloc(c->heap, HEAP_ZERO_MEMORY, sizeof(EngineItem)));
    auto* item = static_cast<EngineItem*>(itemBlock.get());
    bool stored = false;
    if (!c->stopFlag) {
        bool skipped = false;
        const tvEngineValue type = ContainerTypeLine(c, level, &flags, &skipped);
        const tvEngineValue f = Engine(c, CMD_ARCHIVE_OPEN, UnpackFlag(c, type, skipped));
        if (f == kEngineFailed) {
            flags = kResultEngineFailed;
        } else if (!c->stopFlag && item && !skipped) {
            stored = WalkItems(c, level, item, Flags(f), &flags);
        }
    }
    if (stored) FreeName(c, level);
    Engine(c, CMD_ARCHIVE_CLOSE, reinterpret_cast<tvEngineValue>(item));
    itemBlock.reset();
    c->level -= 1;
    return flags == kResultEngineFailed ? flags : (flags & ~static_cast<uint32_t>(RESULT_END));
}

// One pass over the message file (CMD_SCAN_FILE), with the walk of a container it is.
uint32_t ScanFileOnce(ScanContext* c)
{
    ServiceLog& log = Log(c);
    c->level = kMessageLevel;
    StoreName(c, kMessageLevel, c->path);
    // The caller's handle when there is one: the service itself never touches the path.
    LARGE_INTEGER size;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (c->messageFile) {
        if (::GetFileSizeEx(c->messageFile, &size)) c->bytesScanned += size.LowPart;
    } else if (::GetFileAttributesExA(c->path, GetFileExInfoStandard, &data)) {
        c->bytesScanned += data.nFileSizeLow;
    }
    const tvEngineValue r =
        Engine(c, CMD_SCAN_FILE, (c->options & OPTION_CURE) ? 1 : 0, c->options & OPTION_HEURISTIC,
               reinterpret_cast<tvEngineValue>(c->path), 0);
    uint32_t res;
    if (r == kEngineFailed) {
        if (ScanInfo(c)) log.Write(MsgId::PathWithText, c->path, Msg(MsgId::FailedToScan));
        res = kResultEngineFailed;
    } else if (r == 0) {
        if (ScanInfo(c)) log.Write(MsgId::PathOk, c->path);
        res = 0;
    } else if (Flags(r) & RESULT_CONTAINER) {
        res = ContainerWalk(c);
    } else {
        uint32_t f = Flags(r);
        if (f & kResultNotCurable) f |= RESULT_INCURABLE;
        res = ReportLine(c, kMessageLevel, f);
    }
    FreeName(c, kMessageLevel);
    return res;
}

// The file scan: passes over the file while the engine cures it, with the path table of the
// scan thread set up around them.
void FileScan(ScanContext* c)
{
    PathTable table = {nullptr, static_cast<uint64_t>(Cfg(c).MaxArchiveLevel) + 1};
    UniqueHeapBlock entries;
    if (table.count <= kMaxPathTableEntries) {
        entries =
            UniqueHeapBlock(c->heap, ::HeapAlloc(c->heap, HEAP_ZERO_MEMORY,
                                                 static_cast<size_t>(table.count) * sizeof(char*)));
        table.entries = static_cast<char**>(entries.get());
    }
    if (!table.entries) table.count = 0;
    const DWORD tls = c->env->pool->TlsIndex();
    if (tls != TLS_OUT_OF_INDEXES) ::TlsSetValue(tls, &table);

    uint32_t result = 0;
    do {
        result |= ScanFileOnce(c);
    } while (!c->stopFlag && result != kResultEngineFailed && (result & RESULT_CURED) &&
             !(result & kResultObjectChanged));

    if (tls != TLS_OUT_OF_INDEXES) ::TlsSetValue(tls, nullptr);
    entries.reset();
    c->resultFlags = result;
}

// One scan on the slot's thread. Its status is set before the thread is done with the job:
// the runner never kills a thread that has reached that point. The slot's thread then marks
// the job done, its last touch of this scan.
// The scan thread's log lines gather in the scan's batch; the runner commits them.
void ScanJob(void* p)
{
    auto* c = static_cast<ScanContext*>(p);
    Log(c).Capture(c->logBatch);
    RunGuardedScan(c, FileScan);
    Log(c).Capture(nullptr);
    ::InterlockedExchange(&c->status, SCAN_DONE);
}

// How the wait for a scan ended.
enum class ScanEnd {
    Finished,  // the file scan returned
    Faulted,   // the guard ended the thread (or the thread ended otherwise)
    Running,   // still running at the time limit, or the stop event came
    Killed,    // the runner killed the thread
};

// One run of RunScan: what it holds while the scan runs.
struct ScanRun {
    ScanRun(ScanEnvironment& e, ScanRequest& r) : env(e), request(r) {}

    ScanEnvironment& env;
    ScanRequest& request;
    ScanContext context = {};
    EngineSlot* slot = nullptr;
    HANDLE thread = nullptr;
    LogBatch lines;  // the scan thread's log lines until they are committed

    SlotThread& Thread() const { return *slot->scanThread; }
    UniqueHeap& Heap() const { return slot->scanHeap; }
};

// Takes an instance, the slot's scan heap (made when it has none) and hands the scan to the
// slot's thread (made on the slot's first scan). On failure the instance is given back.
bool StartScan(ScanRun& run)
{
    ScanContext& context = run.context;
    run.slot = run.env.pool->Acquire(run.request.stopEvent, &context);
    HostCleanup(&context);  // whatever a load left open lives outside the scan heap
    if (!run.slot) return false;
    context.slot = run.slot;
    if (!run.Heap()) run.Heap().reset(::HeapCreate(0, kScanHeapInitialSize, 0));
    if (!run.slot->scanThread) run.slot->scanThread.reset(new (std::nothrow) SlotThread);
    if (!run.Heap() || !run.slot->scanThread || !run.slot->scanThread->Start()) {
        run.env.pool->Release(run.slot);
        return false;
    }
    context.heap = run.Heap().get();
    context.keptBlocks = &run.slot->keptBlocks;
    context.logBatch = &run.lines;
    if (run.request.sink.mode == SINK_SINGLE) run.request.sink.lastCategory = 0;
    run.thread = run.Thread().Handle();
    run.Thread().Post(ScanJob, &context);
    return true;
}

// Waits at most ms for the scan's job to be over. The hand-off is the slot thread's condition
// variable; the stop event (when watched) and the thread's end are looked at between slices.
// A scan that runs longer than a slice has its log lines so far written at every slice, so
// that the lines of a long scan show while it runs (a short one's go out in one piece at its
// end).
ScanEnd WaitForScan(ScanRun& run, DWORD ms, bool watchStop)
{
    const DWORD start = ::GetTickCount();
    for (;;) {
        const DWORD waited = ::GetTickCount() - start;
        const DWORD left = waited < ms ? ms - waited : 0;
        if (run.Thread().WaitDone(left < kStopCheckMs ? left : kStopCheckMs))
            return run.context.status == SCAN_DONE ? ScanEnd::Finished : ScanEnd::Faulted;
        run.env.log->Commit(run.lines);  // the scan thread touches them only under the log lock
        if (left == 0) return ScanEnd::Running;
        HANDLE waits[2] = {run.thread, run.request.stopEvent};
        const DWORD count = watchStop && run.request.stopEvent ? 2 : 1;
        const DWORD r = ::WaitForMultipleObjects(count, waits, FALSE, 0);
        if (r == WAIT_OBJECT_0) return ScanEnd::Faulted;
        if (r == WAIT_OBJECT_0 + 1) return ScanEnd::Running;
    }
}

// Asks the engine to stop (the stop flag) and gives it the grace period to end by itself.
ScanEnd StopScan(ScanRun& run)
{
    ::InterlockedExchange(&run.context.stopFlag, 1);
    return WaitForScan(run, run.env.stopGraceMs, false);
}

// Kills the scan thread under the log lock, so that it never dies holding it. The thread is
// suspended while its status is read, so that one that has just finished is kept.
ScanEnd KillScan(ScanRun& run)
{
    ServiceLog& log = *run.env.log;
    log.Lock();
    bool killed = false;
    while (::WaitForSingleObject(run.thread, 0) == WAIT_TIMEOUT) {
        ::SuspendThread(run.thread);
        if (run.context.status != SCAN_RUNNING) {
            ::ResumeThread(run.thread);
            break;
        }
        ::TerminateThread(run.thread, 1);
        killed = true;
        ::Sleep(kKillPollMs);
    }
    log.Unlock();
    if (killed || run.context.status == SCAN_RUNNING) return ScanEnd::Killed;
    if (run.context.status == SCAN_DONE) {
        run.Thread().WaitDone(INFINITE);
        return ScanEnd::Finished;
    }
    return ScanEnd::Faulted;
}

// The one clean-up of a scan. A finished scan's files are cleaned up through its heap, the
// heap is kept for the slot's next scan when nothing but its kept blocks is left in it
// (destroyed otherwise, the kept blocks with it) and the instance is given back. A killed or
// faulted scan's thread is gone, perhaps holding the scan heap's lock: its files are closed
// and deleted without a call into that heap, the heap is destroyed whole, and the instance is
// thrown away, never called again.
void EndScan(ScanRun& run, bool keepInstance)
{
    ScanContext& context = run.context;
    if (keepInstance) {
        HostCleanup(&context);
    } else {
        ::WaitForSingleObject(run.thread, INFINITE);
        HostCleanupAfterKill(&context);
    }
    context.heap = nullptr;
    context.keptBlocks = nullptr;
    KeptBlocks& kept = run.slot->keptBlocks;
    if (!keepInstance || !HeapHoldsNoBlock(run.Heap().get(), &kept)) {
        run.Heap().reset();
        kept.Forget();
    }
    if (keepInstance) {
        run.env.pool->Release(run.slot);
    } else {
        run.slot->broken = true;
        run.env.pool->Remove(run.slot);
    }
}

void CopyResults(ScanRun& run)
{
    run.request.bytesScanned = run.context.bytesScanned;
    run.request.resultFlags = run.context.resultFlags;
}

}  // namespace

bool HeapHoldsNoBlock(HANDLE heap, const KeptBlocks* except)
{
    if (!heap || !::HeapLock(heap)) return false;
    PROCESS_HEAP_ENTRY entry = {};
    bool busy = false;
    while (!busy && ::HeapWalk(heap, &entry))
        busy = (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0 &&
               !(except && except->Holds(entry.lpData));
    const bool walked = busy || ::GetLastError() == ERROR_NO_MORE_ITEMS;
    ::HeapUnlock(heap);
    return walked && !busy;
}

void LogObjectPath(ScanContext* c, int level)
{
    ServiceLog& log = Log(c);
    PathTable* t = TableOf(c);
    const char* first = t && t->count > 0 && t->entries[0] ? t->entries[0] : c->path;
    log.Write(MsgId::PathOnly, first);
    for (int i = 1; i <= level; ++i) {
        const char* name = t && static_cast<uint64_t>(i) < t->count ? t->entries[i] : nullptr;
        log.Append(MsgId::PathSeparator);
        if (name) log.Append(MsgId::PathOnly, name);
    }
}

ScanOutcome RunScan(ScanEnvironment& env, ScanRequest& request)
{
    ScanRun run{env, request};
    InitContext(run.context, &env);
    run.context.options = request.options;
    run.context.sink = &request.sink;
    run.context.messageFile = request.messageFile;
    lstrcpynA(run.context.path, request.path ? request.path : "", MAX_PATH);
    if (!StartScan(run)) return ScanOutcome::Fatal;

    ScanEnd end = WaitForScan(run, env.config->ScanTimeout, true);
    if (end == ScanEnd::Finished) {
        env.log->Commit(run.lines);
        EndScan(run, true);
        CopyResults(run);
        return ScanOutcome::Done;
    }
    if (end == ScanEnd::Running) end = StopScan(run);
    if (end == ScanEnd::Running) end = KillScan(run);
    // The scan thread is done with its lines (finished, ended or killed): they go before the
    // runner's own line.
    env.log->Commit(run.lines);
    switch (end) {
        case ScanEnd::Finished:
            env.log->Write(MsgId::TimeoutGraceful);
            EndScan(run, true);
            CopyResults(run);
            return ScanOutcome::Stopped;
        case ScanEnd::Killed:
            env.log->Write(MsgId::TimeoutRaw);
            EndScan(run, false);
            return ScanOutcome::Stopped;
        case ScanEnd::Faulted:
        case ScanEnd::Running: break;
    }
    env.log->Write(MsgId::ScanFault);
    EndScan(run, false);
    return ScanOutcome::Fatal;
}

}  // namespace tavro
