// The settings sheet's rules without windows: the proxy address split into host and port and
// joined back, the mode shown for a stored proxy mode, and the values each page takes over
// into the process-wide settings on OK and Apply.
#pragma once

#include <string>

#include "UpdateOptions.h"

namespace tvsettings {

struct ProxyAddressParts {
    std::string host;
    std::string port;  // decimal digits only, or empty
};

// Splits an address: the ":" is searched from the scheme's "//" when there is one (so the
// scheme stays in the host); a port with any character other than a digit leaves the whole
// address as host and the port empty.
ProxyAddressParts SplitProxyAddress(const std::string& address);
// host, plus ":" and the port when the port is not empty.
std::string JoinProxyAddress(const std::string& host, const std::string& port);

// The longest port the port field takes.
constexpr int kProxyPortMaxChars = 5;

// The radio shown for a stored mode: modes outside Direct..UserProxy show as Direct.
int ShownProxyMode(int storedMode);

// What the General page holds.
struct GeneralValues {
    bool mirror = false;     // the mirror radio is chosen (the address field enabled)
    std::string mirrorUrl;   // the address field
    bool basesOnly = false;  // "Update virus databases only"
    bool showTrayIcon = true;
};

// What the Network access page holds.
struct ProxyValues {
    int mode = tvupd::kProxyDirect;
    std::string host;
    std::string port;
    std::string user;
    std::string password;  // clear text in memory only
};

GeneralValues GeneralValuesFrom(const tvupd::UpdateOptions& options);
ProxyValues ProxyValuesFrom(const tvupd::UpdateOptions& options);

// The General page's values taken over: the update source (empty for the official servers),
// the tray switch and the update mode. True when the update mode changed, so that the ini
// file must be written; FinishModeChange runs after that write.
bool TakeOverGeneral(tvupd::UpdateOptions& options, const GeneralValues& values);
// A running all-files update keeps its mode: basesOnly goes back off when updateAll is set.
void FinishModeChange(tvupd::UpdateOptions& options);
// The Network access page's values taken over: mode (and its stored name), address, user and
// password.
void TakeOverProxy(tvupd::UpdateOptions& options, const ProxyValues& values);

}  // namespace tvsettings
