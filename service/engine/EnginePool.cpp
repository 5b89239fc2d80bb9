// The engine pool: acquiring and releasing instances, loading them and the virus bases,
// idle unloading, the update-flag watch and whole-pool reloads.
#include "EnginePool.h"

#include "PE_Lib.h"

#include <cstring>
#include <string>
#include <vector>

namespace tavro {
namespace {

constexpr DWORD kHandedOut = static_cast<DWORD>(-1);  // last-release tick of a slot in use
constexpr char kEngineFileName[] = "tavro32.dll";
constexpr char kBaseFileMask[] = "*.vdb";
constexpr DWORD kFailedWaitPauseMs = 10;  // before a failed wait is tried again

// Seconds from 1601-01-01 (file times) to 1970-01-01 (base times), and file-time ticks a
// second.
constexpr ULONGLONG kUnixEpochInFileTimeSeconds = 11644473600ULL;
constexpr ULONGLONG kFileTimeTicksPerSecond = 10000000ULL;

struct BaseEntry {
    std::string path;
    BaseHeader header;
};

// The wait list of the pool: its first event ends the wait (stop), the list-changed event
// follows, then the free event of each slot in list order.
struct WaitList {
    enum : DWORD { kEnd = 0, kListChanged = 1, kFirstSlot = 2 };
    HANDLE handles[kMaxEngineSlots + kFirstSlot];
    EngineSlot* slots[kMaxEngineSlots + kFirstSlot] = {};
    DWORD count = 0;

    WaitList(HANDLE end, HANDLE listChanged, EngineSlot* first)
    {
        handles[kEnd] = end;
        handles[kListChanged] = listChanged;
        count = kFirstSlot;
        for (EngineSlot* s = first; s && count < kMaxEngineSlots + kFirstSlot; s = s->next) {
            slots[count] = s;
            handles[count++] = s->freeEvent.get();
        }
    }
    DWORD Wait(DWORD ms) const { return ::WaitForMultipleObjects(count, handles, FALSE, ms); }
    // The slot whose free event a wait result names, or null for any other result.
    EngineSlot* SlotOf(DWORD result) const
    {
        return result >= WAIT_OBJECT_0 + kFirstSlot && result < WAIT_OBJECT_0 + count
                   ? slots[result - WAIT_OBJECT_0]
                   : nullptr;
    }
};

}  // namespace

FILETIME FileTimeOfBaseTime(uint64_t seconds)
{
    ULARGE_INTEGER t;
    t.QuadPart =
        (static_cast<ULONGLONG>(seconds) + kUnixEpochInFileTimeSeconds) * kFileTimeTicksPerSecond;
    return FILETIME{t.LowPart, t.HighPart};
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
    UniqueHandle f(::CreateFileA(config_.UpdateFlagFile, GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
    return f && ::GetFileTime(f.get(), nullptr, nullptr, out);
}

bool EnginePool::Initialise(bool preload)
{
    if (initialised_) return true;
    ::InterlockedExchange(&stopping_, 0);
    tls_ = ::TlsAlloc();
    stop_.reset(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    listChanged_.reset(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    listChangedSignalled_ = false;
    neverSignalled_.reset(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (tls_ == TLS_OUT_OF_INDEXES || !stop_ || !listChanged_ || !neverSignalled_) {
        Shutdown();
        return false;
    }
    flagKnown_ = ReadFlagTime(&flagTime_);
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
    return true;
}

EngineSlot* EnginePool::Acquire(HANDLE stopEvent, ScanContext* context)
{
    EngineSlot* taken = nullptr;
    if (initialised_) {
        ScopedLock<CriticalSection> acquire(acquireLock_);
        listLock_.lock();
        const DWORD limit =
            config_.MaxLoadEngines < kMaxEngineSlots ? config_.MaxLoadEngines : kMaxEngineSlots;
        if (context) host_.useLedger(context, &ledger_);
        bool done = false;
        while (!done) {
            if (stopping_) break;  // shutting down
            ClearListChanged();
            const WaitList waits(stopEvent ? stopEvent : neverSignalled_.get(), listChanged_.get(),
                                 slots_);
            DWORD r = waits.Wait(0);
            if (EngineSlot* free = waits.SlotOf(r)) {
                taken = free;
                break;
            }
            if (r != WAIT_TIMEOUT) break;  // stop, list changed meanwhile, or a failed wait
            if (static_cast<DWORD>(slotCount_) < limit) {
                std::unique_ptr<EngineSlot> slot(new (std::nothrow) EngineSlot);
                if (!slot) break;
                slot->freeEvent.reset(::CreateEventA(nullptr, FALSE, FALSE, nullptr));
                if (!slot->freeEvent) break;
                if (context) {
                    if (!Load(slot.get(), context)) break;
                } else {
                    OutsideScanContext own(host_, config_.TempFolder, &ledger_);
                    if (!Load(slot.get(), own.get())) break;
                }
                slot->next = slots_;
                slots_ = slot.release();
                ++slotCount_;
                taken = slots_;
                break;
            }
            if (slotCount_ == 0) break;  // nothing could ever be given back
            listLock_.unlock();
            r = waits.Wait(INFINITE);
            listLock_.lock();
            if (r == WAIT_OBJECT_0 + WaitList::kEnd) break;
            if (EngineSlot* free = waits.SlotOf(r)) {
                taken = free;
                done = true;
            }
            // list changed or failed wait: rebuild
        }
        if (taken) taken->lastRelease = kHandedOut;
        listLock_.unlock();
    }
    if (!taken) log_.Write(MsgId::CannotLoadEngineFrom, config_.EnginePath, config_.BasesPath);
    return taken;
}

void EnginePool::Release(EngineSlot* slot)
{
    if (!slot) return;
    ScopedLock<CriticalSection> list(listLock_);
    slot->lastRelease = ::GetTickCount();
    ::SetEvent(slot->freeEvent.get());
}

void EnginePool::RemoveLocked(EngineSlot* slot)
{
    ::SetEvent(listChanged_.get());
    listChangedSignalled_ = true;
    for (EngineSlot** link = &slots_; *link; link = &(*link)->next) {
        if (*link == slot) {
            *link = slot->next;
            --slotCount_;
            break;
        }
    }
    Unload(slot);
    delete slot;  // its free event and scan thread with it
}

void EnginePool::Remove(EngineSlot* slot)
{
    if (!slot) return;
    bool preloaded;
    {
        ScopedLock<CriticalSection> list(listLock_);
        preloaded = slot->preloaded;
        RemoveLocked(slot);
    }
    if (preloaded && initialised_) Preload(false);
}

bool EnginePool::Preload(bool all)
{
    DWORD n = config_.MaxLoadEngines < config_.PreloadEngines ? config_.MaxLoadEngines
                                                              : config_.PreloadEngines;
    if (n == 0) return true;
    if (!all) n = 1;
    std::vector<EngineSlot*> got;
    for (DWORD i = 0; i < n && i < static_cast<DWORD>(kMaxEngineSlots); ++i) {
        EngineSlot* s = Acquire(neverSignalled_.get());
        if (!s) break;
        s->preloaded = true;
        got.push_back(s);
    }
    for (EngineSlot* s : got) Release(s);
    return !got.empty();
}

bool EnginePool::Load(EngineSlot* slot, ScanContext* context)
{
    log_.Write(MsgId::LoadingEngine);
    char path[2 * MAX_PATH];
    snprintf(path, sizeof path, "%s%s", config_.EnginePath, kEngineFileName);
    path[MAX_PATH] = '\0';
    ++instances_;

    if (!images_) images_ = std::make_unique<PE_Lib>();
    slot->image = images_->Load(path, TAVRO_INIT_EXPORT);
    ledger_.SetOwner(slot->image);
    auto init =
        slot->image
            ? reinterpret_cast<TavroInitDllFn>(images_->GetProc(slot->image, TAVRO_INIT_EXPORT))
            : nullptr;
    slot->proc = init ? init(host_.services, kHostServiceCount, kInitWords, sharedBases_) : nullptr;
    if (!slot->proc) {
        log_.Write(MsgId::CannotInitEngine);
        Unload(slot);
        return false;
    }
    tvEngineValue iv = slot->proc(context, CMD_INTERFACE_VERSION, 0, 0, 0, 0);
    if (InterfaceVersionOf(iv) != kEngineInterfaceVersion) {
        log_.Write(MsgId::EngineVersionMismatch);
        Unload(slot);
        return false;
    }
    if (instances_ == 1) {
        ledger_.SetOwner(EngineBlockLedger::kGeneration);
        if (!LoadBases(slot->proc, context)) {
            log_.Write(mainBaseSeen_ ? MsgId::CannotLoadBases : MsgId::CannotLoadMainBase);
            Unload(slot);
            return false;
        }
        if (!mainBaseSeen_) {
            log_.Write(MsgId::CannotLoadMainBase);
            Unload(slot);
            return false;
        }
        engineVersion_ = static_cast<long>(slot->proc(context, CMD_ENGINE_VERSION, 0, 0, 0, 0));
    }
    unsigned v = static_cast<unsigned>(engineVersion_);
    log_.Write(MsgId::EngineLoaded, v / kEngineVersionScale, v % kEngineVersionScale,
               static_cast<unsigned>(slot->image));
    return true;
}

bool EnginePool::LoadBases(EngineProc proc, ScanContext* context)
{
    log_.Write(MsgId::LoadingBases);
    newestBase_ = 0;
    mainBaseSeen_ = false;

    std::vector<BaseEntry> list;
    char mask[2 * MAX_PATH];
    snprintf(mask, sizeof mask, "%s%s", config_.BasesPath, kBaseFileMask);
    WIN32_FIND_DATAA fd;
    UniqueFindHandle find(::FindFirstFileA(mask, &fd));
    if (find) {
        do {
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            BaseEntry e;
            e.path = std::string(config_.BasesPath) + fd.cFileName;
            if (e.path.size() >= MAX_PATH) continue;
            unsigned char head[kBaseHeaderScanBytes];
            DWORD got = 0;
            UniqueHandle f(::CreateFileA(e.path.c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                         0, nullptr));
            if (!f || !::ReadFile(f.get(), head, sizeof head, &got, nullptr)) continue;
            if (!ParseBaseHeader(head, got, &e.header)) continue;
            if (e.header.created > newestBase_) newestBase_ = e.header.created;
            if (IsMainBase(e.header)) mainBaseSeen_ = true;
            auto at = list.begin();
            while (at != list.end() && !BaseGoesBefore(e.header, at->header)) ++at;
            list.insert(at, std::move(e));
        } while (::FindNextFileA(find.get(), &fd));
    }
    log_.Write(MsgId::TotalBases, static_cast<int>(list.size()), config_.BasesPath);

    uint32_t total = 0;
    int loaded = 0;
    for (const BaseEntry& e : list) {
        tvEngineValue r =
            proc(context, CMD_LOAD_BASE, reinterpret_cast<tvEngineValue>(e.path.c_str()), 0, 0, 0);
        if (r == LOAD_BASE_SKIPPED) {
            log_.Write(MsgId::BaseSkippedLine, e.path.c_str(), Msg(MsgId::BaseSkipped));
        } else if (r < 0) {  // LOAD_BASE_FAILED, or any other answer that is no count
            log_.Write(MsgId::BaseFailedLine, e.path.c_str(), Msg(MsgId::BaseFailed));
        } else {
            ++loaded;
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
    if (loaded > 0) {
        sharedBases_ = reinterpret_cast<void*>(proc(context, CMD_BASES_DONE, 0, 0, 0, 0));
        totalRecords_ = static_cast<long>(total);
        log_.Write(MsgId::BasesLoadedLine, Msg(MsgId::BasesLoaded), unsigned(total));
        return true;
    }
    totalRecords_ = kUnknown;
    newestBase_ = kUnknown;
    mainBaseSeen_ = false;
    return false;
}

void EnginePool::Unload(EngineSlot* slot)
{
    --instances_;
    if (slot->image) {
        log_.Write(MsgId::UnloadingEngine, static_cast<unsigned>(slot->image));
        // A killed or faulted instance is not entered again: its state may point into the
        // destroyed scan heap. Its image is unmapped and what it held in the process heap is
        // freed below; bases it shared stay with the others, or go with the last instance.
        if (slot->proc && !slot->broken) {
            OutsideScanContext own(host_, config_.TempFolder, &ledger_);
            if (instances_ == 0 && sharedBases_) {
                log_.Write(MsgId::UnloadBases);
                ledger_.SetOwner(EngineBlockLedger::kGeneration);
                slot->proc(own.get(), CMD_UNLOAD_BASES, 0, 0, 0, 0);
                sharedBases_ = nullptr;
                log_.Write(MsgId::BasesUnloaded);
            }
            ledger_.SetOwner(slot->image);
            slot->proc(own.get(), CMD_SHUTDOWN, 0, 0, 0, 0);
        }
        if (images_) images_->Unload(slot->image);
        ledger_.FreeOwnedBy(slot->image);
        log_.Write(MsgId::EngineUnloaded, static_cast<unsigned>(slot->image));
        slot->image = 0;
        slot->proc = nullptr;
    }
    if (instances_ <= 0) {
        instances_ = 0;
        ledger_.FreeAll();  // no instance is left to use the generation's blocks
        ResetGeneration();
    }
}

void EnginePool::ResetGeneration()
{
    sharedBases_ = nullptr;
    engineVersion_ = kUnknown;
    totalRecords_ = kUnknown;
    newestBase_ = kUnknown;
    mainBaseSeen_ = false;
    images_.reset();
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
    while (slots_) {
        ClearListChanged();
        const WaitList waits(stopEarly ? stop_.get() : neverSignalled_.get(), listChanged_.get(),
                             slots_);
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

void EnginePool::ReloadAll()
{
    ScopedLock<CriticalSection> acquire(acquireLock_);
    ScopedLock<CriticalSection> list(listLock_);
    RemoveAllWhenFree(true);
    if (::WaitForSingleObject(stop_.get(), 0) == WAIT_OBJECT_0) return;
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
    }
    stop_.reset();
    listChanged_.reset();
    neverSignalled_.reset();
    if (tls_ != TLS_OUT_OF_INDEXES) ::TlsFree(tls_);
    tls_ = TLS_OUT_OF_INDEXES;
}

bool EnginePool::Info(long* engineVersion, long* totalRecords, long long* newestBase)
{
    ScopedLock<CriticalSection> list(listLock_);
    if (engineVersion) *engineVersion = engineVersion_;
    if (totalRecords) *totalRecords = totalRecords_;
    if (newestBase) *newestBase = newestBase_;
    return engineVersion_ != kUnknown && totalRecords_ != kUnknown && newestBase_ != kUnknown;
}

DWORD WINAPI EnginePool::IdleThread(void* p)
{
    auto* self = static_cast<EnginePool*>(p);
    while (::WaitForSingleObject(self->stop_.get(), self->idlePeriod_) == WAIT_TIMEOUT) {
        ScopedLock<CriticalSection> list(self->listLock_);
        bool restart = true;
        while (restart) {
            restart = false;
            for (EngineSlot* s = self->slots_; s; s = s->next) {
                if (::WaitForSingleObject(s->freeEvent.get(), 0) != WAIT_OBJECT_0) continue;
                DWORD idle = ::GetTickCount() - s->lastRelease;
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
    while (::WaitForSingleObject(self->stop_.get(), self->config_.UpdatePeriod) == WAIT_TIMEOUT) {
        FILETIME now;
        if (!self->ReadFlagTime(&now)) continue;
        if (self->flagKnown_ && ::CompareFileTime(&now, &self->flagTime_) == 0) continue;
        self->flagTime_ = now;
        self->flagKnown_ = true;
        self->ReloadAll();
    }
    return 0;
}

}  // namespace tavro
