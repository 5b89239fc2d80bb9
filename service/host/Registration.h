// Registration of TavroCom in the registry and with the service control manager: the AppID
// with its launch permission, the class and ProgID keys of the component table, the type
// library, and installation and removal of the Windows service.
#pragma once

#include <windows.h>

#include "WinResult.h"

namespace tavro {

struct ComponentRow;

// "Tavro (R) Scan Mail Component" and friends: what registration writes for one class.
struct RegistrationTarget {
    const char* serviceName;   // "TavroCom"
    const char* exePath;       // full path of TavroCom.exe
    ComponentRow* components;  // the component table
    int componentCount;
};

// What registration ends with: the HRESULT the process exits with (E_FAIL for a failed
// registry or service step, the type library's own result for a failed type-library step)
// and, when it failed, the step with its system error.
struct RegistrationOutcome {
    HRESULT result = S_OK;
    WinStatus status;
};

RegistrationOutcome RegisterServer(const RegistrationTarget& target, bool asService);
RegistrationOutcome UnregisterServer(const RegistrationTarget& target);

bool IsServiceInstalled(const char* serviceName);
// An existing service counts as installed; a missing one as removed.
WinStatus InstallService(const char* serviceName, const char* exePath);
WinStatus RemoveService(const char* serviceName);

// Writes the AppID's "LaunchPermission": the machine's default launch permission (or an
// empty descriptor) with its access list replaced by one entry for Everyone.
WinStatus WriteLaunchPermission();

extern const char kAppIdKey[];     // "AppID\\{6B7FF909-F525-4F67-AC61-B74ED9BEB9D8}"
extern const char kOldAppIdKey[];  // "AppID\\{B4177864-044B-47D7-A2C7-E3854F468AE6}"
extern const char kExeAppIdKey[];  // "AppID\\TavroCom.exe"

}  // namespace tavro
