// Engine instances and the container walk used by the engine tests.
#include "EngineHarness.h"

#include <memory>

// The paths come from build-time macros. SampleBase and TestBase append the name directly, so
// those macros must already end in a path separator.
std::string EngineDllPath()
{
    return TAVRO_ENGINE_DLL;
}
std::string SampleBase(const char* name)
{
    return std::string(TAVRO_SAMPLE_BASES) + name;
}
std::string TestBase(const char* name)
{
    return std::string(TAVRO_TEST_BASES) + name;
}

HostedContext::HostedContext(tavro::EngineBlockLedger* ledger)
    : ledger_(ledger ? ledger : &ownLedger_)
{
    // The ledger is set after InitContext, so whatever InitContext fills in cannot replace it.
    tavro::InitContext(context_, nullptr);
    context_.ledger = ledger_;
}

// HeapCreate takes maxHeapBytes as the heap's maximum size, where 0 means growable. The folder is
// copied into tempFolder_ so the c_str pointer handed to the context stays valid for the context's
// whole life.
HostedContext::HostedContext(const ScanHeap& scan)
    : ledger_(&ownLedger_), heap_(HeapCreate(0, 0, scan.maxHeapBytes)), tempFolder_(scan.tempFolder)
{
    tavro::InitContext(context_, nullptr);
    context_.heap = heap_.get();
    context_.ledger = ledger_;
    if (scan.keepBlocks) context_.keptBlocks = &kept_;
    if (!tempFolder_.empty()) context_.tempFolder = tempFolder_.c_str();
}

HostedContext::~HostedContext()
{
    // HostCleanup runs in the destructor body, before the members are destroyed, so heap_ and
    // kept_ still exist while it closes files and deletes temporary files.
    tavro::HostCleanup(&context_);
}

// Without a scan heap, the ledger's count is used. Otherwise a zeroed entry starts HeapWalk at the
// beginning, busy entries are counted, and HeapLock keeps other threads from changing the heap
// during the walk.
long HostedContext::LiveBlocks()
{
    if (!heap_) return long(ledger_->Count());
    long busy = 0;
    PROCESS_HEAP_ENTRY entry = {};
    HeapLock(heap_.get());
    while (HeapWalk(heap_.get(), &entry))
        if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) ++busy;
    HeapUnlock(heap_.get());
    return busy;
}

EngineInstance::EngineInstance(PE_Lib& lib, void* sharedBases, tavro::EngineBlockLedger* ledger,
                               HostTable table)
    : lib_(lib), table_(table), hostedLoad_(ledger)
{
    // If mapping fails, handle_ stays 0 and proc_ stays null, so Ready() is false and the
    // destructor neither shuts the engine down nor unloads it.
    handle_ = lib_.Load(EngineDllPath().c_str(), TAVRO_INIT_EXPORT);
    if (!handle_) return;
    auto init = reinterpret_cast<TavroInitDllFn>(lib_.GetProc(handle_, TAVRO_INIT_EXPORT));
    // The table chosen here must match the context OutsideContext returns for it. proc_ is set
    // only when the init export is found.
    const HostService* services =
        table_ == HostTable::Service ? tavro::HostServiceTable() : TestHostServices();
    if (init) proc_ = init(services, kHostServiceCount, kInitWords, sharedBases);
}

EngineInstance::~EngineInstance()
{
    if (proc_) Call(OutsideContext(), CMD_SHUTDOWN);
    if (handle_) lib_.Unload(handle_);
}

ScanContext* EngineInstance::OutsideContext()
{
    return table_ == HostTable::Service ? hostedLoad_.get() : standInLoad_.AsContext();
}

tvEngineValue EngineInstance::Call(ScanContext* context, int command, tvEngineValue a1,
                                   tvEngineValue a2, tvEngineValue a3, tvEngineValue a4)
{
    // proc_ is called without a check, so callers must make sure Ready() is true first.
    return proc_(context, command, a1, a2, a3, a4);
}

tvEngineValue EngineInstance::LoadBase(const std::string& path)
{
    // The path's c_str is passed as a value, so it is valid only for the length of this call.
    return Call(OutsideContext(), CMD_LOAD_BASE, reinterpret_cast<tvEngineValue>(path.c_str()));
}

tvEngineValue EngineInstance::BasesDone()
{
    return Call(OutsideContext(), CMD_BASES_DONE);
}

void* EngineInstance::LoadSampleBases()
{
    // Both loads must return a positive value. If the main base fails, the daily one is never
    // loaded, BasesDone is not sent, and the result is null.
    if (LoadBase(SampleBase("tvrmain.vdb")) <= 0 || LoadBase(SampleBase("tvrtoday.vdb")) <= 0)
        return nullptr;
    return reinterpret_cast<void*>(BasesDone());
}

void EngineInstance::UnloadBases()
{
    Call(OutsideContext(), CMD_UNLOAD_BASES);
}

namespace {

void Report(EngineInstance& engine, ScanContext* context, tvEngineValue flags,
            const std::string& path, ScanOutcome& outcome)
{
    // Nothing is reported when the result is -1 or none of its three lowest bits is set. Otherwise
    // the engine is asked for the name and category of what it found.
    if (flags == -1 || !(flags & 0x7)) return;
    char name[kVirusNameSize] = {};
    const tvEngineValue category =
        engine.Call(context, CMD_VIRUS_INFO, reinterpret_cast<tvEngineValue>(name));
    outcome.findings.push_back({path, name, int(category)});
}

tvEngineValue Walk(EngineInstance& engine, ScanContext* context, const std::string& path,
                   ScanOutcome& outcome, int level)
{
    tvEngineValue flags = 0;
    char type[kArchiveTypeNameSize] = {};
    const tvEngineValue code =
        engine.Call(context, CMD_ARCHIVE_TYPE, reinterpret_cast<tvEngineValue>(type));
    outcome.containerTypes.push_back(code == -1 ? "?" : type);
    // One item record is reused for every entry of this container. It is copied into
    // outcome.records each time.
    auto item = std::make_unique<EngineItem>();
    tvEngineValue last = engine.Call(context, CMD_ARCHIVE_OPEN, 1);
    if (last == -1) flags = -1;
    // The walk stops at the end bit, at a stop request, or at depth 100. ScanFile starts the top
    // container at level 1.
    while (last != -1 && !(last & RESULT_END) && !TavroStopRequested(context) && level < 100) {
        const tvEngineValue n =
            engine.Call(context, CMD_ARCHIVE_NEXT, reinterpret_cast<tvEngineValue>(item.get()), 0);
        if (n == -1) break;
        flags |= n;
        last = n;
        if (n & RESULT_END) break;
        const std::string itemPath = path.empty() ? item->name : path + "\\" + item->name;
        outcome.items.push_back(itemPath);
        outcome.records.push_back(*item);
        if (n != 0) break;  // item status (password, damage): reported, walk ends
        const tvEngineValue s = engine.Call(context, CMD_ARCHIVE_SCAN_ITEM,
                                            reinterpret_cast<tvEngineValue>(item.get()), 0);
        if (s == -1) break;
        // Error bits from scanning an item are added to the flags and end this container's walk.
        if (s &
            (RESULT_CONTAINER_ERROR | RESULT_BAD_HEADER | RESULT_WRITE_ERROR | RESULT_READ_ERROR)) {
            flags |= s;
            break;
        }
        if (s & RESULT_CONTAINER) {
            // A nested container is walked with the item's path as the prefix. If that walk
            // returns -1, only the outer loop ends; the outer flags are not set to -1.
            const tvEngineValue nested = Walk(engine, context, itemPath, outcome, level + 1);
            if (nested == -1) break;
            flags |= nested;
            continue;
        }
        Report(engine, context, s, itemPath, outcome);
        flags |= s;
    }
    // Close is sent on every way out of the loop, with the same item record.
    engine.Call(context, CMD_ARCHIVE_CLOSE, reinterpret_cast<tvEngineValue>(item.get()));
    // The end bit is removed from the combined flags, so a container whose last result was only
    // the end bit reports 0, while -1 passes through unchanged.
    return flags == -1 ? -1 : (flags & ~tvEngineValue(RESULT_END));
}

}  // namespace

ScanOutcome ScanFile(EngineInstance& engine, ScanContext* context, const std::string& path)
{
    ScanOutcome outcome;
    const tvEngineValue r =
        engine.Call(context, CMD_SCAN_FILE, 0, 0, reinterpret_cast<tvEngineValue>(path.c_str()), 0);
    // For a container, the walk's combined flags replace r entirely in outcome.flags. Top-level
    // items start with an empty path, so they have no prefix.
    if (r != -1 && (r & RESULT_CONTAINER)) {
        outcome.flags = Walk(engine, context, std::string(), outcome, 1);
    } else {
        // For a file that is not a container, the scan result itself is reported with an empty
        // item path and stored as the flags.
        Report(engine, context, r, std::string(), outcome);
        outcome.flags = r;
    }
    return outcome;
}
