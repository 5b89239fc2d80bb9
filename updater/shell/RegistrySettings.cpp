// Registry settings of the updater.
#include "RegistrySettings.h"

#include <windows.h>

#include <utility>
#include <vector>

#include "AccessControl.h"
#include "PasswordProtect.h"
#include "UniqueHandle.h"

namespace tvupd {
namespace {

using tavro::FailureOf;
using tavro::WinStatus;

const char kLocalMachine[] = "HKEY_LOCAL_MACHINE\\";
// Set by the administrator only; the updater reads it and never writes it.
const char kAcceptUnsignedValue[] = "AcceptUnsignedUpdates";

enum class ValueRead { kAbsent, kRead, kFailed };

// Asks for the size first, then reads into a buffer one byte larger. Absent and failed are kept
// apart because a failed read still marks the ini copy obsolete. If the value grows between the
// two calls, the second call fails and the result is kFailed.
ValueRead QueryRaw(HKEY key, const char* name, DWORD& type, std::string& data)
{
    DWORD size = 0;
    LONG rc = RegQueryValueExA(key, name, nullptr, &type, nullptr, &size);
    if (rc == ERROR_FILE_NOT_FOUND) return ValueRead::kAbsent;
    if (rc != ERROR_SUCCESS) return ValueRead::kFailed;
    std::vector<BYTE> buffer(size + 1);
    rc = RegQueryValueExA(key, name, nullptr, &type, buffer.data(), &size);
    if (rc != ERROR_SUCCESS) return ValueRead::kFailed;
    data.assign(reinterpret_cast<const char*>(buffer.data()), size);
    // The buffer may hold a password, so it is zeroed; the copy in data is wiped later by the
    // caller.
    SecureZeroMemory(buffer.data(), buffer.size());
    return ValueRead::kRead;
}

// Cuts at the first zero byte; a string with no zero is returned whole.
std::string UpToZero(const std::string& s)
{
    return s.substr(0, s.find('\0'));
}

// Each entry ties a registry value name to its field in the ini copies (optional) and its field in
// the effective settings. password selects the protected or scrambled reading and writing.
struct Item {
    const char* value;
    std::string IniCopies::*iniCopy;  // nullptr: no ini copy
    std::string EffectiveSettings::*effective;
    bool password;
};

const Item kItems[] = {
    {"UpdateUrl", &IniCopies::updateUrl, &EffectiveSettings::updateUrl, false},
    {"UrlUser", &IniCopies::userName, &EffectiveSettings::urlUser, false},
    {"UrlPassword", &IniCopies::password, &EffectiveSettings::urlPassword, true},
    {"UpdateProxy", nullptr, &EffectiveSettings::updateProxy, false},
    {"ProxyUser", &IniCopies::proxyUserName, &EffectiveSettings::proxyUser, false},
    {"ProxyPassword", &IniCopies::proxyPassword, &EffectiveSettings::proxyPassword, true},
    {"ProxyMode", &IniCopies::proxyModeName, &EffectiveSettings::proxyModeName, false},
};

// Empty data reads as empty. Plain values must be string types. Passwords are unprotected when
// REG_BINARY and unscrambled when REG_SZ; any other type reads as empty.
std::string StoredText(const Item& item, DWORD type, const std::string& data)
{
    if (data.empty()) return std::string();
    if (!item.password) {
        if (type != REG_SZ && type != REG_EXPAND_SZ) return std::string();
        return UpToZero(data);
    }
    if (type == REG_BINARY) {
        std::string password;
        if (!UnprotectPassword(data, password)) return std::string();
        return UpToZero(password);
    }
    if (type == REG_SZ) {
        // The older form is max(64, length) bytes; the registry may hand it back with a
        // terminator of its own, which is no part of it.
        std::string stored = data;
        // Example: a 64-byte scrambled value may come back as 65 bytes ending in zero; the extra
        // byte is dropped. A 64-byte result is left as it is.
        if (stored.size() > 64 && stored.back() == '\0') stored.pop_back();
        // The value's own name is the key of the scrambled form, as ScrambleLegacyPassword
        // requires.
        return UnscrambleLegacyPassword(stored, item.value);
    }
    return std::string();
}

// The failure of setting one value of the settings key.
WinStatus SetResult(LONG rc, const std::string& keyPath, const char* name)
{
    if (rc == ERROR_SUCCESS) return WinStatus::Ok();
    return FailureOf(static_cast<uint32_t>(rc), "RegSetValueExA",
                     kLocalMachine + keyPath + "\\" + name);
}

WinStatus WriteText(HKEY key, const std::string& keyPath, const char* name, const std::string& text)
{
    // The size includes the terminating zero.
    return SetResult(
        RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1)),
        keyPath, name);
}

// An empty password is stored as an empty binary value without calling the protection service;
// StoredText reads that back as empty.
WinStatus WritePassword(HKEY key, const std::string& keyPath, const char* name,
                        const std::string& password)
{
    std::string blob;
    if (!password.empty()) {
        WinStatus protectedOk = ProtectPassword(password, blob);
        if (!protectedOk) return protectedOk;
    }
    return SetResult(
        RegSetValueExA(key, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(blob.data()),
                       static_cast<DWORD>(blob.size())),
        keyPath, name);
}

// Keeps the first failure of a run of writes that all happen.
void KeepFirst(WinStatus& first, WinStatus next)
{
    // The status starts Ok, so only the first failing write is kept, and all later writes still
    // run.
    if (first.ok() && !next.ok()) first = std::move(next);
}

// After a failed save, a run without stored settings goes on with the ini copies.
void ResetToIniCopies(UpdateOptions& o)
{
    // If the registry already held settings, the effective values stay as read. Only a run that
    // had none is reset to the ini copies.
    if (o.effective.registryPresent) return;
    for (const Item& item : kItems)
        if (item.iniCopy) o.effective.*item.effective = o.ini.*item.iniCopy;
}

}  // namespace

const char* const kRegistrySettingsKey = "Software\\Ostrel\\TavroUpdate\\Settings";

// A known mode name wins. An empty name with a proxy set means user mode. User mode with no proxy
// falls back to direct. For example, no name and proxy "host:8080" gives kProxyUser.
void ApplyProxyModeRules(UpdateOptions& o)
{
    int mode = ProxyModeFromName(o.effective.proxyModeName);
    if (mode >= 0) o.proxyMode = mode;
    if (o.effective.proxyModeName.empty() && !o.effective.updateProxy.empty())
        o.proxyMode = kProxyUser;
    if (o.proxyMode == kProxyUser && o.effective.updateProxy.empty()) o.proxyMode = kProxyDirect;
}

bool ReadRegistrySettings(UpdateOptions& o, const std::string& keyPath)
{
    tavro::UniqueRegKey key;
    bool present =
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
    if (present) o.effective.registryPresent = true;
    for (const Item& item : kItems) {
        std::string& effective = o.effective.*item.effective;
        std::string* iniCopy = item.iniCopy ? &(o.ini.*item.iniCopy) : nullptr;
        DWORD type = REG_NONE;
        std::string data;
        // When the key cannot be opened, every value is treated as absent and falls back to its
        // ini copy.
        ValueRead read = present ? QueryRaw(key.get(), item.value, type, data) : ValueRead::kAbsent;
        if (read == ValueRead::kAbsent) {
            // An ini copy already marked obsolete counts as nothing, so a value removed from the
            // registry does not bring the old ini text back.
            effective = iniCopy && *iniCopy != kObsoleteMarker ? *iniCopy : std::string();
            continue;
        }
        // Once a value exists in the registry, read or not, the ini copy is marked obsolete.
        if (iniCopy) *iniCopy = kObsoleteMarker;
        effective = read == ValueRead::kRead ? StoredText(item, type, data) : std::string();
        if (!data.empty()) SecureZeroMemory(&data[0], data.size());
    }
    ApplyProxyModeRules(o);
    if (present) {
        DWORD type = REG_NONE, value = 0, size = sizeof value;
        // The value is taken only when it is a 4-byte REG_DWORD; otherwise the setting keeps what
        // it had.
        if (RegQueryValueExA(key.get(), "ShowTrayIcon", nullptr, &type,
                             reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
            type == REG_DWORD && size == sizeof value)
            o.effective.showTrayIcon = value != 0;
        type = REG_NONE, value = 0, size = sizeof value;
        if (RegQueryValueExA(key.get(), kAcceptUnsignedValue, nullptr, &type,
                             reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
            type == REG_DWORD && size == sizeof value)
            o.acceptUnsignedUpdates = value != 0;
    }
    return present;
}

// Contract: the settings key carries the secrets key's list (the system and the
// administrators only), whether it was just made or is older. Success too on a system that
// has no registry security (the 9x family).
WinStatus ProtectSecretsKey(HKEY key, const std::string& keyPath)
{
    const WinStatus applied = tavro::ApplyProtectedDacl(
        key, SE_REGISTRY_KEY, tavro::SecretsKeySddl(), kLocalMachine + keyPath);
    // ERROR_CALL_NOT_IMPLEMENTED counts as success; any other failure is passed on.
    if (!applied && applied.failure().error == ERROR_CALL_NOT_IMPLEMENTED) return WinStatus::Ok();
    return applied;
}

WinStatus SaveRegistrySettings(UpdateOptions& o, const std::string& keyPath)
{
    tavro::UniqueRegKey key;
    // WRITE_DAC is requested so that ProtectSecretsKey can set the key's access list.
    const LONG rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, 0,
                                    KEY_READ | KEY_WRITE | WRITE_DAC, nullptr, key.put(), nullptr);
    if (rc != ERROR_SUCCESS) {
        ResetToIniCopies(o);
        return FailureOf(static_cast<uint32_t>(rc), "RegCreateKeyExA", kLocalMachine + keyPath);
    }
    // Passwords go only into a key no other account can read.
    const WinStatus secured = ProtectSecretsKey(key.get(), keyPath);
    const EffectiveSettings& e = o.effective;
    const std::string modeName = ProxyModeName(o.proxyMode);
    WinStatus saved;
    KeepFirst(saved, WriteText(key.get(), keyPath, "UpdateUrl", e.updateUrl));
    KeepFirst(saved, WriteText(key.get(), keyPath, "UrlUser", e.urlUser));
    // Recorded after the first two writes, so a failure of either of them is reported before a
    // failed protection.
    KeepFirst(saved, secured);
    // Without a protected key the passwords are skipped; the other values are still written.
    if (secured) KeepFirst(saved, WritePassword(key.get(), keyPath, "UrlPassword", e.urlPassword));
    KeepFirst(saved, WriteText(key.get(), keyPath, "UpdateProxy", e.updateProxy));
    KeepFirst(saved, WriteText(key.get(), keyPath, "ProxyMode", modeName));
    KeepFirst(saved, WriteText(key.get(), keyPath, "ProxyUser", e.proxyUser));
    if (secured)
        KeepFirst(saved, WritePassword(key.get(), keyPath, "ProxyPassword", e.proxyPassword));
    DWORD tray = e.showTrayIcon ? 1 : 0;
    KeepFirst(saved, SetResult(RegSetValueExA(key.get(), "ShowTrayIcon", 0, REG_DWORD,
                                              reinterpret_cast<const BYTE*>(&tray), sizeof tray),
                               keyPath, "ShowTrayIcon"));
    // Only after every write has succeeded is the mode name stored and every ini copy marked
    // obsolete, so the next read uses the registry alone.
    if (saved) {
        o.effective.proxyModeName = modeName;
        for (const Item& item : kItems)
            if (item.iniCopy) o.ini.*item.iniCopy = kObsoleteMarker;
    } else {
        ResetToIniCopies(o);
    }
    return saved;
}

}  // namespace tvupd
