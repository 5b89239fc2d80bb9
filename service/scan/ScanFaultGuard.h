// The structured-exception guard of scan threads. The compiler has no __try/__except, so a
// vectored exception handler (registered once per process) stands in for it: a fault on a
// thread that is inside a guarded region marks that thread's scan context as faulted and
// ends the thread; faults elsewhere are left to the normal handling.
#pragma once

#include "ScanTypes.h"

namespace tavro {

class ScanFaultGuard {
public:
    // Guards the calling thread's scan of the given context until destruction.
    explicit ScanFaultGuard(ScanContext* context);
    ~ScanFaultGuard();
    ScanFaultGuard(const ScanFaultGuard&) = delete;
    ScanFaultGuard& operator=(const ScanFaultGuard&) = delete;
};

}  // namespace tavro
