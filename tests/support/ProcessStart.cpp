// Process start with Wine's start-up failure tried again (see ProcessStart.h).
#include "ProcessStart.h"

#include <cstdio>

namespace tvtest {

BOOL StartProcess(LPCSTR application, LPSTR commandLine, BOOL inheritHandles, DWORD flags,
                  LPCSTR directory, LPSTARTUPINFOA startup, LPPROCESS_INFORMATION created)
{
    // With kProcessStartTries at 3, two ERROR_INTERNAL_ERROR failures each print a line and start
    // again, and a third returns FALSE; any other error returns FALSE at once.
    for (int attempt = 1;; ++attempt) {
        if (::CreateProcessA(application, commandLine, nullptr, nullptr, inheritHandles, flags,
                             nullptr, directory, startup, created))
            return TRUE;
        const DWORD error = ::GetLastError();
        if (error != ERROR_INTERNAL_ERROR || attempt == kProcessStartTries) return FALSE;
        // The message names the command line when one is given, else the application path.
        std::fprintf(stderr,
                     "tvtest: the process \"%s\" ended while it was being started (error %lu); "
                     "starting it once more\n",
                     commandLine ? commandLine : application, static_cast<unsigned long>(error));
        std::fflush(stderr);
    }
}

}  // namespace tvtest
