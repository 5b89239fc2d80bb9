// Owner for WinInet handles (sessions, connections, requests, opened URLs). Kept apart from
// UniqueHandle.h so that only the transport includes <wininet.h> and links wininet.
#pragma once

#include <windows.h>
#include <wininet.h>

#include "UniqueHandle.h"

namespace tavro {

struct InternetHandleTraits {
    using type = HINTERNET;
    static type invalid() noexcept { return nullptr; }
    static bool valid(type h) noexcept { return h != nullptr; }
    static void close(type h) noexcept { ::InternetCloseHandle(h); }
};
using UniqueInternetHandle = BasicHandle<InternetHandleTraits>;

}  // namespace tavro
