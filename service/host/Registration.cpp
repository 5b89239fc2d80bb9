// Registry keys, type library and service installation for TavroCom.
#include "Registration.h"

#include "TavroMail.h"
#include "Locks.h"
#include "UniqueHandle.h"

#include <aclapi.h>
#include <objbase.h>
#include <oleauto.h>
#include <sddl.h>

#include <string>
#include <vector>

namespace tavro {

const char kAppIdKey[] = "AppID\\{6B7FF909-F525-4F67-AC61-B74ED9BEB9D8}";
const char kOldAppIdKey[] = "AppID\\{B4177864-044B-47D7-A2C7-E3854F468AE6}";
const char kExeAppIdKey[] = "AppID\\TavroCom.exe";
namespace {

const char kAppId[] = "{6B7FF909-F525-4F67-AC61-B74ED9BEB9D8}";

struct ScHandleTraits {
    using type = SC_HANDLE;
    static type invalid() noexcept { return nullptr; }
    static bool valid(type h) noexcept { return h != nullptr; }
    static void close(type h) noexcept { ::CloseServiceHandle(h); }
};
using UniqueScHandle = BasicHandle<ScHandleTraits>;

class ComInit {
public:
    ComInit() : hr_(::CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComInit()
    {
        if (SUCCEEDED(hr_)) ::CoUninitialize();
    }

private:
    HRESULT hr_;
};

std::string GuidText(const GUID& guid)
{
    wchar_t wide[40] = {};
    ::StringFromGUID2(guid, wide, 40);
    char text[40] = {};
    ::WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, nullptr, nullptr);
    return text;
}

bool SetString(HKEY root, const std::string& key, const char* name, const char* value)
{
    UniqueRegKey k;
    if (::RegCreateKeyExA(root, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                          nullptr, k.put(), nullptr) != ERROR_SUCCESS)
        return false;
    return ::RegSetValueExA(k.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                            static_cast<DWORD>(strlen(value) + 1)) == ERROR_SUCCESS;
}

bool DeleteValue(HKEY root, const char* key, const char* name)
{
    UniqueRegKey k;
    LONG rc = ::RegOpenKeyExA(root, key, 0, KEY_WRITE, k.put());
    if (rc == ERROR_FILE_NOT_FOUND) return true;
    if (rc != ERROR_SUCCESS) return false;
    rc = ::RegDeleteValueA(k.get(), name);
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

// Deletes a key with everything below it; a missing key is fine.
bool DeleteTree(HKEY root, const std::string& key)
{
    UniqueRegKey k;
    LONG rc = ::RegOpenKeyExA(root, key.c_str(), 0, KEY_READ | KEY_WRITE, k.put());
    if (rc == ERROR_FILE_NOT_FOUND) return true;
    if (rc != ERROR_SUCCESS) return false;
    for (;;) {
        char sub[256];
        DWORD len = sizeof sub;
        rc = ::RegEnumKeyExA(k.get(), 0, sub, &len, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS || !DeleteTree(k.get(), sub)) return false;
    }
    k.reset();
    rc = ::RegDeleteKeyA(root, key.c_str());
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

std::wstring Wide(const char* text)
{
    int n = ::MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::wstring out(static_cast<size_t>(n > 0 ? n : 1), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text, -1, &out[0], n);
    out.resize(wcslen(out.c_str()));
    return out;
}

HRESULT RegisterTypeLibrary(const char* exePath)
{
    ITypeLib* lib = nullptr;
    std::wstring path = Wide(exePath);
    HRESULT hr = ::LoadTypeLibEx(path.c_str(), REGKIND_NONE, &lib);
    if (FAILED(hr)) return hr;
    hr = ::RegisterTypeLib(lib, &path[0], nullptr);
    lib->Release();
    return hr;
}

HRESULT UnregisterTypeLibrary(const char* exePath)
{
    ITypeLib* lib = nullptr;
    HRESULT hr = ::LoadTypeLibEx(Wide(exePath).c_str(), REGKIND_NONE, &lib);
    if (FAILED(hr)) return hr;
    TLIBATTR* attr = nullptr;
    hr = lib->GetLibAttr(&attr);
    if (SUCCEEDED(hr)) {
        hr = ::UnRegisterTypeLib(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid,
                                 attr->syskind);
        lib->ReleaseTLibAttr(attr);
    }
    lib->Release();
    // A library that was never registered is not an error here.
    return hr == TYPE_E_REGISTRYACCESS || hr == TYPE_E_LIBNOTREGISTERED ? S_OK : hr;
}

bool RegisterComponent(const ComponentRow& row, const char* exePath, bool asService)
{
    std::string clsid = GuidText(*row.clsid);
    std::string key = "CLSID\\" + clsid;
    bool ok = SetString(HKEY_CLASSES_ROOT, key, nullptr, row.friendlyName);
    if (asService) {
        ok = ok && SetString(HKEY_CLASSES_ROOT, key, "AppID", clsid.c_str());
        ok = ok && DeleteTree(HKEY_CLASSES_ROOT, key + "\\LocalServer32");
    } else {
        ok = ok && SetString(HKEY_CLASSES_ROOT, key + "\\LocalServer32", nullptr, exePath);
        ok = ok && DeleteValue(HKEY_CLASSES_ROOT, key.c_str(), "AppID");
    }
    ok = ok && SetString(HKEY_CLASSES_ROOT, key + "\\ProgID", nullptr, row.progId);
    ok = ok && SetString(HKEY_CLASSES_ROOT, key + "\\VersionIndependentProgID", nullptr,
                         row.versionIndependentProgId);
    std::string vi = row.versionIndependentProgId;
    ok = ok && SetString(HKEY_CLASSES_ROOT, vi, nullptr, row.friendlyName);
    ok = ok && SetString(HKEY_CLASSES_ROOT, vi + "\\CLSID", nullptr, clsid.c_str());
    ok = ok && SetString(HKEY_CLASSES_ROOT, vi + "\\CurVer", nullptr, row.progId);
    std::string p = row.progId;
    ok = ok && SetString(HKEY_CLASSES_ROOT, p, nullptr, row.friendlyName);
    ok = ok && SetString(HKEY_CLASSES_ROOT, p + "\\CLSID", nullptr, clsid.c_str());
    return ok;
}

bool UnregisterComponent(const ComponentRow& row)
{
    bool ok = DeleteTree(HKEY_CLASSES_ROOT, "CLSID\\" + GuidText(*row.clsid));
    ok = DeleteTree(HKEY_CLASSES_ROOT, row.progId) && ok;
    ok = DeleteTree(HKEY_CLASSES_ROOT, row.versionIndependentProgId) && ok;
    return ok;
}

}  // namespace

bool IsServiceInstalled(const char* serviceName)
{
    UniqueScHandle scm(::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!scm) return false;
    UniqueScHandle service(::OpenServiceA(scm.get(), serviceName, SERVICE_QUERY_CONFIG));
    return static_cast<bool>(service);
}

bool InstallService(const char* serviceName, const char* exePath)
{
    if (IsServiceInstalled(serviceName)) return true;
    UniqueScHandle scm(::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!scm) return false;
    std::string quoted = std::string("\"") + exePath + "\"";
    static const char kDependencies[] = "RPCSS\0";
    UniqueScHandle service(::CreateServiceA(scm.get(), serviceName, serviceName, SERVICE_ALL_ACCESS,
                                            SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                                            SERVICE_ERROR_NORMAL, quoted.c_str(), nullptr, nullptr,
                                            kDependencies, nullptr, nullptr));
    return service || ::GetLastError() == ERROR_SERVICE_EXISTS;
}

bool RemoveService(const char* serviceName)
{
    UniqueScHandle scm(::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!scm) return false;
    UniqueScHandle service(::OpenServiceA(scm.get(), serviceName, SERVICE_STOP | DELETE));
    if (!service) return ::GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST;
    SERVICE_STATUS status;
    ::ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
    return ::DeleteService(service.get()) || ::GetLastError() == ERROR_SERVICE_MARKED_FOR_DELETE;
}

bool WriteLaunchPermission()
{
    // Start from the machine's default launch permission, made absolute.
    std::vector<BYTE> relative;
    bool restricted = false;
    {
        UniqueRegKey ole;
        if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Ole", 0, KEY_READ,
                            ole.put()) == ERROR_SUCCESS) {
            DWORD size = 0;
            if (::RegQueryValueExA(ole.get(), "DefaultLaunchPermission", nullptr, nullptr, nullptr,
                                   &size) == ERROR_SUCCESS &&
                size > 0) {
                relative.resize(size);
                if (::RegQueryValueExA(ole.get(), "DefaultLaunchPermission", nullptr, nullptr,
                                       relative.data(), &size) != ERROR_SUCCESS ||
                    !::IsValidSecurityDescriptor(relative.data()))
                    relative.clear();
            }
            restricted = ::RegQueryValueExA(ole.get(), "MachineLaunchRestriction", nullptr, nullptr,
                                            nullptr, nullptr) == ERROR_SUCCESS;
        }
    }

    SECURITY_DESCRIPTOR absolute;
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
    if (relative.empty() &&
        !::InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION))
        return false;

    // One entry for Everyone: execute and local activation where the machine restricts
    // launches, otherwise everything denied.
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    if (!::AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone))
        return false;
    std::vector<BYTE> dacl(256);
    PACL acl = reinterpret_cast<PACL>(dacl.data());
    bool ok = ::InitializeAcl(acl, static_cast<DWORD>(dacl.size()), ACL_REVISION);
    if (ok && restricted)
        ok = ::AddAccessAllowedAce(acl, ACL_REVISION, 9, everyone);
    else if (ok)
        ok = ::AddAccessDeniedAce(acl, ACL_REVISION, 0xFFFF, everyone);
    ok = ok && ::SetSecurityDescriptorDacl(&absolute, TRUE, acl, FALSE);

    std::vector<BYTE> stored;
    if (ok) {
        DWORD size = 0;
        ::MakeSelfRelativeSD(&absolute, nullptr, &size);
        stored.resize(size);
        ok = size > 0 && ::MakeSelfRelativeSD(&absolute, stored.data(), &size);
    }
    ::FreeSid(everyone);
    if (!ok) return false;

    UniqueRegKey appId;
    if (::RegCreateKeyExA(HKEY_CLASSES_ROOT, kAppIdKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                          KEY_WRITE, nullptr, appId.put(), nullptr) != ERROR_SUCCESS)
        return false;
    return ::RegSetValueExA(appId.get(), "LaunchPermission", 0, REG_BINARY, stored.data(),
                            static_cast<DWORD>(stored.size())) == ERROR_SUCCESS;
}

HRESULT RegisterServer(const RegistrationTarget& target, bool asService)
{
    ComInit com;
    RemoveService(target.serviceName);
    DeleteTree(HKEY_CLASSES_ROOT, kOldAppIdKey);

    bool ok = SetString(HKEY_CLASSES_ROOT, kExeAppIdKey, "AppID", kAppId);
    ok = ok && SetString(HKEY_CLASSES_ROOT, kAppIdKey, nullptr, target.serviceName);
    ok = ok && DeleteValue(HKEY_CLASSES_ROOT, kAppIdKey, "LocalService");
    if (ok && asService) {
        ok = SetString(HKEY_CLASSES_ROOT, kAppIdKey, "LocalService", target.serviceName) &&
             WriteLaunchPermission() && InstallService(target.serviceName, target.exePath);
    }
    if (!ok) return E_FAIL;

    HRESULT hr = RegisterTypeLibrary(target.exePath);
    if (FAILED(hr)) return hr;
    for (int i = 0; i < target.componentCount; ++i)
        if (!RegisterComponent(target.components[i], target.exePath, asService)) return E_FAIL;
    return S_OK;
}

HRESULT UnregisterServer(const RegistrationTarget& target)
{
    ComInit com;
    bool ok = DeleteTree(HKEY_CLASSES_ROOT, kAppIdKey);
    ok = DeleteTree(HKEY_CLASSES_ROOT, kExeAppIdKey) && ok;
    ok = RemoveService(target.serviceName) && ok;
    HRESULT hr = UnregisterTypeLibrary(target.exePath);
    for (int i = 0; i < target.componentCount; ++i)
        ok = UnregisterComponent(target.components[i]) && ok;
    if (!ok) return E_FAIL;
    return FAILED(hr) ? hr : S_OK;
}

}  // namespace tavro
