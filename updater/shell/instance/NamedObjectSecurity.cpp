// The descriptor of the updater's named objects, built from its SDDL text.
#include "NamedObjectSecurity.h"

#include <sddl.h>

#include "AccessControl.h"

namespace tvinstance {

// Maps each kind to its full access mask. A value outside the three enumerators falls out of the
// switch and gets 0.
DWORD FullAccessOf(NamedObjectKind kind)
{
    switch (kind) {
        case NamedObjectKind::kEvent: return EVENT_ALL_ACCESS;
        case NamedObjectKind::kMutex: return MUTEX_ALL_ACCESS;
        case NamedObjectKind::kPipe: return FILE_ALL_ACCESS;
    }
    return 0;
}

// Maps each kind to the masks for interactive users from the header. The pipe mask gives those
// users no write-DAC or write-owner right, but the pipe's SDDL never grants that mask to anyone.
DWORD UserAccessOf(NamedObjectKind kind)
{
    switch (kind) {
        case NamedObjectKind::kEvent: return kUserEventAccess;
        case NamedObjectKind::kMutex: return kUserMutexAccess;
        case NamedObjectKind::kPipe: return kUserPipeAccess;
    }
    return 0;
}

std::string NamedObjectSddl(NamedObjectKind kind)
{
    using tavro::account::kAdministrators;
    using tavro::account::kInteractive;
    using tavro::account::kSystem;
    const DWORD full = FullAccessOf(kind);
    // The presence pipe: only a privileged updater may serve or reach it.
    if (kind == NamedObjectKind::kPipe)
        return tavro::ProtectedDaclSddl({{kSystem, full}, {kAdministrators, full}});
    return tavro::ProtectedDaclSddl(
        {{kSystem, full}, {kAdministrators, full}, {kInteractive, UserAccessOf(kind)}});
}

tavro::WinResult<NamedObjectSecurity> NamedObjectSecurity::Make(NamedObjectKind kind, bool win9x)
{
    NamedObjectSecurity security;
    // On the 9x family descriptor_ stays empty, so attributes() later returns null and the object
    // is created without a descriptor.
    if (win9x) return security;
    const std::string sddl = NamedObjectSddl(kind);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1,
                                                                &descriptor, nullptr)) {
        return tavro::LastFailure("ConvertStringSecurityDescriptorToSecurityDescriptorA", sddl);
    }
    // The descriptor buffer is allocated by the conversion call and handed to descriptor_.
    // attributes_ points at that block rather than into this object, so the defaulted move keeps
    // the pointer valid.
    security.descriptor_.reset(descriptor);
    security.attributes_.nLength = sizeof security.attributes_;
    security.attributes_.lpSecurityDescriptor = descriptor;
    security.attributes_.bInheritHandle = FALSE;
    return security;
}

SECURITY_ATTRIBUTES* NamedObjectSecurity::attributes()
{
    // A null pointer, rather than attributes with a null descriptor, is what the create calls
    // receive when no descriptor was built.
    return descriptor_ ? &attributes_ : nullptr;
}

bool IsWin9xPlatform()
{
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // If the version query fails, the platform counts as NT, so a descriptor is still built.
    if (!::GetVersionExA(&version)) return false;
#pragma GCC diagnostic pop
    return version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
}

}  // namespace tvinstance
