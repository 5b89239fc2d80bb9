// Security of the updater's named objects: the system and the administrators have full
// access; the interactive users (the desktop's own programs of the product) may open, wait
// on, set and clear the events and hold the mutex, but not change their permissions or
// owner; the presence pipe is for the system and the administrators alone. The accounts of
// batch and service logons (a hosting machine's customers) get nothing. The creating
// account stays the owner (the descriptor names no owner). The 9x family has no security:
// no descriptor there.
#pragma once

#include <windows.h>

#include <string>

#include "UniqueHandle.h"
#include "WinResult.h"

namespace tvinstance {

enum class NamedObjectKind { kEvent, kMutex, kPipe };

// The right to read an event's state; the user-mode headers do not name it.
constexpr DWORD kEventQueryState = 0x0001;

// Rights of the interactive users on each kind: no WRITE_DAC, no WRITE_OWNER, and for the
// pipe no right to add instances of its own.
constexpr DWORD kUserEventAccess =
    SYNCHRONIZE | EVENT_MODIFY_STATE | kEventQueryState | READ_CONTROL;
constexpr DWORD kUserMutexAccess = SYNCHRONIZE | MUTEX_MODIFY_STATE | READ_CONTROL;
constexpr DWORD kUserPipeAccess =
    (FILE_GENERIC_READ | FILE_GENERIC_WRITE) & ~FILE_CREATE_PIPE_INSTANCE;

// Full rights of the system and the administrators on each kind.
DWORD FullAccessOf(NamedObjectKind kind);
DWORD UserAccessOf(NamedObjectKind kind);

// The descriptor in security descriptor definition language: a protected DACL granting
// SYSTEM and Administrators FullAccessOf(kind) and, for events and the mutex, Interactive
// users UserAccessOf(kind).
std::string NamedObjectSddl(NamedObjectKind kind);

// Security attributes for creating one named object; attributes() is null on the 9x family.
class NamedObjectSecurity {
public:
    // On the 9x family no descriptor is built (attributes() is then null).
    static tavro::WinResult<NamedObjectSecurity> Make(NamedObjectKind kind, bool win9x);
    // Null when no descriptor is used.
    SECURITY_ATTRIBUTES* attributes();

    NamedObjectSecurity(NamedObjectSecurity&&) noexcept = default;
    NamedObjectSecurity& operator=(NamedObjectSecurity&&) noexcept = default;

private:
    NamedObjectSecurity() = default;
    tavro::UniqueLocalMemory descriptor_;
    SECURITY_ATTRIBUTES attributes_{};
};

// True on the 9x family (no security on named objects).
bool IsWin9xPlatform();

}  // namespace tvinstance
