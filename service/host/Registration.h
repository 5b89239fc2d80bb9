// Registration of TavroCom in the registry and with the service control manager: the AppID
// with its launch permission, the class and ProgID keys of the component table, the type
// library, and installation and removal of the Windows service.
#pragma once

#include <windows.h>

namespace tavro {

struct ComponentRow;

// "Tavro (R) Scan Mail Component" and friends: what registration writes for one class.
struct RegistrationTarget {
    const char* serviceName;   // "TavroCom"
    const char* exePath;       // full path of TavroCom.exe
    ComponentRow* components;  // the component table
    int componentCount;
};

HRESULT RegisterServer(const RegistrationTarget& target, bool asService);
HRESULT UnregisterServer(const RegistrationTarget& target);

bool IsServiceInstalled(const char* serviceName);
bool InstallService(const char* serviceName, const char* exePath);
bool RemoveService(const char* serviceName);

// Writes the AppID's "LaunchPermission": the machine's default launch permission (or an
// empty descriptor) with its access list replaced by one entry for Everyone.
bool WriteLaunchPermission();

extern const char kAppIdKey[];     // "AppID\\{6B7FF909-F525-4F67-AC61-B74ED9BEB9D8}"
extern const char kOldAppIdKey[];  // "AppID\\{B4177864-044B-47D7-A2C7-E3854F468AE6}"
extern const char kExeAppIdKey[];  // "AppID\\TavroCom.exe"

}  // namespace tavro
