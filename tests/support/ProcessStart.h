// Starting a process from a test (Windows builds). Wine, once in some thousand starts on a
// loaded machine, ends a new process while it is being started, before any of its own code
// runs: CreateProcess then fails with ERROR_INTERNAL_ERROR (and a program started from the
// shell ends at once with status 1 and no output). A test about what the program does retries
// that failure a few times; every other failure, and what the program then does, is the test's.
#pragma once

#include <windows.h>

namespace tvtest {

// CreateProcessA, tried again (at most kProcessStartTries times in all) while it fails with
// ERROR_INTERNAL_ERROR; each such failure is said on standard error. The last error is that of
// the last try.
BOOL StartProcess(LPCSTR application, LPSTR commandLine, BOOL inheritHandles, DWORD flags,
                  LPCSTR directory, LPSTARTUPINFOA startup, LPPROCESS_INFORMATION created);

constexpr int kProcessStartTries = 3;

}  // namespace tvtest
