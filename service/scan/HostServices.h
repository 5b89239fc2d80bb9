// The engine host services: the 56-entry call-back table through which an engine instance
// does its file, memory and decision work, the file handle objects and tracking lists of a
// scan, and the clean-up that undoes whatever a scan left behind.
#pragma once

#include "EngineHost.h"
#include "ScanTypes.h"

namespace tavro {

// The table handed to TAVRO_InitDll (kHostServiceCount entries).
const HostService* HostServiceTable();

// The host side for the engine pool: this table, and contexts for work outside a scan that
// are cleaned up (HostCleanup) when the pool is done with them.
const EngineHost& ScanEngineHost();

// A context for work outside a scan (loading and unloading instances): no heap, no sink.
void InitContext(ScanContext& context, ScanEnvironment* env);

// Closes every file the engine left open, then deletes every temporary file it left behind.
void HostCleanup(ScanContext* context);

// The same after a killed or faulted scan, whose thread may have died holding the scan heap's
// lock: files are closed and temporary files deleted, but records in the scan heap are only
// dropped (the heap is destroyed whole afterwards), never freed one by one.
void HostCleanupAfterKill(ScanContext* context);

// Number of files tracked as open / temporary (for the runner and its tests).
int TrackedOpenFiles(const ScanContext* context);
int TrackedTempFiles(const ScanContext* context);

// True when [p, p + size) is committed memory that may be read (or written).
bool MemoryAccessible(const void* p, size_t size, bool write);

}  // namespace tavro
