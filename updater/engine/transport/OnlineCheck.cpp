// CheckInternetOnline: reads the work-offline switch and, when the user agrees, clears it.
#include "OnlineCheck.h"

#include <windows.h>

#include "TransportMessages.h"
#include "UniqueHandle.h"

namespace transport {

namespace {

// True when the switch is set: a DWORD value other than 0. A missing key or value, or a value
// of another type, means online.
bool OfflineSwitchSet()
{
    HKEY raw = nullptr;
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, kInternetSettingsKey, 0, KEY_QUERY_VALUE, &raw) !=
        ERROR_SUCCESS)
        return false;
    tavro::UniqueRegKey key(raw);
    DWORD type = 0, value = 0, size = sizeof value;
    if (::RegQueryValueExA(key.get(), kGlobalUserOfflineValue, nullptr, &type,
                           reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS)
        return false;
    return type == REG_DWORD && size == sizeof value && value != 0;
}

}  // namespace

bool CheckInternetOnline(UpdateReporter& reporter, TransportHost& host, bool silent)
{
    if (!OfflineSwitchSet()) return true;
    const std::string offline = reporter.Message(kMsgOfflineCannotUpdate);
    if (silent) {
        reporter.LogLine(offline);
        return false;
    }
    if (!host.AskYesNo(reporter.Message(kMsgAskGoOnline))) {
        host.ErrorBox(offline);
        return false;
    }
    HKEY raw = nullptr;
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, kInternetSettingsKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                        &raw) != ERROR_SUCCESS)
        return true;  // the session goes on and meets the network's own errors
    tavro::UniqueRegKey key(raw);
    const DWORD online = 0;
    if (::RegSetValueExA(key.get(), kGlobalUserOfflineValue, 0, REG_DWORD,
                         reinterpret_cast<const BYTE*>(&online), sizeof online) == ERROR_SUCCESS)
        return true;
    host.ErrorBox(reporter.Message(kMsgGoOnlineFailed));
    host.ErrorBox(offline);
    return false;
}

}  // namespace transport
