// The scan runner: one message file scanned by one engine instance on that instance's scan
// thread (not the caller's) with a private heap, under the ScanTimeout limit, with the
// container walk, the per-object log lines and the clean-up after the scan.
#pragma once

#include "ScanTypes.h"

namespace tavro {

// Scans the request's file. On Done and Stopped the request's bytes scanned and result flags
// are filled (Stopped: as far as the scan got); on Fatal they are not.
ScanOutcome RunScan(ScanEnvironment& env, ScanRequest& request);

// True when no block of the heap is in use but those named as exceptions (the slot's kept
// blocks), if any; a heap that cannot be walked is not known empty.
bool HeapHoldsNoBlock(HANDLE heap, const KeptBlocks* except = nullptr);

// Starts a per-object log line with the path of the object at the given nesting level (the
// names of levels 0..level joined by backslashes). The caller holds the log lock.
void LogObjectPath(ScanContext* context, int level);

}  // namespace tavro
