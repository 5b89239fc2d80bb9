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
constexpr DWORD kGraceMs = 5000;    // a stopped scan's time to end by itself
constexpr DWORD kKillPollMs = 100;  // between attempts to kill a scan thread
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

// Reports an object on the current log line (started by the caller when scan info is on).
uint32_t Report(ScanContext* c, uint32_t f)
{
    const bool info = ScanInfo(c);
    ServiceLog& log = Log(c);
    if (f & kResultFinding) {
        char name[kVirusNameSize] = {};
        int category =
            static_cast<int>(Engine(c, CMD_VIRUS_INFO, reinterpret_cast<tvEngineValue>(name)));
        name[kVirusNameSize - 1] = '\0';
        c->lastCategory = category;
        if (const CategoryRule* rule = RuleOfCategory(category)) {
            if (info) log.Append(MsgId::FindingFmt, Msg(rule->text), name);
            if (!CategoryEnabled(c->options, category)) {
                if (info) log.Append(MsgId::IgnoredFmt, Msg(MsgId::Ignored));
                f &= ~static_cast<uint32_t>(RESULT_INFECTED);
            } else {
                ToSink(c, *rule, name);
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

// Reports an object on a line of its own.
uint32_t ReportLine(ScanContext* c, int level, uint32_t f)
{
    ServiceLog& log = Log(c);
    log.Lock();
    if (ScanInfo(c)) LogObjectPath(c, level);
    f = Report(c, f);
    log.Unlock();
    return f;
}

bool IsAlwaysUnpacked(tvEngineValue type)
{
    for (tvEngineValue t : kAlwaysUnpackedTypes)
        if (t == type) return true;
    return false;
}

uint32_t ContainerWalk(ScanContext* c)
{
    const ServiceConfig& cfg = Cfg(c);
    uint32_t flags = 0;
    c->level += 1;
    const int level = c->level;
    UniqueHeapBlock itemBlock(c->heap, ::HeapAlloc(c->heap, HEAP_ZERO_MEMORY, sizeof(EngineItem)));
    auto* item = static_cast<EngineItem*>(itemBlock.get());
    bool stored = false;

    if (!c->stopFlag) {
        bool skipped = false, tooDeep = false;
        if (static_cast<uint32_t>(level) > cfg.MaxArchiveLevel) {
            flags |= RESULT_TOO_DEEP;
            skipped = tooDeep = true;
        }
        char typeName[kArchiveTypeNameSize + 1] = {};
        tvEngineValue t = Engine(c, CMD_ARCHIVE_TYPE, reinterpret_cast<tvEngineValue>(typeName));
        typeName[kArchiveTypeNameSize] = '\0';
        if (t == kEngineFailed) {
            skipped = true;
            flags = kResultEngineFailed;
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
            if (skipped) log.Append(Msg(tooDeep ? MsgId::TooBigArchiveLevel : MsgId::Skipped));
            log.Append(MsgId::LineFeed);
            log.Unlock();
        }
        tvEngineValue unpack = 0;
        if (!skipped && (IsAlwaysUnpacked(t) || (c->options & OPTION_UNPACK_ARCHIVES))) unpack = 1;
        tvEngineValue f = Engine(c, CMD_ARCHIVE_OPEN, unpack);
        if (f == kEngineFailed) {
            flags = kResultEngineFailed;
        } else if (!c->stopFlag && item && !skipped) {
            uint32_t last = Flags(f);
            while (last != kResultEngineFailed && !(last & RESULT_END) && !c->stopFlag) {
                tvEngineValue n =
                    Engine(c, CMD_ARCHIVE_NEXT, reinterpret_cast<tvEngineValue>(item), 0);
                if (n == kEngineFailed) break;
                last = Flags(n);
                flags |= last;
                if (last & RESULT_END) break;
                item->name[kItemNameSize - 1] = '\0';
                if (!StoreName(c, level, item->name)) break;
                stored = true;
                if (last != 0) {
                    ReportLine(c, level, last);
                    break;
                }
                if (item->unpackedSize > cfg.MaxFileSizeToExtract) {
                    flags |= RESULT_TOO_LARGE;
                    ObjectLine(c, level, MsgId::FileTooLarge);
                    continue;
                }
                uint32_t ratio = cfg.MaxCompressionRatio;
                if (ratio != 0 && item->unpackedSize > item->packedSize &&
                    item->unpackedSize > static_cast<uint32_t>(ratio * item->packedSize)) {
                    flags |= RESULT_TOO_COMPRESSED;
                    ObjectLine(c, level, MsgId::TooBigRatio);
                    continue;
                }
                c->bytesScanned += item->unpackedSize;
                tvEngineValue s =
                    Engine(c, CMD_ARCHIVE_SCAN_ITEM, reinterpret_cast<tvEngineValue>(item),
                           c->options & OPTION_HEURISTIC);
                if (s == kEngineFailed) break;
                uint32_t sf = Flags(s);
                last = sf;
                if (sf & kResultEndsWalk) {
                    flags |= sf;
                    break;
                }
                if (sf == 0) {
                    ObjectLine(c, level, MsgId::ItemOk);
                } else if (sf & RESULT_CONTAINER) {
                    uint32_t sub = ContainerWalk(c);
                    if (sub == kResultEngineFailed) break;
                    flags |= sub;
                    last = 0;
                } else {
                    if (sf & kResultNotCurable) sf |= RESULT_INCURABLE;
                    flags |= ReportLine(c, level, sf);
                }
            }
        }
    }
    if (stored) FreeName(c, level);
    Engine(c, CMD_ARCHIVE_CLOSE, reinterpret_cast<tvEngineValue>(item));
    itemBlock.reset();
    c->level -= 1;
    return flags == kResultEngineFailed ? flags : (flags & ~static_cast<uint32_t>(RESULT_END));
}

uint32_t FileScan(ScanContext* c)
{
    const ServiceConfig& cfg = Cfg(c);
    ServiceLog& log = Log(c);
    uint32_t result = 0;
    PathTable table = {nullptr, static_cast<uint64_t>(cfg.MaxArchiveLevel) + 1};
    UniqueHeapBlock entries;
    if (table.count <= kMaxPathTableEntries) {
        entries =
            UniqueHeapBlock(c->heap, ::HeapAlloc(c->heap, HEAP_ZERO_MEMORY,
                                                 static_cast<size_t>(table.count) * sizeof(char*)));
        table.entries = static_cast<char**>(entries.get());
    }
    if (!table.entries) table.count = 0;
    DWORD tls = c->env->pool->TlsIndex();
    if (tls != TLS_OUT_OF_INDEXES) ::TlsSetValue(tls, &table);

    do {
        c->level = kMessageLevel;
        StoreName(c, kMessageLevel, c->path);
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (::GetFileAttributesExA(c->path, GetFileExInfoStandard, &data))
            c->bytesScanned += data.nFileSizeLow;
        tvEngineValue r =
            Engine(c, CMD_SCAN_FILE, (c->options & OPTION_CURE) ? 1 : 0,
                   c->options & OPTION_HEURISTIC, reinterpret_cast<tvEngineValue>(c->path), 0);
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
        result |= res;
    } while (!c->stopFlag && result != kResultEngineFailed && (result & RESULT_CURED) &&
             !(result & kResultObjectChanged));

    if (tls != TLS_OUT_OF_INDEXES) ::TlsSetValue(tls, nullptr);
    entries.reset();
    return result;
}

// One scan on the slot's thread.
void ScanJob(void* p)
{
    auto* c = static_cast<ScanContext*>(p);
    {
        ScanFaultGuard guard(c);
        c->resultFlags = FileScan(c);
    }
    // Done before the instance is given back: the runner never kills a thread that has
    // reached this point. Once the instance is back, the next owner may hand this thread
    // its next scan; the finished event is the last use of this scan's context.
    EnginePool* pool = c->env->pool;
    EngineSlot* slot = c->slot;
    HANDLE finished = c->finished;
    ::InterlockedExchange(&c->status, SCAN_DONE);
    pool->Release(slot);
    ::SetEvent(finished);
}

}  // namespace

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
    ScanContext context;
    InitContext(context, &env);
    context.options = request.options;
    context.sink = &request.sink;
    lstrcpynA(context.path, request.path ? request.path : "", MAX_PATH);

    EngineSlot* slot = env.pool->Acquire(request.stopEvent, &context);
    if (!slot) {
        HostCleanup(&context);
        return ScanOutcome::Fatal;
    }
    context.slot = slot;
    HostCleanup(&context);  // whatever a load left open lives outside the scan heap
    UniqueHeap heap(::HeapCreate(0, kScanHeapInitialSize, 0));
    if (!heap) {
        env.pool->Release(slot);
        return ScanOutcome::Fatal;
    }
    context.heap = heap.get();
    if (request.sink.mode == SINK_SINGLE) request.sink.lastCategory = 0;

    // The slot's own thread runs the scan; it is made on the slot's first scan.
    UniqueHandle finished(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (!slot->scanThread) slot->scanThread.reset(new (std::nothrow) SlotThread);
    if (!finished || !slot->scanThread || !slot->scanThread->Start()) {
        context.heap = nullptr;
        env.pool->Release(slot);
        return ScanOutcome::Fatal;
    }
    context.finished = finished.get();
    HANDLE thread = slot->scanThread->Handle();
    slot->scanThread->Post(ScanJob, &context);

    // A killed or faulted scan: its thread is gone, what it left is cleaned up, and its
    // engine instance is thrown away with the thread, never called again.
    auto discardInstance = [&](MsgId message) {
        ::WaitForSingleObject(thread, INFINITE);
        env.log->Write(message);
        HostCleanup(&context);
        context.heap = nullptr;
        heap.reset();
        slot->broken = true;
        env.pool->Remove(slot);
    };

    // Ends when the scan finished, its thread ended (a fault), or the service stops.
    HANDLE waits[3] = {finished.get(), thread, request.stopEvent};
    DWORD count = request.stopEvent ? 3 : 2;
    DWORD r = ::WaitForMultipleObjects(count, waits, FALSE, env.config->ScanTimeout);
    if (r == WAIT_OBJECT_0 && context.status == SCAN_DONE) {
        HostCleanup(&context);
        context.heap = nullptr;
        heap.reset();
        request.bytesScanned = context.bytesScanned;
        request.resultFlags = context.resultFlags;
        return ScanOutcome::Done;
    }
    if (context.status == SCAN_RUNNING) {
        ::InterlockedExchange(&context.stopFlag, 1);
        ::WaitForMultipleObjects(2, waits, FALSE, kGraceMs);
    }
    if (context.status == SCAN_RUNNING) {
        // Kill under the log lock, so that the thread never dies holding it. The thread is
        // suspended while its state is checked, so that one that has just finished is kept.
        env.log->Lock();
        bool killed = false;
        while (::WaitForSingleObject(thread, 0) == WAIT_TIMEOUT) {
            ::SuspendThread(thread);
            if (context.status != SCAN_RUNNING) {
                ::ResumeThread(thread);
                break;
            }
            ::TerminateThread(thread, 1);
            killed = true;
            ::Sleep(kKillPollMs);
        }
        env.log->Unlock();
        if (killed || context.status == SCAN_RUNNING) {
            discardInstance(MsgId::TimeoutRaw);
            return ScanOutcome::Stopped;
        }
    }
    if (context.status == SCAN_DONE) {
        ::WaitForSingleObject(finished.get(), INFINITE);
        env.log->Write(MsgId::TimeoutGraceful);
        HostCleanup(&context);
        context.heap = nullptr;
        heap.reset();
        request.bytesScanned = context.bytesScanned;
        request.resultFlags = context.resultFlags;
        return ScanOutcome::Stopped;
    }
    // The engine faulted: the guard ends the thread without giving the instance back.
    discardInstance(MsgId::ScanFault);
    return ScanOutcome::Fatal;
}

}  // namespace tavro
