// Process-wide COM security of the service: callers on this machine only.
#pragma once

#include <windows.h>

namespace tavro {

// CoInitializeSecurity with an absolute descriptor whose owner and group come from the
// thread token (the process token when the thread has none) and whose access list admits
// local callers only (network logons denied); packet authentication, impersonation.
HRESULT InitializeLocalComSecurity();

}  // namespace tavro
