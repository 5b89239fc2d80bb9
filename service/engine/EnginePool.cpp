// The engine pool: acquiring and releasing instances, loading them and the virus bases,
// idle unloading, the update-flag watch and whole-pool reloads.
#include "EnginePool.h"

#include "PE_Lib.h"

#include <cstring>
#include <string>
#include <vector>

namespace tavro {
namespace {

// Acquire stores this value in a slot it hands out. Release replaces it with the tick of the
// release, which the idle thread measures from.
constexpr DWORD kHandedOut = static_cast<DWORD>(-1);  // last-release tick of a slot in use
constexpr char kEngineFileName[] = "tavro32.dll";
constexpr char kBaseFileMask[] = "*.vdb";
constexpr DWORD kFailedWaitPauseMs = 10;  // before a failed wait is tried again

// Seconds from 1601-01-01 (file times) to 1970-01-01 (base times), and file-time ticks a
// second.
constexpr ULONGLONG kUnixEpochInFileTimeSeconds = 11644473600ULL;
// File times count 100-nanosecond ticks, so there are 10^7 of them in a second.
constexpr ULONGLONG kFileTimeTicksPerSecond = 10000000ULL;

struct BaseEntry {
    std::string path;
    BaseHeader header;
};

// The wait list of the pool: its first event ends the wait (stop), the list-changed event
// follows, then the free event of each slot of one generation in list order.
struct WaitList {
    // The index layout follows the constructor: 0 is the end event, 1 is list-changed, and slots
    // start at 2.
    enum : DWORD { kEnd = 0, kListChanged = 1, kFirstSlot = 2 };
    HANDLE handles[kMaxEngineSlots + kFirstSlot];
    EngineSlot* slots[kMaxEngineSlots + kFirstSlot] = {};
    DWORD count = 0;

    // Slots of `of` only, or of every generation when it is null.
    WaitList(HANDLE end, HANDLE listChanged, EngineSlot* first, const EngineGeneration* of)
    {
        handles[kEnd] = end;
        handles[kListChanged] = listChanged;
        count = kFirstSlot;
        // Slots beyond the arrays' capacity are left out of the wait.
        for (EngineSlot* s = first; s && count < kMaxEngineSlots + kFirstSlot; s = s->next) {
            if (of && s->generation != of) continue;
            slots[count] = s;
            handles[count++] = s->freeEvent.get();
        }
    }
    // With bWaitAll FALSE, the lowest signalled index is reported, so stop wins over a list change
    // and a list change wins over a free slot. Free events auto-reset, so a wait that names a slot
    // has also taken that slot's signal.
    DWORD Wait(DWORD ms) const { return ::WaitForMultipleObjects(count, handles, FALSE, ms); }
    // The slot whose free event a wait result names, or null for any other result.
    EngineSlot* SlotOf(DWORD result) const
    {
        // Result WAIT_OBJECT_0 + i maps to slots[i]. Timeouts, failures, abandoned results and the
        // first two indices give null.
        return result >= WAIT_OBJECT_0 + kFirstSlot && result < WAIT_OBJECT_0 + count
                   ? slots[result - WAIT_OBJECT_0]
                   : nullptr;
    }
};

// The newest base time as "YYYY/MM/DD HH:MM" UTC, or "unknown".
std::string BaseTimeText(long long seconds)
{
    if (seconds < 0) return "unknown";
    // For example, 0 seconds prints as "1970/01/01 00:00".
    const FILETIME ft = FileTimeOfBaseTime(static_cast<uint64_t>(seconds));
    SYSTEMTIME st = {};
    ::FileTimeToSystemTime(&ft, &st);
    char text[32];
    snprintf(text, sizeof text, "%04u/%02u/%02u %02u:%02u", unsigned(st.wYear), unsigned(st.wMonth),
             unsigned(st.wDay), unsigned(st.wHour), unsigned(st.wMinute));
    return text;
}

MsgId TextOf(LoadOutcome outcome)
{
    switch (outcome) {
        case LoadOutcome::EngineNotStarted: return MsgId::ReloadEngineNotStarted;
        case LoadOutcome::InterfaceMismatch: return MsgId::ReloadInterfaceMismatch;
        case LoadOutcome::NoMainBase: return MsgId::ReloadNoMainBase;
        case LoadOutcome::EveryBaseRefused: return MsgId::ReloadEveryBaseRefused;
        case LoadOutcome::Loaded: break;
    }
    // Loaded is no failure; it falls through to the first failure text.
    return MsgId::ReloadEngineNotStarted;
}

}  // namespace

FILETIME FileTimeOfBaseTime(uint64_t seconds)
{
    ULARGE_INTEGER t;
    // For example, 0 seconds gives (0 + 11644473600) × 10^7 = 116444736000000000 ticks.
    t.QuadPart =
        (static_cast<ULONGLONG>(seconds) + kUnixEpochInFileTimeSeconds) * kFileTimeTicksPerSecond;
    return FILETIME{t.LowPart, t.HighPart};
}

// Clears only what the bases and the engine reported. The instance count, the ledger and
// cannotGrow are left as they are.
void EngineGeneration::Forget()
{
    sharedBases = nullptr;
    engineVersion = kUnknown;
    totalRecords = kUnknown;
    newestBase = kUnknown;
    mainBaseSeen = false;
}

EnginePool::EnginePool(ServiceConfig& config, ServiceLog& log, const EngineHost& host,
                       DWORD idlePeriodMs)
    : config_(config), log_(log), host_(host), idlePeriod_(idlePeriodMs)
{}

EnginePool::~EnginePool()
{
    Shutdown();
}

bool EnginePool::ReadFlagTime(FILETIME* out) const
{
    // Sharing read, write and delete keeps the open from failing while another process holds the
    // file. The result is false when the file is absent or its time cannot be read.
    UniqueHandle f(::CreateFileA(config_.UpdateFlagFile, GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
    return f && ::GetFileTime(f.get(), nullptr, nullptr, out);
}

DWORD EnginePool::SlotLimit() const
{
    // MaxLoadEngines is capped at kMaxEngineSlots, the capacity of the wait arrays.
    return config_.MaxLoadEngines < kMaxEngineSlots ? config_.MaxLoadEngines : kMaxEngineSlots;
}

DWORD EnginePool::PreloadTarget() const
{
    // The smaller of the two settings. With the defaults of 32 and 1, one instance is preloaded.
    return config_.MaxLoadEngines < config_.PreloadEngines ? config_.MaxLoadEngines
                                                           : config_.PreloadEngines;
}

// The paths are copied now, so a generation keeps its folders when the configuration changes
// later. "%s" truncates to the buffer and always terminates. Numbers rise by one for each
// generation made.
std::unique_ptr<EngineGeneration> EnginePool::NewGeneration()
{
    auto g = std::make_unique<EngineGeneration>();
    g->number = ++lastGeneration_;
    snprintf(g->enginePath, sizeof g->enginePath, "%s", config_.EnginePath);
    snprintf(g->basesPath, sizeof g->basesPath, "%s", config_.BasesPath);
    return g;
}

bool EnginePool::Initialise(bool preload)
{
    if (initialised_) return true;
    ::InterlockedExchange(&stopping_, 0);
    tls_ = ::TlsAlloc();
    // stop_ is manual-reset, so once it is set, both threads and every waiter see it.
    // neverSignalled_ is never set; it fills the end slot of waits that nothing should cut short.
    // retired_ starts signalled, so the first reload does not wait.
    stop_.reset(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    listChanged_.reset(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    listChangedSignalled_ = false;
    neverSignalled_.reset(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    retired_.reset(::CreateEventA(nullptr, TRUE, TRUE, nullptr));
    if (tls_ == TLS_OUT_OF_INDEXES || !stop_ || !listChanged_ || !neverSignalled_ || !retired_) {
        // Shutdown copes with a partly made pool, so each failure goes through it.
        Shutdown();
        return false;
    }
    images_ = std::make_unique<PE_Lib>();
    {
        ScopedLock<CriticalSection> list(listLock_);
        current_ = NewGeneration();
        preloadOwed_ = 0;
    }
    // The flag time is read before the update thread starts, so a flag file that already exists
    // does not cause a reload at the first period.
    flagKnown_ = ReadFlagTime(&flagTime_);
    // Set before the threads and the preload, because Acquire hands out nothing while it is false.
    initialised_ = true;
    idleThread_.reset(::CreateThread(nullptr, 0, &EnginePool::IdleThread, this, 0, nullptr));
    updateThread_.reset(::CreateThread(nullptr, 0, &EnginePool::UpdateThread, this, 0, nullptr));
    if (!idleThread_ || !updateThread_) {
        Shutdown();
        return false;
    }
    if (preload && !Preload(true)) {
        Shutdown();
        return false;
    }
    if (preload) LogGenerationInUse();
    return true;
}

void EnginePool::LogGenerationInUse()
{
    ScopedLock<CriticalSection> list(listLock_);
    const EngineGeneration& now = *current_;
    const unsigned v = static_cast<unsigned>(now.engineVersion);
    log_.Write(MsgId::GenerationInUse, now.number, v / kEngineVersionScale, v % kEngineVersionScale,
               now.totalRecords, BaseTimeText(now.newestBase).c_str());
}

EngineSlot* EnginePool::Acquire(HANDLE stopEvent, ScanContext* context)
{
    EngineSlot* taken = nullptr;
    if (initialised_) {
        // acquireLock_ lets one acquirer at a time decide whether to load a new instance.
        // listLock_ is taken by hand because it is let go around the blocking wait below.
        ScopedLock<CriticalSection> acquire(acquireLock_);
        listLock_.lock();
        bool done = false;
        while (!done) {
            if (stopping_) break;  // shutting down
            EngineGeneration* gen = current_.get();
            // The scan's blocks are recorded against the generation in use. This is redone on each
            // round, since a reload may change the generation while the loop waits.
            if (context) host_.useLedger(context, &gen->ledger);
            // Cleared before the list is built, so a change made after the build wakes the wait.
            ClearListChanged();
            const WaitList waits(stopEvent ? stopEvent : neverSignalled_.get(), listChanged_.get(),
                                 slots_, gen);
            // A poll: a free slot of the current generation is taken at once. The auto-reset event
            // makes the wait itself claim the slot.
            DWORD r = waits.Wait(0);
            if (EngineSlot* free = waits.SlotOf(r)) {
                taken = free;
                break;
            }
            if (r != WAIT_TIMEOUT) break;  // stop, list changed meanwhile, or a failed wait
            // A generation marked cannotGrow still tries to load when it has no instance at all,
            // since nothing else could serve the scan.
            const bool mayGrow = !gen->cannotGrow || waits.count == WaitList::kFirstSlot;
            if (mayGrow && static_cast<DWORD>(slotCount_) < SlotLimit()) {
                std::unique_ptr<EngineSlot> slot(new (std::nothrow) EngineSlot);
                if (!slot) break;
                slot->freeEvent.reset(::CreateEventA(nullptr, FALSE, FALSE, nullptr));
                if (!slot->freeEvent) break;
                LoadOutcome loaded;
                if (context) {
                    loaded = Load(slot.get(), context, gen);
                } else {
                    OutsideScanContext own(host_, config_.TempFolder, &gen->ledger);
                    loaded = Load(slot.get(), own.get(), gen);
                }
                if (loaded != LoadOutcome::Loaded) {
                    // Instances of the generation are in use: the scan waits for one of them.
                    if (waits.count == WaitList::kFirstSlot) break;
                    // Later acquirers now wait for an existing instance instead of loading again.
                    // Unload clears the mark when the generation's last instance goes.
                    gen->cannotGrow = true;
                    continue;
                }
                // A place owed after a reload is filled by this slot. The idle thread then keeps
                // it loaded.
                if (preloadOwed_ > 0) {
                    slot->preloaded = true;
                    --preloadOwed_;
                }
                // The new slot's free event stays unsignalled because the slot goes straight to
                // this caller.
                slot->next = slots_;
                slots_ = slot.release();
                ++slotCount_;
                taken = slots_;
                break;
            }
            if (slotCount_ == 0) break;  // nothing could ever be given back
            listLock_.unlock();
            // Wakes for stop, a list change, or a free slot of this generation.
            r = waits.Wait(INFINITE);
            listLock_.lock();
            if (r == WAIT_OBJECT_0 + WaitList::kEnd) break;
            if (EngineSlot* free = waits.SlotOf(r)) {
                // A reload may have retired the generation while the lock was let go. The consumed
                // signal is then given back, so the slot stays free for its removal.
                if (free->generation == current_.get()) {
                    taken = free;
                    done = true;
                } else {
                    ::SetEvent(free->freeEvent.get());  // retired meanwhile: not ours to take
                }
            }
            // list changed or failed wait: rebuild
        }
        if (taken) taken->lastRelease = kHandedOut;
        listLock_.unlock();
    }
    // Every null result is logged, including those during shutdown.
    if (!taken) log_.Write(MsgId::CannotLoadEngineFrom, config_.EnginePath, config_.BasesPath);
    return taken;
}

void EnginePool::Release(EngineSlot* slot)
{
    if (!slot) return;
    ScopedLock<CriticalSection> list(listLock_);
    if (slot->generation != current_.get()) {
        RemoveLocked(slot);  // its generation retires: it goes as its scan ends
        return;
    }
    // The tick comes first, so the idle thread never sees a free slot still marked as handed out.
    // The auto-reset event wakes one waiter.
    slot->lastRelease = ::GetTickCount();
    ::SetEvent(slot->freeEvent.get());
}

void EnginePool::SignalListChanged()
{
    ::SetEvent(listChanged_.get());
    // Waiters reset the event only when this is true. Both the flag and the event change under
    // listLock_.
    listChangedSignalled_ = true;
}

bool EnginePool::RemoveLocked(EngineSlot* slot)
{
    // Signalled first, so each waiter drops its wait list, which holds this slot's free event, and
    // builds a new one.
    SignalListChanged();
    for (EngineSlot** link = &slots_; *link; link = &(*link)->next) {
        if (*link == slot) {
            *link = slot->next;
            --slotCount_;
            break;
        }
    }
    EngineGeneration* gen = slot->generation;
    Unload(slot);
    delete slot;  // its free event and scan thread with it
    // True when this removal ends the retiring generation. Setting retired_ lets the next reload
    // go ahead.
    if (gen && gen == retiring_.get() && gen->instances == 0) {
        log_.Write(MsgId::GenerationRetired, gen->number);
        retiring_.reset();
        ::SetEvent(retired_.get());
        return true;
    }
    return false;
}

void EnginePool::Remove(EngineSlot* slot)
{
    if (!slot) return;
    bool preloadAgain;
    {
        ScopedLock<CriticalSection> list(listLock_);
        // Only a preloaded slot of the generation in use is replaced. It is loaded outside the
        // list lock, because Preload goes through Acquire.
        preloadAgain = slot->preloaded && slot->generation == current_.get();
        RemoveLocked(slot);
    }
    if (preloadAgain && initialised_) Preload(false);
}

bool EnginePool::Preload(bool all)
{
    DWORD n = PreloadTarget();
    if (n == 0) return true;
    // A replacement after a removal loads one instance.
    if (!all) n = 1;
    std::vector<EngineSlot*> got;
    for (DWORD i = 0; i < n && i < static_cast<DWORD>(kMaxEngineSlots); ++i) {
        // Each slot is held until the loop ends, so every Acquire has to load a new instance
        // instead of taking back the last one. neverSignalled_ keeps a scan's stop from cutting
        // the preload short; a shutdown still ends it through stopping_.
        EngineSlot* s = Acquire(neverSignalled_.get());
        if (!s) break;
        s->preloaded = true;
        got.push_back(s);
    }
    for (EngineSlot* s : got) Release(s);
    // True when at least one instance is loaded, even if fewer than the target.
    return !got.empty();
}

LoadOutcome EnginePool::Load(EngineSlot* slot, ScanContext* context, EngineGeneration* gen)
{
    log_.Write(MsgId::LoadingEngine);
    char path[2 * MAX_PATH];
    snprintf(path, sizeof path, "%s%s", gen->enginePath, kEngineFileName);
    // The path is cut to MAX_PATH characters.
    path[MAX_PATH] = '\0';
    slot->generation = gen;
    // The instance is counted before anything loads. The Unload on each failure path takes the
    // count back off.
    ++gen->instances;

    slot->image = images_->Load(path, TAVRO_INIT_EXPORT);
    // Blocks allocated while the engine starts are recorded under this image, so Unload can free
    // what it leaves.
    gen->ledger.SetOwner(slot->image);
    auto init =
        slot->image
            ? reinterpret_cast<TavroInitDllFn>(images_->GetProc(slot->image, TAVRO_INIT_EXPORT))
            : nullptr;
    slot->proc =
        init ? init(host_.services, kHostServiceCount, kInitWords, gen->sharedBases) : nullptr;
    if (!slot->proc) {
        log_.Write(MsgId::CannotInitEngine);
        Unload(slot);
        return LoadOutcome::EngineNotStarted;
    }
    tvEngineValue iv = slot->proc(context, CMD_INTERFACE_VERSION, 0, 0, 0, 0);
    if (InterfaceVersionOf(iv) != kEngineInterfaceVersion) {
        log_.Write(MsgId::EngineVersionMismatch);
        Unload(slot);
        return LoadOutcome::InterfaceMismatch;
    }
    // Only the first instance reads the bases. Their blocks are recorded under the generation, so
    // they outlive this instance.
    if (gen->instances == 1) {
        gen->ledger.SetOwner(EngineBlockLedger::kGeneration);
        const LoadOutcome bases = LoadBases(slot->proc, context, gen);
        if (bases != LoadOutcome::Loaded) {
            // LoadBases leaves mainBaseSeen true only when every base was refused.
            log_.Write(gen->mainBaseSeen ? MsgId::CannotLoadBases : MsgId::CannotLoadMainBase);
            Unload(slot);
            return bases;
        }
        gen->engineVersion = static_cast<long>(slot->proc(context, CMD_ENGINE_VERSION, 0, 0, 0, 0));
    }
    unsigned v = static_cast<unsigned>(gen->engineVersion);
    // For example, a version answer of 1234 logs as 12 and 34.
    log_.Write(MsgId::EngineLoaded, v / kEngineVersionScale, v % kEngineVersionScale,
               static_cast<unsigned>(slot->image));
    return LoadOutcome::Loaded;
}

LoadOutcome EnginePool::LoadBases(EngineProc proc, ScanContext* context, EngineGeneration* gen)
{
    log_.Write(MsgId::LoadingBases);
    // Starting at 0 lets the maximum below take any creation time. It stays 0 when no header is
    // read.
    gen->newestBase = 0;
    gen->mainBaseSeen = false;

    std::vector<BaseEntry> list;
    char mask[2 * MAX_PATH];
    snprintf(mask, sizeof mask, "%s%s", gen->basesPath, kBaseFileMask);
    WIN32_FIND_DATAA fd;
    UniqueFindHandle find(::FindFirstFileA(mask, &fd));
    if (find) {
        do {
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            BaseEntry e;
            e.path = std::string(gen->basesPath) + fd.cFileName;
            if (e.path.size() >= MAX_PATH) continue;
            unsigned char head[kBaseHeaderScanBytes];
            DWORD got = 0;
            UniqueHandle f(::CreateFileA(e.path.c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                         0, nullptr));
            // Unreadable files are skipped without a log line. got may be under 512, and only the
            // bytes read are searched.
            if (!f || !::ReadFile(f.get(), head, sizeof head, &got, nullptr)) continue;
            if (!ParseBaseHeader(head, got, &e.header)) continue;
            if (static_cast<long long>(e.header.created) > gen->newestBase)
                gen->newestBase = e.header.created;
            if (IsMainBase(e.header)) gen->mainBaseSeen = true;
            // An insertion sort: the walk passes every entry the new one does not go before, so
            // the list stays largest first.
            auto at = list.begin();
            while (at != list.end() && !BaseGoesBefore(e.header, at->header)) ++at;
            list.insert(at, std::move(e));
        } while (::FindNextFileA(find.get(), &fd));
    }
    log_.Write(MsgId::TotalBases, static_cast<int>(list.size()), gen->basesPath);

    uint32_t total = 0;
    int loaded = 0;
    bool mainLoaded = false;  // a main base is seen in a header and loads too
    for (const BaseEntry& e : list) {
        tvEngineValue r =
            proc(context, CMD_LOAD_BASE, reinterpret_cast<tvEngineValue>(e.path.c_str()), 0, 0, 0);
        if (r == LOAD_BASE_SKIPPED) {
            log_.Write(MsgId::BaseSkippedLine, e.path.c_str(), Msg(MsgId::BaseSkipped));
        } else if (r < 0) {  // LOAD_BASE_FAILED, or any other answer that is no count
            log_.Write(MsgId::BaseFailedLine, e.path.c_str(), Msg(MsgId::BaseFailed));
        } else {
            ++loaded;
            if (IsMainBase(e.header)) mainLoaded = true;
            total += static_cast<uint32_t>(r);
            const char* name = strrchr(e.path.c_str(), '\\');
            name = name ? name + 1 : e.path.c_str();
            const FILETIME ft = FileTimeOfBaseTime(e.header.created);
            SYSTEMTIME st = {};
            ::FileTimeToSystemTime(&ft, &st);
            log_.Write(MsgId::BaseLoadedLine, name, unsigned(e.header.key1), BaseNumber(e.header),
                       unsigned(st.wYear), unsigned(st.wMonth), unsigned(st.wDay),
                       unsigned(st.wHour), unsigned(st.wMinute), unsigned(e.header.records),
                       Msg(MsgId::VirusRecords));
        }
    }
    // Without its main base a generation would scan with a part of its records only: a main
    // base whose header is intact but whose records the engine refuses fails it.
    if (loaded > 0 && mainLoaded) {
        // The handle from CMD_BASES_DONE is what later instances of the generation get from
        // TAVRO_InitDll.
        gen->sharedBases = reinterpret_cast<void*>(proc(context, CMD_BASES_DONE, 0, 0, 0, 0));
        gen->totalRecords = static_cast<long>(total);
        log_.Write(MsgId::BasesLoadedLine, Msg(MsgId::BasesLoaded), unsigned(total));
        return LoadOutcome::Loaded;
    }
    // A main header with nothing loaded is EveryBaseRefused. A missing main header, or a main base
    // refused while others loaded, is NoMainBase. For example, two other bases loading without the
    // main one gives NoMainBase, and mainBaseSeen becomes false.
    const bool everyBaseRefused = gen->mainBaseSeen && loaded == 0;
    gen->totalRecords = EngineGeneration::kUnknown;
    gen->newestBase = EngineGeneration::kUnknown;
    gen->mainBaseSeen = everyBaseRefused;  // "Cannot load virus bases" rather than the main one
    return everyBaseRefused ? LoadOutcome::EveryBaseRefused : LoadOutcome::NoMainBase;
}

void EnginePool::Unload(EngineSlot* slot)
{
    EngineGeneration* gen = slot->generation;
    if (!gen) return;
    // Decremented even when no image was mapped, which balances Load's count on every failure
    // path.
    --gen->instances;
    if (slot->image) {
        log_.Write(MsgId::UnloadingEngine, static_cast<unsigned>(slot->image));
        // A killed or faulted instance is not entered again: its state may point into the
        // destroyed scan heap. Its image is unmapped and what it held in the process heap is
        // freed below; bases it shared stay with the others, or go with the last instance.
        if (slot->proc && !slot->broken) {
            // A context of its own, so files and temporary files left during shutdown are cleaned
            // up with it.
            OutsideScanContext own(host_, config_.TempFolder, &gen->ledger);
            // The last instance unloads the shared bases with the generation as owner, so blocks
            // freed there are taken off the generation's entries.
            if (gen->instances == 0 && gen->sharedBases) {
                log_.Write(MsgId::UnloadBases);
                gen->ledger.SetOwner(EngineBlockLedger::kGeneration);
                slot->proc(own.get(), CMD_UNLOAD_BASES, 0, 0, 0, 0);
                gen->sharedBases = nullptr;
                log_.Write(MsgId::BasesUnloaded);
            }
            gen->ledger.SetOwner(slot->image);
            slot->proc(own.get(), CMD_SHUTDOWN, 0, 0, 0, 0);
        }
        if (images_) images_->Unload(slot->image);
        // Runs after the image is unmapped, when no code of the instance is left to use these
        // blocks.
        gen->ledger.FreeOwnedBy(slot->image);
        log_.Write(MsgId::EngineUnloaded, static_cast<unsigned>(slot->image));
        slot->image = 0;
        slot->proc = nullptr;
    }
    // Also catches a count that went below zero and sets it back to 0.
    if (gen->instances <= 0) {
        gen->instances = 0;
        gen->ledger.FreeAll();  // no instance is left to use the generation's blocks
        gen->Forget();
        // The generation may try to grow again once it has no instances.
        gen->cannotGrow = false;
    }
}

void EnginePool::ClearListChanged()
{
    if (!listChangedSignalled_) return;
    ::ResetEvent(listChanged_.get());
    listChangedSignalled_ = false;
}

// Removes every slot as soon as its instance is free. The list lock is held by the caller
// and released while waiting.
void EnginePool::RemoveAllWhenFree(bool stopEarly)
{
    // Waits on the slots of every generation and removes one free slot each time it wakes. Without
    // stopEarly, only an empty list ends the loop.
    while (slots_) {
        ClearListChanged();
        const WaitList waits(stopEarly ? stop_.get() : neverSignalled_.get(), listChanged_.get(),
                             slots_, nullptr);
        listLock_.unlock();
        DWORD r = waits.Wait(INFINITE);
        listLock_.lock();
        if (r == WAIT_OBJECT_0 + WaitList::kEnd && stopEarly) return;
        if (EngineSlot* free = waits.SlotOf(r)) {
            RemoveLocked(free);
        } else if (r == WAIT_FAILED) {
            ::Sleep(kFailedWaitPauseMs);
        }
    }
}

// True when no generation is retiring; false when stop comes first. retired_ is manual-reset, so
// it stays set until TakeOver resets it.
bool EnginePool::WaitRetired()
{
    HANDLE waits[2] = {retired_.get(), stop_.get()};
    return ::WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0;
}

bool EnginePool::ReservePlace()
{
    ScopedLock<CriticalSection> list(listLock_);
    // Loops only while the wait arrays are full.
    while (static_cast<DWORD>(slotCount_) >= static_cast<DWORD>(kMaxEngineSlots)) {
        // Full: the first free instance of the generation in use makes room.
        ClearListChanged();
        const WaitList waits(stop_.get(), listChanged_.get(), slots_, current_.get());
        listLock_.unlock();
        const DWORD r = waits.Wait(INFINITE);
        listLock_.lock();
        if (r == WAIT_OBJECT_0 + WaitList::kEnd) return false;
        if (EngineSlot* free = waits.SlotOf(r)) {
            if (free->generation == current_.get()) {
                // A removed preloaded slot is owed back, and GrowPreloaded loads it later for the
                // new generation.
                if (free->preloaded) ++preloadOwed_;
                RemoveLocked(free);
            } else {
                ::SetEvent(free->freeEvent.get());
            }
        } else if (r == WAIT_FAILED) {
            ::Sleep(kFailedWaitPauseMs);
        }
    }
    // Counted with no slot in the list, so no acquirer takes the last place while the first
    // instance loads. ReloadBeside gives it back on failure, and TakeOver fills it without
    // counting again.
    ++slotCount_;  // the place of the new generation's first instance
    return true;
}

void EnginePool::TakeOver(EngineSlot* first, std::unique_ptr<EngineGeneration> generation)
{
    ScopedLock<CriticalSection> list(listLock_);
    const DWORD target = PreloadTarget();
    // The first instance fills one preload place. For example, a target of 3 leaves 2 owed, which
    // GrowPreloaded loads.
    first->preloaded = target > 0;
    preloadOwed_ = target > 0 ? target - 1 : 0;
    first->lastRelease = ::GetTickCount();
    first->next = slots_;
    slots_ = first;  // its place was counted when it was reserved
    // While retiring_ is set, retired_ is reset, so the next reload waits until this generation's
    // last instance goes.
    retiring_ = std::move(current_);
    current_ = std::move(generation);
    LogGenerationInUse();
    ::ResetEvent(retired_.get());
    ::SetEvent(first->freeEvent.get());
    SignalListChanged();  // waiting scans rebuild their lists with the new generation
    // The old generation's free instances go now, the others as their scans end.
    bool restart = true;
    // The walk starts over after each removal because RemoveLocked changes the list. The zero-time
    // wait consumes a free slot's signal, which claims it. Busy slots go later through Release.
    while (restart && retiring_) {
        restart = false;
        for (EngineSlot* s = slots_; s; s = s->next) {
            if (s->generation != retiring_.get()) continue;
            if (::WaitForSingleObject(s->freeEvent.get(), 0) != WAIT_OBJECT_0) continue;
            RemoveLocked(s);
            restart = true;
            break;
        }
    }
    // Covers a generation with no slots at all, which RemoveLocked never retires.
    if (retiring_ && retiring_->instances == 0) {  // it had no instance left
        log_.Write(MsgId::GenerationRetired, retiring_->number);
        retiring_.reset();
        ::SetEvent(retired_.get());
    }
}

void EnginePool::GrowPreloaded()
{
    ScopedLock<CriticalSection> acquire(acquireLock_);
    ScopedLock<CriticalSection> list(listLock_);
    EngineGeneration* gen = current_.get();
    // Stops at the first failed load and marks the generation cannotGrow.
    while (preloadOwed_ > 0 && !stopping_ && static_cast<DWORD>(slotCount_) < SlotLimit()) {
        std::unique_ptr<EngineSlot> slot(new (std::nothrow) EngineSlot);
        if (!slot) return;
        slot->freeEvent.reset(::CreateEventA(nullptr, FALSE, FALSE, nullptr));
        if (!slot->freeEvent) return;
        OutsideScanContext own(host_, config_.TempFolder, &gen->ledger);
        if (Load(slot.get(), own.get(), gen) != LoadOutcome::Loaded) {
            gen->cannotGrow = true;
            return;
        }
        slot->preloaded = true;
        --preloadOwed_;
        slot->lastRelease = ::GetTickCount();
        ::SetEvent(slot->freeEvent.get());
        slot->next = slots_;
        slots_ = slot.release();
        ++slotCount_;
        // Waiters rebuild their lists to include the new free slot.
        SignalListChanged();
    }
}

void EnginePool::LogReloadFailed(ReloadCause cause, LoadOutcome outcome)
{
    long number, records;
    long long newest;
    {
        // The numbers are read under the lock; logging happens after the lock is let go.
        ScopedLock<CriticalSection> list(listLock_);
        number = current_->number;
        records = current_->totalRecords;
        newest = current_->newestBase;
    }
    log_.Write(
        MsgId::ReloadFailed,
        Msg(cause == ReloadCause::FlagFile ? MsgId::CauseFlagFile : MsgId::CauseConfiguration),
        Msg(TextOf(outcome)), number, records, BaseTimeText(newest).c_str());
}

bool EnginePool::ReloadBeside(ReloadCause cause)
{
    // Serialises reloads with each other, with a held reconfiguration and with the update thread's
    // flag check.
    ScopedLock<CriticalSection> reload(reloadLock_);
    if (!initialised_ || stopping_) return false;
    // Two generations at most: the one retired by the reload before goes first.
    if (!WaitRetired()) return false;
    std::unique_ptr<EngineGeneration> gen = NewGeneration();
    log_.Write(
        MsgId::ReloadBeside,
        Msg(cause == ReloadCause::FlagFile ? MsgId::CauseFlagFile : MsgId::CauseConfiguration),
        gen->number, current_->number);
    // False when stop arrives while waiting for a free place.
    if (!ReservePlace()) return false;

    // The first instance of the new generation loads (and reads its bases) outside the
    // pool's locks: scans go on with the generation in use meanwhile.
    std::unique_ptr<EngineSlot> first(new (std::nothrow) EngineSlot);
    LoadOutcome outcome = LoadOutcome::EngineNotStarted;
    if (first) first->freeEvent.reset(::CreateEventA(nullptr, FALSE, FALSE, nullptr));
    if (first && first->freeEvent) {
        OutsideScanContext own(host_, config_.TempFolder, &gen->ledger);
        outcome = Load(first.get(), own.get(), gen.get());
    }
    if (outcome != LoadOutcome::Loaded) {
        {
            ScopedLock<CriticalSection> list(listLock_);
            // The place was counted by ReservePlace but never filled. Signalling lets waiters
            // check the place count again.
            --slotCount_;  // the reserved place
            SignalListChanged();
        }
        ::InterlockedIncrement(&failedReloads_);
        LogReloadFailed(cause, outcome);
        return false;
    }
    TakeOver(first.release(), std::move(gen));
    // Fills the preload places owed after the takeover.
    GrowPreloaded();
    ::InterlockedIncrement(&reloads_);
    return true;
}

void EnginePool::HoldReloads()
{
    // The lock stays held until Reconfigure lets it go. A critical section must be left by its
    // owning thread, so both calls come from the same thread.
    reloadLock_.lock();
}

void EnginePool::Reconfigure()
{
    // Read before the reload, so the update thread does not reload again for a new flag file.
    flagKnown_ = ReadFlagTime(&flagTime_);  // the flag file may be another one now
    if (initialised_) {
        ReloadBeside(ReloadCause::Configuration);
    } else {
        Initialise(true);
    }
    reloadLock_.unlock();
}

void EnginePool::ReloadByRemoval()
{
    ScopedLock<CriticalSection> reload(reloadLock_);
    // Scans wait on acquireLock_ while every instance goes. Preload's own Acquire enters these
    // sections again on the same thread, which critical sections allow.
    ScopedLock<CriticalSection> acquire(acquireLock_);
    ScopedLock<CriticalSection> list(listLock_);
    if (!initialised_) return;
    RemoveAllWhenFree(true);
    // A stop during the removal leaves the pool with no instances.
    if (::WaitForSingleObject(stop_.get(), 0) == WAIT_OBJECT_0) return;
    current_ = NewGeneration();
    preloadOwed_ = 0;
    Preload(true);
    ::InterlockedIncrement(&reloads_);
}

void EnginePool::Shutdown()
{
    ::InterlockedExchange(&stopping_, 1);
    if (stop_) ::SetEvent(stop_.get());
    if (idleThread_) ::WaitForSingleObject(idleThread_.get(), INFINITE);
    if (updateThread_) ::WaitForSingleObject(updateThread_.get(), INFINITE);
    idleThread_.reset();
    updateThread_.reset();
    {
        ScopedLock<CriticalSection> acquire(acquireLock_);
        ScopedLock<CriticalSection> list(listLock_);
        RemoveAllWhenFree(false);
        initialised_ = false;
        current_.reset();
        retiring_.reset();
        preloadOwed_ = 0;
    }
    images_.reset();
    stop_.reset();
    listChanged_.reset();
    neverSignalled_.reset();
    retired_.reset();
    if (tls_ != TLS_OUT_OF_INDEXES) ::TlsFree(tls_);
    tls_ = TLS_OUT_OF_INDEXES;
}

bool EnginePool::Info(long* engineVersion, long* totalRecords, long long* newestBase)
{
    ScopedLock<CriticalSection> list(listLock_);
    const long version = current_ ? current_->engineVersion : EngineGeneration::kUnknown;
    const long records = current_ ? current_->totalRecords : EngineGeneration::kUnknown;
    const long long newest = current_ ? current_->newestBase : EngineGeneration::kUnknown;
    if (engineVersion) *engineVersion = version;
    if (totalRecords) *totalRecords = records;
    if (newestBase) *newestBase = newest;
    // True only when all three values are known.
    return version != EngineGeneration::kUnknown && records != EngineGeneration::kUnknown &&
           newest != EngineGeneration::kUnknown;
}

int EnginePool::InstancesLoaded()
{
    ScopedLock<CriticalSection> list(listLock_);
    // Counts the instances of both generations.
    return (current_ ? current_->instances : 0) + (retiring_ ? retiring_->instances : 0);
}

long EnginePool::GenerationInUse()
{
    ScopedLock<CriticalSection> list(listLock_);
    return current_ ? current_->number : 0;
}

bool EnginePool::Retiring()
{
    ScopedLock<CriticalSection> list(listLock_);
    return retiring_ != nullptr;
}

size_t EnginePool::EngineBlocksHeld()
{
    ScopedLock<CriticalSection> list(listLock_);
    return (current_ ? current_->ledger.Count() : 0) + (retiring_ ? retiring_->ledger.Count() : 0);
}

DWORD WINAPI EnginePool::IdleThread(void* p)
{
    auto* self = static_cast<EnginePool*>(p);
    // Wakes every idlePeriod_ until stop. The zero-time wait claims a free slot; the slot is then
    // either removed or given back with SetEvent.
    while (::WaitForSingleObject(self->stop_.get(), self->idlePeriod_) == WAIT_TIMEOUT) {
        ScopedLock<CriticalSection> list(self->listLock_);
        bool restart = true;
        while (restart) {
            restart = false;
            for (EngineSlot* s = self->slots_; s; s = s->next) {
                if (::WaitForSingleObject(s->freeEvent.get(), 0) != WAIT_OBJECT_0) continue;
                // Unsigned subtraction survives the tick counter's wrap: a release at 0xFFFFFF00
                // read at 0x100 gives 0x200.
                DWORD idle = ::GetTickCount() - s->lastRelease;
                // Preloaded slots are never removed for being idle. FreeEngineTimeout is in
                // milliseconds, 420000 by default.
                if (!s->preloaded && idle > self->config_.FreeEngineTimeout) {
                    self->RemoveLocked(s);
                    restart = true;
                    break;
                }
                ::SetEvent(s->freeEvent.get());
            }
        }
    }
    return 0;
}

DWORD WINAPI EnginePool::UpdateThread(void* p)
{
    auto* self = static_cast<EnginePool*>(p);
    // Polls every UpdatePeriod milliseconds. A changed flag time, or the first one seen, causes a
    // reload.
    while (::WaitForSingleObject(self->stop_.get(), self->config_.UpdatePeriod) == WAIT_TIMEOUT) {
        FILETIME now;
        {
            ScopedLock<CriticalSection> reload(self->reloadLock_);
            // A missing flag file causes no reload and keeps the stored time.
            if (!self->ReadFlagTime(&now)) continue;
            if (self->flagKnown_ && ::CompareFileTime(&now, &self->flagTime_) == 0) continue;
            // Stored whatever the reload comes to: a failed one is tried again at the next
            // change of the flag file.
            self->flagTime_ = now;
            self->flagKnown_ = true;
        }
        // Called after the scope ends; ReloadBeside takes reloadLock_ itself.
        self->ReloadBeside(ReloadCause::FlagFile);
    }
    return 0;
}

}  // namespace tavro
