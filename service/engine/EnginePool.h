// The engine pool: private instances of the engine library, one per scan at a time, grown on
// demand up to MaxLoadEngines (never more than 62) and unloaded when idle. The instances
// belong to a generation (one engine file and its virus bases): the first instance of a
// generation reads the bases, later ones share them. When the update flag file or the
// configuration changes, a new generation is loaded beside the one in use, which goes on
// scanning; only once its first instance has loaded does it take over, and the old instances
// are retired as their scans end. A new generation that does not load is dropped and the one
// in use kept. The host side (the host-service table and contexts for work outside a scan) is
// given to it as an EngineHost.
#pragma once

#include "BaseHeader.h"
#include "EngineBlockLedger.h"
#include "EngineContract.h"
#include "EngineHost.h"
#include "KeptBlocks.h"
#include "ServiceConfig.h"
#include "ServiceLog.h"
#include "SlotThread.h"
#include "Locks.h"
#include "UniqueHandle.h"

#include <memory>

class PE_Lib;

namespace tavro {

// The most instances a pool holds: with its two own events a wait list then holds the most
// handles one wait takes.
constexpr int kMaxEngineSlots = 62;

// One generation: the engine file and bases folder it was loaded from, the bases its first
// instance read, and the count of its instances. Values of an unknown kind are kUnknown.
struct EngineGeneration {
    static constexpr long kUnknown = -1;

    long number = 0;  // 1 for the pool's first generation, one more for each later one
    char enginePath[MAX_PATH + 1] = {};  // folder of tavro32.dll, fixed when it is made
    char basesPath[MAX_PATH + 1] = {};   // folder of the *.vdb bases, likewise
    EngineBlockLedger ledger;            // blocks its instances hold outside scans
    int instances = 0;                   // load attempts not yet undone
    void* sharedBases = nullptr;         // 0 = none
    long engineVersion = kUnknown;
    long totalRecords = kUnknown;
    long long newestBase = kUnknown;  // seconds since 1970-01-01 UTC
    bool mainBaseSeen = false;
    // An instance of it could not be loaded while others were in use: it is not grown again
    // (its engine file may have been replaced on disk); scans wait for its instances instead.
    bool cannotGrow = false;

    // The generation values return to unknown (its last instance has gone).
    void Forget();
};

// What a load of an instance came to.
enum class LoadOutcome {
    Loaded,
    EngineNotStarted,   // the image did not map or TAVRO_InitDll refused
    InterfaceMismatch,  // CMD_INTERFACE_VERSION is not ours
    NoMainBase,         // no main base among the headers
    EveryBaseRefused,   // a main base was seen but no base loaded
};

// Why the pool loads a new generation.
enum class ReloadCause { FlagFile, Configuration };

struct EngineSlot {
    EngineSlot* next = nullptr;
    EngineGeneration* generation = nullptr;  // the generation it belongs to
    UniqueHandle freeEvent;                  // auto-reset; signalled while the instance is free
    DWORD lastRelease = 0;                   // tick of the last release; (DWORD)-1 while handed out
    bool preloaded = false;
    int image = 0;  // image handle of the loader; never 0 for a live slot
    EngineProc proc = nullptr;
    bool broken = false;  // its scan thread was killed or faulted: never entered again
    // The heap of this instance's scans, made on first use and kept from scan to scan while
    // a scan leaves it empty (the runner destroys it otherwise). Declared before the thread,
    // so that it outlives it.
    UniqueHeap scanHeap;
    KeptBlocks keptBlocks;  // part of scanHeap: forgotten whenever that heap is destroyed
    std::unique_ptr<SlotThread> scanThread;  // runs this instance's scans; made on first use
};

// The time of a base header (seconds since 1970-01-01 UTC) as a system file time.
FILETIME FileTimeOfBaseTime(uint64_t seconds);

class EnginePool {
public:
    static constexpr DWORD kIdlePeriodMs = 10000;  // how often idle instances are looked at

    EnginePool(ServiceConfig& config, ServiceLog& log, const EngineHost& host,
               DWORD idlePeriodMs = kIdlePeriodMs);
    ~EnginePool();
    EnginePool(const EnginePool&) = delete;
    EnginePool& operator=(const EnginePool&) = delete;

    bool Initialise(bool preload);
    // A free instance, or a new one (loaded with the caller's context), or none.
    EngineSlot* Acquire(HANDLE stopEvent, ScanContext* context = nullptr);
    void Release(EngineSlot* slot);
    void Remove(EngineSlot* slot);
    bool Preload(bool all);
    // Loads a new generation beside the one in use (see the header comment). True when it
    // took over; false when it did not load (logged with the reload-failed marker; the
    // generation in use is kept) or the pool is stopping. Reloads run one at a time; one
    // waits until the generation retired by the one before it has gone.
    bool ReloadBeside(ReloadCause cause);
    // A configuration reload: HoldReloads before the settings are read (no reload of the
    // flag file copies them meanwhile), Reconfigure after; Reconfigure loads a generation
    // from the new settings beside the one in use, or initialises a pool that is not, and
    // ends the hold.
    void HoldReloads();
    void Reconfigure();
    // The reload of the pool before generations: every instance removed once its scan ends
    // (new scans wait meanwhile), then a new generation preloaded; nothing is kept when it
    // fails. Kept as the peer of the reload benchmark; the service never calls it.
    void ReloadByRemoval();
    void Shutdown();

    // Values of the generation in use; false while any of them is unknown.
    bool Info(long* engineVersion, long* totalRecords, long long* newestBase);

    bool Initialised() const { return initialised_; }
    DWORD TlsIndex() const { return tls_; }
    int SlotCount() const { return slotCount_; }
    int InstancesLoaded();
    long ReloadCount() const { return reloads_; }
    long FailedReloadCount() const { return failedReloads_; }
    // Number of the generation in use (0 before the first); whether an older one is retiring.
    long GenerationInUse();
    bool Retiring();
    // Process-heap blocks the instances of this pool hold outside scans.
    size_t EngineBlocksHeld();

private:
    LoadOutcome Load(EngineSlot* slot, ScanContext* context, EngineGeneration* generation);
    LoadOutcome LoadBases(EngineProc proc, ScanContext* context, EngineGeneration* generation);
    void Unload(EngineSlot* slot);
    // Unlinks and unloads a slot (list lock held); a retiring generation whose last instance
    // it was goes with it. True when that ended the retirement.
    bool RemoveLocked(EngineSlot* slot);
    void RemoveAllWhenFree(bool stopEarly);
    // Clears the list-changed event (list lock held); the system is asked only when the event
    // was signalled since it was last cleared.
    void ClearListChanged();
    void SignalListChanged();
    // A new generation with the folders of the settings now in effect.
    std::unique_ptr<EngineGeneration> NewGeneration();
    // The most instances at once (MaxLoadEngines, never above kMaxEngineSlots), and the
    // instances preloading asks for.
    DWORD SlotLimit() const;
    DWORD PreloadTarget() const;
    // Waits until no generation is retiring (or the pool stops): false when it stops.
    bool WaitRetired();
    // Reserves a place for the first instance of a new generation: one over MaxLoadEngines
    // while the swap lasts, never over kMaxEngineSlots (a free instance of the generation in
    // use is retired first when the pool is full). False when the pool stops meanwhile.
    bool ReservePlace();
    // Puts a loaded first instance of a new generation in, makes that generation the one in
    // use and retires the one before: its free instances now, the others as their scans end.
    void TakeOver(EngineSlot* first, std::unique_ptr<EngineGeneration> generation);
    // Loads the instances preloading still owes the generation in use, while there is room.
    void GrowPreloaded();
    // The line naming the generation in use, its engine version, records and newest base.
    void LogGenerationInUse();
    void LogReloadFailed(ReloadCause cause, LoadOutcome outcome);
    bool ReadFlagTime(FILETIME* out) const;
    static DWORD WINAPI IdleThread(void* self);
    static DWORD WINAPI UpdateThread(void* self);

    ServiceConfig& config_;
    ServiceLog& log_;
    const EngineHost& host_;
    DWORD idlePeriod_;

    volatile bool initialised_ = false;
    int slotCount_ = 0;
    EngineSlot* slots_ = nullptr;
    CriticalSection acquireLock_;
    CriticalSection listLock_;
    UniqueHandle stop_;  // pool-stop event, manual-reset
    // Set with the pool-stop event: Acquire reads it instead of asking the system for the
    // event's state.
    volatile LONG stopping_ = 0;
    UniqueHandle listChanged_;           // manual-reset
    bool listChangedSignalled_ = false;  // its state, kept under the list lock
    UniqueHandle neverSignalled_;
    UniqueHandle idleThread_;
    UniqueHandle updateThread_;
    DWORD tls_ = TLS_OUT_OF_INDEXES;
    FILETIME flagTime_ = {};
    bool flagKnown_ = false;
    volatile long reloads_ = 0;
    volatile long failedReloads_ = 0;

    std::unique_ptr<PE_Lib> images_;
    // Held by one reload (of the flag file or the configuration) at a time, before the other
    // two locks.
    CriticalSection reloadLock_;
    // The generation in use and, during a swap, the one retiring; both under the list lock.
    std::unique_ptr<EngineGeneration> current_;
    std::unique_ptr<EngineGeneration> retiring_;
    long lastGeneration_ = 0;
    UniqueHandle retired_;  // manual-reset; signalled while no generation is retiring
    // Preloaded instances the generation in use is still owed after a swap: the next ones
    // loaded for it are marked preloaded (list lock).
    DWORD preloadOwed_ = 0;
};

}  // namespace tavro
