// The presence mutex and the files-updated event of every updater process.
#include "ProcessObjects.h"

namespace tvinstance {

// Default names in ProcessObjects::Names. The processes that share these objects meet only through
// these exact strings.
const char* const kPresenceMutexName = "{3FB9D7D4-A109-49cd-A2FC-B4B5C6F03573}";
const char* const kFilesUpdatedEventName = "TavroEREvent";

tavro::WinResult<tavro::UniqueHandle> CreateOrOpenSharedEvent(const std::string& name, bool win9x)
{
    auto security = NamedObjectSecurity::Make(NamedObjectKind::kEvent, win9x);
    if (!security) return security.failure();
    tavro::UniqueHandle event(
        ::CreateEventA(security.value().attributes(), TRUE, FALSE, name.c_str()));
    if (event) return event;
    // Only an access refusal leads to opening instead. Any other error from the create call is
    // returned as the failure.
    if (::GetLastError() != ERROR_ACCESS_DENIED) return tavro::LastFailure("CreateEventA", name);
    // Made by another account: our descriptor lets every user wait and set, not own it.
    event.reset(::OpenEventA(kOpenEventAccess, FALSE, name.c_str()));
    if (!event) return tavro::LastFailure("OpenEventA", name);
    return event;
}

tavro::WinResult<tavro::UniqueHandle> CreateOrOpenSharedMutex(const std::string& name, bool win9x)
{
    auto security = NamedObjectSecurity::Make(NamedObjectKind::kMutex, win9x);
    if (!security) return security.failure();
    // Passing FALSE means the mutex is never owned here. Presence is shown by holding an open
    // handle, not by owning the mutex.
    tavro::UniqueHandle mutex(::CreateMutexA(security.value().attributes(), FALSE, name.c_str()));
    if (mutex) return mutex;
    if (::GetLastError() != ERROR_ACCESS_DENIED) return tavro::LastFailure("CreateMutexA", name);
    // The open asks for SYNCHRONIZE alone, which is within the mutex rights granted to interactive
    // users.
    mutex.reset(::OpenMutexA(kOpenMutexAccess, FALSE, name.c_str()));
    if (!mutex) return tavro::LastFailure("OpenMutexA", name);
    return mutex;
}

tavro::WinResult<ProcessObjects> ProcessObjects::Create(const Names& names, bool win9x)
{
    ProcessObjects objects;
    // The mutex is made before the event. If the event then fails, the objects holding the mutex
    // handle are dropped on return.
    auto mutex = CreateOrOpenSharedMutex(names.presenceMutex, win9x);
    if (!mutex) return mutex.failure();
    objects.mutex_ = std::move(mutex.value());
    auto event = CreateOrOpenSharedEvent(names.filesUpdatedEvent, win9x);
    if (!event) return event.failure();
    objects.filesUpdated_ = std::move(event.value());
    return objects;
}

tavro::WinStatus ProcessObjects::PulseFilesUpdated() const
{
    // On a manual-reset event, setting and then clearing releases the threads already waiting. A
    // wait that begins after ResetEvent does not see this pulse.
    if (!::SetEvent(filesUpdated_.get()))
        return tavro::LastFailure("SetEvent", kFilesUpdatedEventName);
    if (!::ResetEvent(filesUpdated_.get()))
        return tavro::LastFailure("ResetEvent", kFilesUpdatedEventName);
    return tavro::WinStatus::Ok();
}

}  // namespace tvinstance
