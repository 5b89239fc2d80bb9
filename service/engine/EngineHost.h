// The service's host side as the engine pool sees it: the host-service table every instance
// is given, and contexts for the engine calls the pool makes outside a scan (loading an
// instance and its bases, unloading it). The scanning side provides it, so the pool knows
// nothing of how scans are run or what a context holds beyond the engine's view of it.
#pragma once

#include "EngineContract.h"

#include <utility>

namespace tavro {

class EngineBlockLedger;

struct EngineHost {
    // The table handed to TAVRO_InitDll (kHostServiceCount entries).
    const HostService* services;
    // A new context for engine calls outside a scan: no scan heap, no findings; files the
    // engine makes as temporary go to tempFolder; the blocks it allocates are recorded in the
    // ledger. Null when it cannot be made.
    ScanContext* (*newContext)(const char* tempFolder, EngineBlockLedger* ledger);
    // Has the blocks an instance allocates through a caller's context recorded in the ledger.
    void (*useLedger)(ScanContext* context, EngineBlockLedger* ledger);
    // Closes the files the engine left open through the context, deletes the temporary files
    // it left behind, and frees the context.
    void (*deleteContext)(ScanContext* context);
};

// Owner of one context made by an EngineHost: deleted (and cleaned up) with the owner.
class OutsideScanContext {
public:
    OutsideScanContext(const EngineHost& host, const char* tempFolder, EngineBlockLedger* ledger)
        : host_(host), context_(host.newContext(tempFolder, ledger))
    {}
    ~OutsideScanContext()
    {
        if (context_) host_.deleteContext(context_);
    }
    OutsideScanContext(const OutsideScanContext&) = delete;
    OutsideScanContext& operator=(const OutsideScanContext&) = delete;

    ScanContext* get() const { return context_; }
    explicit operator bool() const { return context_ != nullptr; }

private:
    const EngineHost& host_;
    ScanContext* context_;
};

}  // namespace tavro
