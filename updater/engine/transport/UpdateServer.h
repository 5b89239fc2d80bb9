// The update source of one server attempt as the server choice hands it to the transport: the
// URL, which Host header to send, and the effective credentials and proxy settings (command
// line over stored settings, already merged by the caller).
#pragma once

#include <string>

namespace transport {

// How WinInet reaches the network.
enum ProxyMode {
    kProxyDirect = 0,  // no proxy
    kProxySystem = 1,  // the system's (Internet Explorer) settings; also any unknown value
    kProxyUser = 2,    // the proxy address below
};

struct UpdateServer {
    std::string url;          // "http://host[:port]/path/windows/", a bare host, or a folder
    bool useUrlHost = false;  // true for servers of the custom list: Host = the URL's host
    std::string serverUser;
    std::string serverPassword;
    int proxyMode = kProxySystem;
    std::string proxyAddress;  // "host:port", exactly as configured (mode 2)
    std::string proxyUser;
    std::string proxyPassword;
};

// Stands in for a password wherever one would be shown or logged.
inline const char* PasswordPresence(const std::string& password)
{
    return password.empty() ? "<empty>" : "<present>";
}

}  // namespace transport
