// A wait on the window thread that keeps serving the messages other threads send to its
// windows, so that a worker blocked in SendMessage to the window cannot hold up the wait.
#pragma once

#include <windows.h>

namespace tvapp {

// True when event was set within timeoutMs; sent messages are served meanwhile (posted ones
// stay queued).
bool WaitServingSentMessages(HANDLE event, DWORD timeoutMs);

}  // namespace tvapp
