// Reading the installed-components flags from the registry.
#include "InstalledComponents.h"

#include <windows.h>

#include "UniqueHandle.h"

namespace tvapp {

const char* const kInstalledComponentsKey = "SOFTWARE\\Ostrel\\InstalledComponents";

namespace {

bool HasValue(HKEY key, const char* name)
{
    // Passing null type and data only tests whether the value exists; its type and contents are
    // ignored.
    return ::RegQueryValueExA(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

}  // namespace

InstalledComponents ReadInstalledComponents(const std::string& keyPath)
{
    InstalledComponents found;
    tavro::UniqueRegKey key;
    // Any failure to open, whether a missing key or denied read access, returns both flags false.
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, key.put()) !=
        ERROR_SUCCESS)
        return found;
    // Either of two value names sets each flag, and the same key handle serves all four queries.
    found.parentalControl =
        HasValue(key.get(), "ParentalControl") || HasValue(key.get(), "NetFilterParentalControl");
    found.webGate = HasValue(key.get(), "WardenGate") || HasValue(key.get(), "NetFilterHttp");
    return found;
}

}  // namespace tvapp
