// A small host-services table of the tests' own, for tests that want a host failing on purpose
// (the engine tests otherwise use the service's own table): memory (counted, with injectable
// failure) and reading files; every entry for writing, creating, deleting or temporary files
// answers -1.
#pragma once

#include "EngineContract.h"

#include <windows.h>

struct TestScanContext {
    volatile int stopFlag = 0;       // first word: the engine's stop flag
    HANDLE heap = nullptr;           // null: the process heap
    long liveBlocks = 0;             // blocks allocated and not yet freed
    long allocations = 0;            // blocks allocated in all
    long failAllocationsAfter = -1;  // allocations allowed before every later one fails
    long openFiles = 0;              // file handles opened and not yet closed
    long calls[kHostServiceCount] = {};

    ScanContext* AsContext() { return reinterpret_cast<ScanContext*>(this); }
};

// The table (kHostServiceCount entries).
const HostService* TestHostServices();
