// The named objects every updater process holds for its whole life, a second instance too:
// the presence mutex other programs look for and the files-updated event "TavroEREvent" that
// a session pulses after it changed files. Created when missing, opened when they exist.
#pragma once

#include <windows.h>

#include <string>

#include "NamedObjectSecurity.h"
#include "UniqueHandle.h"
#include "WinResult.h"

namespace tvinstance {

extern const char* const kPresenceMutexName;      // "{3FB9D7D4-A109-49cd-A2FC-B4B5C6F03573}"
extern const char* const kFilesUpdatedEventName;  // "TavroEREvent"

// Rights asked for when an object made by another account must be opened instead of created.
constexpr DWORD kOpenEventAccess = SYNCHRONIZE | EVENT_MODIFY_STATE;
constexpr DWORD kOpenMutexAccess = SYNCHRONIZE;

// Creates the named manual-reset event (initially clear) with the shared descriptor, or opens
// it with kOpenEventAccess when another account made it and full access is refused.
tavro::WinResult<tavro::UniqueHandle> CreateOrOpenSharedEvent(const std::string& name, bool win9x);
// The same for the not-owned mutex.
tavro::WinResult<tavro::UniqueHandle> CreateOrOpenSharedMutex(const std::string& name, bool win9x);

class ProcessObjects {
public:
    struct Names {
        std::string presenceMutex = kPresenceMutexName;
        std::string filesUpdatedEvent = kFilesUpdatedEventName;
    };
    // Both objects, or the failure of the first one that could not be made.
    static tavro::WinResult<ProcessObjects> Create(const Names& names, bool win9x);
    static tavro::WinResult<ProcessObjects> Create() { return Create(Names{}, IsWin9xPlatform()); }

    HANDLE presenceMutex() const { return mutex_.get(); }
    HANDLE filesUpdatedEvent() const { return filesUpdated_.get(); }
    // Set, then clear at once: wakes whoever waits for new files.
    tavro::WinStatus PulseFilesUpdated() const;

private:
    tavro::UniqueHandle mutex_;
    tavro::UniqueHandle filesUpdated_;
};

}  // namespace tvinstance
