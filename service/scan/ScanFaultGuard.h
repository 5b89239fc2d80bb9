// The structured-exception guard of scan threads. The compiler has no __try/__except, so the
// guard is a frame of its own at the bottom of the scan: an exception that the engine (or
// anything the scan calls) handles itself never reaches it; one that nothing handles does,
// marks the scan's context as faulted, tells the runner and ends the thread.
//   64-bit: the frame of the guarded call names the guard's handler in its unwind data, so
//   the system's dispatcher calls it once the frames above have all declined.
//   32-bit: the guard links a record of its own into the thread's frame-based handler chain
//   for the guarded call; records of the frames above are tried before it.
#pragma once

#include "ScanTypes.h"

namespace tavro {

using GuardedScan = void (*)(ScanContext* context);

// Runs scan(context) on the calling thread (the slot's thread) under the guard. Returns only
// when scan returned; after an unhandled fault the thread ends inside.
void RunGuardedScan(ScanContext* context, GuardedScan scan);

}  // namespace tavro
