// The engine pool: private instances of the engine library, one per scan at a time, grown on
// demand up to MaxLoadEngines (never more than 62), unloaded when idle, and replaced as a
// whole when the update flag file changes. The first instance of a generation reads the
// virus bases; later ones share them. The host side (the host-service table and contexts for
// work outside a scan) is given to it as an EngineHost.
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

struct EngineSlot {
    EngineSlot* next = nullptr;
    UniqueHandle freeEvent;  // auto-reset; signalled while the instance is free
    DWORD lastRelease = 0;   // tick of the last release; (DWORD)-1 while handed out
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
    void ReloadAll();
    void Shutdown();

    // Generation values; false while any of them is unknown.
    bool Info(long* engineVersion, long* totalRecords, long long* newestBase);

    bool Initialised() const { return initialised_; }
    DWORD TlsIndex() const { return tls_; }
    int SlotCount() const { return slotCount_; }
    int InstancesLoaded() const { return instances_; }
    long ReloadCount() const { return reloads_; }
    // Process-heap blocks the instances of this pool hold outside scans.
    size_t EngineBlocksHeld() { return ledger_.Count(); }

private:
    bool Load(EngineSlot* slot, ScanContext* context);
    bool LoadBases(EngineProc proc, ScanContext* context);
    void Unload(EngineSlot* slot);
    void RemoveLocked(EngineSlot* slot);
    void RemoveAllWhenFree(bool stopEarly);
    // Clears the list-changed event (list lock held); the system is asked only when the event
    // was signalled since it was last cleared.
    void ClearListChanged();
    void ResetGeneration();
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

    std::unique_ptr<PE_Lib> images_;
    EngineBlockLedger ledger_;
    // Generation values.
    static constexpr long kUnknown = -1;
    int instances_ = 0;
    void* sharedBases_ = nullptr;
    long engineVersion_ = kUnknown;
    long totalRecords_ = kUnknown;
    long long newestBase_ = kUnknown;
    bool mainBaseSeen_ = false;
};

}  // namespace tavro
