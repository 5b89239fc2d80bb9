// Registry keys, type library and service installation for TavroCom. Every step reports the
// system error it met with the key, value or service it worked on.
#include "Registration.h"

#include "TavroMail.h"
#include "UniqueHandle.h"

#include <aclapi.h>
#include <objbase.h>
#include <oleauto.h>
#include <sddl.h>

#include <string>
#include <utility>
#include <vector>

namespace tavro {

// Written by RegisterServer and WriteLaunchPermission and deleted by UnregisterServer.
const char kAppIdKey[] = "AppID\\{6B7FF909-F525-4F67-AC61-B74ED9BEB9D8}";
// Only deleted, at the start of each registration.
const char kOldAppIdKey[] = "AppID\\{B4177864-044B-47D7-A2C7-E3854F468AE6}";
// Holds an AppID value naming kAppId.
const char kExeAppIdKey[] = "AppID\\TavroCom.exe";
namespace {

const char kAppId[] = "{6B7FF909-F525-4F67-AC61-B74ED9BEB9D8}";
// Only the text of failure messages; the keys themselves are opened through the HKEY_CLASSES_ROOT
// handle.
const char kClassesRoot[] = "HKEY_CLASSES_ROOT";

// COM launch rights of the Everyone entry of the launch permission.
constexpr DWORD kComRightsExecute = 1;
constexpr DWORD kComRightsActivateLocal = 8;
// All sixteen low bits, used only in the deny entry.
constexpr DWORD kEveryComRight = 0xFFFF;

class ComInit {
public:
    // hr_ is kept so that CoUninitialize balances only a successful initialisation; a thread
    // already in another apartment gets a failure and has nothing to undo.
    ComInit() : hr_(::CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComInit()
    {
        if (SUCCEEDED(hr_)) ::CoUninitialize();
    }

private:
    HRESULT hr_;
};

// Keeps the first failure of a run of steps that all run whatever the earlier ones gave.
void KeepFirst(WinStatus& first, WinStatus next)
{
    // Successes never overwrite, and once a failure is held the later ones are dropped.
    if (first.ok() && !next.ok()) first = std::move(next);
}

std::string KeyText(const std::string& root, const std::string& key)
{
    return root + "\\" + key;
}

std::string ValueText(const std::string& root, const std::string& key, const char* name)
{
    // A null name is the key's default value, shown as "...\\(Default)".
    return KeyText(root, key) + "\\" + (name ? name : "(Default)");
}

std::string GuidText(const GUID& guid)
{
    // A GUID string is 38 characters plus the terminator, so 40 is enough; the zeroed buffers give
    // an empty string if a conversion fails.
    wchar_t wide[40] = {};
    ::StringFromGUID2(guid, wide, 40);
    char text[40] = {};
    ::WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, nullptr, nullptr);
    return text;
}

// Creates the key under HKEY_CLASSES_ROOT when missing and sets one string value.
WinStatus SetString(const std::string& key, const char* name, const char* value)
{
    UniqueRegKey k;
    // Missing intermediate keys are created too; an existing key is opened.
    LONG rc = ::RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_WRITE, nullptr, k.put(), nullptr);
    if (rc != ERROR_SUCCESS)
        return FailureOf(static_cast<uint32_t>(rc), "RegCreateKeyExA", KeyText(kClassesRoot, key));
    // The length includes the terminating NUL, as a REG_SZ value needs.
    rc = ::RegSetValueExA(k.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                          static_cast<DWORD>(strlen(value) + 1));
    if (rc != ERROR_SUCCESS)
        return FailureOf(static_cast<uint32_t>(rc), "RegSetValueExA",
                         ValueText(kClassesRoot, key, name));
    return WinStatus::Ok();
}

// Deletes one value under HKEY_CLASSES_ROOT; a missing key or value is fine.
WinStatus DeleteValue(const char* key, const char* name)
{
    UniqueRegKey k;
    LONG rc = ::RegOpenKeyExA(HKEY_CLASSES_ROOT, key, 0, KEY_WRITE, k.put());
    if (rc == ERROR_FILE_NOT_FOUND) return WinStatus::Ok();
    if (rc != ERROR_SUCCESS)
        return FailureOf(static_cast<uint32_t>(rc), "RegOpenKeyExA", KeyText(kClassesRoot, key));
    rc = ::RegDeleteValueA(k.get(), name);
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
        return FailureOf(static_cast<uint32_t>(rc), "RegDeleteValueA",
                         ValueText(kClassesRoot, key, name));
    return WinStatus::Ok();
}

// Deletes a key with everything below it; a missing key is fine. rootText names root in the
// failure.
WinStatus DeleteTree(HKEY root, const std::string& rootText, const std::string& key)
{
    const std::string where = KeyText(rootText, key);
    UniqueRegKey k;
    // KEY_READ is needed to enumerate the subkeys.
    LONG rc = ::RegOpenKeyExA(root, key.c_str(), 0, KEY_READ | KEY_WRITE, k.put());
    if (rc == ERROR_FILE_NOT_FOUND) return WinStatus::Ok();
    if (rc != ERROR_SUCCESS) return FailureOf(static_cast<uint32_t>(rc), "RegOpenKeyExA", where);
    for (;;) {
        char sub[256];
        DWORD len = sizeof sub;
        // Always index 0: each pass deletes that subkey, so the next one moves to index 0. 256
        // bytes hold the longest key name plus its NUL.
        rc = ::RegEnumKeyExA(k.get(), 0, sub, &len, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS)
            return FailureOf(static_cast<uint32_t>(rc), "RegEnumKeyExA", where);
        // The recursion is relative to the open key; where is passed so a failure deep down names
        // the full path.
        WinStatus below = DeleteTree(k.get(), where, sub);
        // The first failure below ends the walk; subkeys already deleted stay deleted.
        if (!below) return below;
    }
    // The handle is closed before its key is deleted.
    k.reset();
    // RegDeleteKeyA removes only a key without subkeys, which is why they are walked away first.
    rc = ::RegDeleteKeyA(root, key.c_str());
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
        return FailureOf(static_cast<uint32_t>(rc), "RegDeleteKeyA", where);
    return WinStatus::Ok();
}

WinStatus DeleteClassesTree(const std::string& key)
{
    return DeleteTree(HKEY_CLASSES_ROOT, kClassesRoot, key);
}

std::wstring Wide(const char* text)
{
    int n = ::MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    // n includes the terminator; a failed conversion gives n of 0, a one-character buffer and,
    // after the trim below, an empty string.
    std::wstring out(static_cast<size_t>(n > 0 ? n : 1), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text, -1, &out[0], n);
    out.resize(wcslen(out.c_str()));
    return out;
}

WinFailure TypeLibFailure(HRESULT hr, const char* operation, const char* exePath)
{
    // The HRESULT goes into the failure's error field; TypeLibFailed reads it back as the process
    // result.
    return FailureOf(static_cast<uint32_t>(hr), operation, exePath);
}

// The failures carry the HRESULT of the type-library call as their code.
WinStatus RegisterTypeLibrary(const char* exePath)
{
    ITypeLib* lib = nullptr;
    std::wstring path = Wide(exePath);
    // REGKIND_NONE loads without registering, so the one registration is the RegisterTypeLib call
    // with the path.
    HRESULT hr = ::LoadTypeLibEx(path.c_str(), REGKIND_NONE, &lib);
    if (FAILED(hr)) return TypeLibFailure(hr, "LoadTypeLibEx", exePath);
    hr = ::RegisterTypeLib(lib, &path[0], nullptr);
    // Released before the result is checked, so both outcomes drop the reference.
    lib->Release();
    if (FAILED(hr)) return TypeLibFailure(hr, "RegisterTypeLib", exePath);
    return WinStatus::Ok();
}

WinStatus UnregisterTypeLibrary(const char* exePath)
{
    ITypeLib* lib = nullptr;
    HRESULT hr = ::LoadTypeLibEx(Wide(exePath).c_str(), REGKIND_NONE, &lib);
    if (FAILED(hr)) return TypeLibFailure(hr, "LoadTypeLibEx", exePath);
    TLIBATTR* attr = nullptr;
    hr = lib->GetLibAttr(&attr);
    // step names the call that produced hr: GetLibAttr when it failed, otherwise
    // UnRegisterTypeLib.
    const char* step = "ITypeLib::GetLibAttr";
    if (SUCCEEDED(hr)) {
        // Keyed by the library's own GUID, version, locale and system kind as read from the
        // executable.
        hr = ::UnRegisterTypeLib(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid,
                                 attr->syskind);
        step = "UnRegisterTypeLib";
        // Released only when GetLibAttr handed out attributes.
        lib->ReleaseTLibAttr(attr);
    }
    lib->Release();
    // A library that was never registered is not an error here.
    if (FAILED(hr) && hr != TYPE_E_REGISTRYACCESS && hr != TYPE_E_LIBNOTREGISTERED)
        return TypeLibFailure(hr, step, exePath);
    return WinStatus::Ok();
}

// The class key, the ProgID keys and, for a service, the AppID link of one component row;
// stops at the first failure.
WinStatus RegisterComponent(const ComponentRow& row, const char* exePath, bool asService)
{
    std::string clsid = GuidText(*row.clsid);
    std::string key = "CLSID\\" + clsid;
    WinStatus s = SetString(key, nullptr, row.friendlyName);
    // The two layouts replace each other: a service registration writes an AppID value (the
    // class's own GUID text) and drops LocalServer32; a local-server one writes the executable
    // path and drops the AppID value.
    if (asService) {
        if (s) s = SetString(key, "AppID", clsid.c_str());
        if (s) s = DeleteClassesTree(key + "\\LocalServer32");
    } else {
        if (s) s = SetString(key + "\\LocalServer32", nullptr, exePath);
        if (s) s = DeleteValue(key.c_str(), "AppID");
    }
    if (s) s = SetString(key + "\\ProgID", nullptr, row.progId);
    if (s) s = SetString(key + "\\VersionIndependentProgID", nullptr, row.versionIndependentProgId);
    // The version-independent ProgID gets the friendly name, the class GUID and a CurVer naming
    // the versioned ProgID.
    std::string vi = row.versionIndependentProgId;
    if (s) s = SetString(vi, nullptr, row.friendlyName);
    if (s) s = SetString(vi + "\\CLSID", nullptr, clsid.c_str());
    if (s) s = SetString(vi + "\\CurVer", nullptr, row.progId);
    std::string p = row.progId;
    if (s) s = SetString(p, nullptr, row.friendlyName);
    if (s) s = SetString(p + "\\CLSID", nullptr, clsid.c_str());
    // Each step runs only while s is good, so s holds the first failure and nothing after it is
    // written.
    return s;
}

// Every key tree of one component row is deleted, whatever the others gave.
WinStatus UnregisterComponent(const ComponentRow& row)
{
    // The class key goes with all its subkeys, LocalServer32 and ProgID among them.
    WinStatus first = DeleteClassesTree("CLSID\\" + GuidText(*row.clsid));
    KeepFirst(first, DeleteClassesTree(row.progId));
    KeepFirst(first, DeleteClassesTree(row.versionIndependentProgId));
    return first;
}

// The outcome of the registry and service steps: E_FAIL with their failure.
RegistrationOutcome StepsFailed(WinStatus status)
{
    return RegistrationOutcome{E_FAIL, std::move(status)};
}

// The outcome of a type-library step: its own HRESULT with its failure.
RegistrationOutcome TypeLibFailed(WinStatus status)
{
    // Only valid for a failed status whose error was filled in by TypeLibFailure.
    const HRESULT hr = static_cast<HRESULT>(status.failure().error);
    return RegistrationOutcome{hr, std::move(status)};
}

}  // namespace

bool IsServiceInstalled(const char* serviceName)
{
    // Any failure to open, a missing service or missing access alike, reads as not installed.
    UniqueServiceHandle scm(::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!scm) return false;
    UniqueServiceHandle service(::OpenServiceA(scm.get(), serviceName, SERVICE_QUERY_CONFIG));
    return static_cast<bool>(service);
}

WinStatus InstallService(const char* serviceName, const char* exePath)
{
    // An existing service is left as it is, not reconfigured.
    if (IsServiceInstalled(serviceName)) return WinStatus::Ok();
    UniqueServiceHandle scm(::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!scm) return LastFailure("OpenSCManagerA");
    // Quoted so a path with spaces reads as one program path.
    std::string quoted = std::string("\"") + exePath + "\"";
    // The dependency list ends with two NULs: the explicit one and the literal's own.
    static const char kDependencies[] = "RPCSS\0";
    UniqueServiceHandle service(
        ::CreateServiceA(scm.get(), serviceName, serviceName, SERVICE_ALL_ACCESS,
                         SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                         quoted.c_str(), nullptr, nullptr, kDependencies, nullptr, nullptr));
    if (service) return WinStatus::Ok();
    WinFailure failure = LastFailure("CreateServiceA", serviceName);
    // A service created by someone else between the check above and this call counts as installed.
    if (failure.error == ERROR_SERVICE_EXISTS) return WinStatus::Ok();
    return failure;
}

WinStatus RemoveService(const char* serviceName)
{
    UniqueServiceHandle scm(::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!scm) return LastFailure("OpenSCManagerA");
    UniqueServiceHandle service(::OpenServiceA(scm.get(), serviceName, SERVICE_STOP | DELETE));
    if (!service) {
        WinFailure failure = LastFailure("OpenServiceA", serviceName);
        if (failure.error == ERROR_SERVICE_DOES_NOT_EXIST) return WinStatus::Ok();
        return failure;
    }
    SERVICE_STATUS status;
    ::ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
    if (::DeleteService(service.get())) return WinStatus::Ok();
    WinFailure failure = LastFailure("DeleteService", serviceName);
    // A service already marked for deletion counts as removed.
    if (failure.error == ERROR_SERVICE_MARKED_FOR_DELETE) return WinStatus::Ok();
    return failure;
}

WinStatus WriteLaunchPermission()
{
    // Start from the machine's default launch permission, made absolute.
    std::vector<BYTE> relative;
    bool restricted = false;
    {
        UniqueRegKey ole;
        if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Ole", 0, KEY_READ,
                            ole.put()) == ERROR_SUCCESS) {
            DWORD size = 0;
            // The first query only reports the value's size.
            if (::RegQueryValueExA(ole.get(), "DefaultLaunchPermission", nullptr, nullptr, nullptr,
                                   &size) == ERROR_SUCCESS &&
                size > 0) {
                relative.resize(size);
                // An unreadable or invalid value empties relative, and the empty descriptor is
                // used instead.
                if (::RegQueryValueExA(ole.get(), "DefaultLaunchPermission", nullptr, nullptr,
                                       relative.data(), &size) != ERROR_SUCCESS ||
                    !::IsValidSecurityDescriptor(relative.data()))
                    relative.clear();
            }
            // Only whether this value exists is read; its content is not.
            restricted = ::RegQueryValueExA(ole.get(), "MachineLaunchRestriction", nullptr, nullptr,
                                            nullptr, nullptr) == ERROR_SUCCESS;
        }
    }

    SECURITY_DESCRIPTOR absolute;
    // The buffers MakeAbsoluteSD fills with the default's owner, group and lists; when any is too
    // small the call fails and the empty descriptor is used.
    std::vector<BYTE> owner(SECURITY_MAX_SID_SIZE), group(SECURITY_MAX_SID_SIZE);
    std::vector<BYTE> oldDacl(1024), oldSacl(1024);
    if (!relative.empty()) {
        DWORD absSize = sizeof absolute, daclSize = 1024, saclSize = 1024;
        DWORD ownerSize = SECURITY_MAX_SID_SIZE, groupSize = SECURITY_MAX_SID_SIZE;
        if (!::MakeAbsoluteSD(relative.data(), &absolute, &absSize,
                              reinterpret_cast<PACL>(oldDacl.data()), &daclSize,
                              reinterpret_cast<PACL>(oldSacl.data()), &saclSize, owner.data(),
                              &ownerSize, group.data(), &groupSize))
            relative.clear();
    }
    // Initialised only when there is no usable default; otherwise absolute already holds the
    // default's owner, group and system list.
    if (relative.empty() &&
        !::InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION))
        return LastFailure("InitializeSecurityDescriptor");

    // One entry for Everyone: execute and local activation where the machine restricts
    // launches, otherwise everything denied.
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    UniqueSid everyone;
    if (!::AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0,
                                    everyone.put()))
        return LastFailure("AllocateAndInitializeSid", "Everyone");
    // 256 bytes hold the one entry with the one-sub-authority Everyone SID.
    std::vector<BYTE> dacl(256);
    PACL acl = reinterpret_cast<PACL>(dacl.data());
    if (!::InitializeAcl(acl, static_cast<DWORD>(dacl.size()), ACL_REVISION))
        return LastFailure("InitializeAcl", "LaunchPermission");
    if (restricted) {
        if (!::AddAccessAllowedAce(acl, ACL_REVISION, kComRightsExecute | kComRightsActivateLocal,
                                   everyone.get()))
            return LastFailure("AddAccessAllowedAce", "Everyone");
    } else if (!::AddAccessDeniedAce(acl, ACL_REVISION, kEveryComRight, everyone.get())) {
        return LastFailure("AddAccessDeniedAce", "Everyone");
    }
    // Replaces whatever access list the default carried.
    if (!::SetSecurityDescriptorDacl(&absolute, TRUE, acl, FALSE))
        return LastFailure("SetSecurityDescriptorDacl", "LaunchPermission");

    std::vector<BYTE> stored;
    DWORD size = 0;
    ::MakeSelfRelativeSD(&absolute, nullptr, &size);
    if (size == 0) return LastFailure("MakeSelfRelativeSD", "LaunchPermission");
    stored.resize(size);
    // The self-relative form keeps everything in one block, as the binary registry value needs.
    if (!::MakeSelfRelativeSD(&absolute, stored.data(), &size))
        return LastFailure("MakeSelfRelativeSD", "LaunchPermission");

    UniqueRegKey appId;
    LONG rc = ::RegCreateKeyExA(HKEY_CLASSES_ROOT, kAppIdKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_WRITE, nullptr, appId.put(), nullptr);
    if (rc != ERROR_SUCCESS)
        return FailureOf(static_cast<uint32_t>(rc), "RegCreateKeyExA",
                         KeyText(kClassesRoot, kAppIdKey));
    rc = ::RegSetValueExA(appId.get(), "LaunchPermission", 0, REG_BINARY, stored.data(),
                          static_cast<DWORD>(stored.size()));
    if (rc != ERROR_SUCCESS)
        return FailureOf(static_cast<uint32_t>(rc), "RegSetValueExA",
                         ValueText(kClassesRoot, kAppIdKey, "LaunchPermission"));
    return WinStatus::Ok();
}

RegistrationOutcome RegisterServer(const RegistrationTarget& target, bool asService)
{
    ComInit com;
    // What an earlier registration left goes first; a failure here does not stop the steps
    // below, which meet it again when it matters.
    static_cast<void>(RemoveService(target.serviceName));
    // Results ignored, as the comment above says.
    static_cast<void>(DeleteClassesTree(kOldAppIdKey));

    WinStatus s = SetString(kExeAppIdKey, "AppID", kAppId);
    if (s) s = SetString(kAppIdKey, nullptr, target.serviceName);
    // LocalService is removed first so a non-service registration leaves none; it is written again
    // only in service mode.
    if (s) s = DeleteValue(kAppIdKey, "LocalService");
    if (s && asService) {
        s = SetString(kAppIdKey, "LocalService", target.serviceName);
        // The launch permission and the service are written only in service mode, and only after
        // the AppID keys succeeded.
        if (s) s = WriteLaunchPermission();
        if (s) s = InstallService(target.serviceName, target.exePath);
    }
    if (!s) return StepsFailed(std::move(s));

    // The type library goes before the class keys, and its failure returns its own HRESULT rather
    // than E_FAIL.
    WinStatus typeLib = RegisterTypeLibrary(target.exePath);
    if (!typeLib) return TypeLibFailed(std::move(typeLib));
    for (int i = 0; i < target.componentCount; ++i) {
        s = RegisterComponent(target.components[i], target.exePath, asService);
        // The first failed row ends registration; rows before it stay registered.
        if (!s) return StepsFailed(std::move(s));
    }
    return RegistrationOutcome{};
}

RegistrationOutcome UnregisterServer(const RegistrationTarget& target)
{
    ComInit com;
    // Every step below runs whatever the earlier ones gave, keeping only the first failure.
    WinStatus first = DeleteClassesTree(kAppIdKey);
    KeepFirst(first, DeleteClassesTree(kExeAppIdKey));
    KeepFirst(first, RemoveService(target.serviceName));
    // Kept apart because a type-library failure reports its own HRESULT.
    WinStatus typeLib = UnregisterTypeLibrary(target.exePath);
    for (int i = 0; i < target.componentCount; ++i)
        KeepFirst(first, UnregisterComponent(target.components[i]));
    // A registry or service failure outranks a type-library one: when both fail the result is
    // E_FAIL.
    if (!first) return StepsFailed(std::move(first));
    if (!typeLib) return TypeLibFailed(std::move(typeLib));
    return RegistrationOutcome{};
}

}  // namespace tavro
