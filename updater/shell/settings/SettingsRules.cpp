// The settings sheet's rules without windows (see SettingsRules.h).
#include "SettingsRules.h"

#include <algorithm>
#include <cctype>

namespace tvsettings {

namespace {
constexpr char kSchemeSeparator[] = "//";
constexpr char kPortSeparator = ':';

// std::all_of is true for an empty range, so "proxy:" splits into host "proxy" and an empty port.
bool AllDigits(const std::string& text)
{
    return std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return std::isdigit(c) != 0; });
}
}  // namespace

ProxyAddressParts SplitProxyAddress(const std::string& address)
{
    std::size_t from = address.find(kSchemeSeparator);
    if (from == std::string::npos) from = 0;
    std::size_t colon = address.find(kPortSeparator, from);
    if (colon == std::string::npos) return {address, ""};
    std::string port = address.substr(colon + 1);
    // A port with anything but digits, such as "proxy:80a", leaves the whole text in the host.
    if (!AllDigits(port)) return {address, ""};
    return {address.substr(0, colon), port};
}

std::string JoinProxyAddress(const std::string& host, const std::string& port)
{
    // The inverse of SplitProxyAddress for digit ports: "proxy" and "8080" join to "proxy:8080",
    // and "proxy" with "" stays "proxy".
    return port.empty() ? host : host + kPortSeparator + port;
}

int ShownProxyMode(int storedMode)
{
    return storedMode >= tvupd::kProxyDirect && storedMode <= tvupd::kProxyUser
               ? storedMode
               : tvupd::kProxyDirect;
}

GeneralValues GeneralValuesFrom(const tvupd::UpdateOptions& options)
{
    GeneralValues values;
    // The mirror radio is shown exactly when a source address is stored; an empty address means
    // the official servers.
    values.mirror = !options.effective.updateUrl.empty();
    values.mirrorUrl = options.effective.updateUrl;
    values.basesOnly = options.basesOnly;
    values.showTrayIcon = options.effective.showTrayIcon;
    return values;
}

ProxyValues ProxyValuesFrom(const tvupd::UpdateOptions& options)
{
    ProxyValues values;
    values.mode = ShownProxyMode(options.proxyMode);
    ProxyAddressParts parts = SplitProxyAddress(options.effective.updateProxy);
    values.host = parts.host;
    values.port = parts.port;
    values.user = options.effective.proxyUser;
    values.password = options.effective.proxyPassword;
    return values;
}

bool TakeOverGeneral(tvupd::UpdateOptions& options, const GeneralValues& values)
{
    // Choosing the official servers stores an empty address; so does the mirror radio with an
    // empty field.
    options.effective.updateUrl = values.mirror ? values.mirrorUrl : std::string();
    options.effective.showTrayIcon = values.showTrayIcon;
    // Only a real change of the update mode reports true, so the ini file is written only then.
    if (values.basesOnly == options.basesOnly) return false;
    options.basesOnly = values.basesOnly;
    return true;
}

void FinishModeChange(tvupd::UpdateOptions& options)
{
    // Runs after the ini write, so the ini keeps the chosen mode while the in-memory flag is
    // cleared for an all-files update.
    if (options.updateAll) options.basesOnly = false;
}

void TakeOverProxy(tvupd::UpdateOptions& options, const ProxyValues& values)
{
    // Clamped again, so a mode outside the range is stored as Direct together with its name.
    options.proxyMode = ShownProxyMode(values.mode);
    options.effective.proxyModeName = tvupd::ProxyModeName(options.proxyMode);
    options.effective.updateProxy = JoinProxyAddress(values.host, values.port);
    options.effective.proxyUser = values.user;
    options.effective.proxyPassword = values.password;
}

}  // namespace tvsettings
