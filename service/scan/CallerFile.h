// The message file as its caller opens it: ScanMail impersonates the COM caller for the open
// only and reverts at once, so that a scan reaches no file its caller could not read itself
// (nor a remote share in the service's name). The scan then reads through that handle.
#pragma once

#include <windows.h>

#include <string>

#include "UniqueHandle.h"
#include "WinResult.h"

namespace tavro {

// How the service acts as its caller: impersonate, then revert. COM's calls in the service;
// tests give their own.
struct CallerIdentity {
    const char* impersonateStep;  // the name a failure of impersonate carries
    HRESULT (*impersonate)();
    HRESULT (*revert)();
};

// CoImpersonateClient and CoRevertToSelf; a call without a COM call context (from a thread of
// this process) impersonates this process itself.
const CallerIdentity& ComCallerIdentity();
// The process itself as the caller (ImpersonateSelf, RevertToSelf): for hosts that call the
// object on their own threads, outside any COM call (benchmarks, tests).
const CallerIdentity& ThisProcessIdentity();

// Contract: opens path for reading (sharing reads and writes, as the engine's own opens do)
// while impersonating the caller, and reverts whatever the open gave. A failed impersonation
// opens nothing; a failed revert closes the handle and fails too (the thread must not go on
// as the caller).
WinResult<UniqueHandle> OpenAsCaller(const std::string& path, const CallerIdentity& caller);

}  // namespace tavro
