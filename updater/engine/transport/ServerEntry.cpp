// Splitting a picked server URL into the parts the transport connects with.
#include "ServerEntry.h"

#include "CaseCompare.h"

namespace tavro {

namespace {
constexpr char kHttpScheme[] = "http://";
constexpr unsigned long kHighestPort = 65535;

// The port text as a number, or 0 when it is not one from 1 to kHighestPort.
unsigned long PortNumber(const std::string& text)
{
    if (text.empty() || text.size() > 5) return 0;
    unsigned long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + unsigned(c - '0');
    }
    return value <= kHighestPort ? value : 0;
}
}  // namespace

ServerEntry ServerEntryFromUrl(const std::string& url, bool useUrlHost, bool localFolder)
{
    ServerEntry entry;
    entry.url = url;
    entry.useUrlHost = useUrlHost;
    entry.localFolder = localFolder;
    if (localFolder) {
        entry.path = url;
        return entry;
    }
    size_t start = StartsWithNoCase(url, kHttpScheme) ? sizeof kHttpScheme - 1 : 0;
    size_t slash = url.find('/', start);
    std::string authority =
        url.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    entry.path = slash == std::string::npos ? "/" : url.substr(slash);
    size_t colon = authority.rfind(':');
    unsigned long port = colon == std::string::npos ? 0 : PortNumber(authority.substr(colon + 1));
    if (port != 0) {
        entry.host = authority.substr(0, colon);
        entry.port = std::uint16_t(port);
    } else {
        entry.host = authority;
    }
    return entry;
}

}  // namespace tavro
