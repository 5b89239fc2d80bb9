// One update server as the server choice hands it to the transport: the URL picked from the
// server lists, split into the parts a connection needs, with the flags of the list it came
// from.
#pragma once

#include <cstdint>
#include <string>

namespace tavro {

constexpr std::uint16_t kDefaultHttpPort = 80;

struct ServerEntry {
    std::string url;   // as picked: "http://host[:port]/path/windows/" or a folder
    std::string host;  // host name or dotted address, without the port; empty for a folder
    std::uint16_t port = kDefaultHttpPort;
    std::string path;          // from the first "/" after the host, "/" when the URL has none;
                               // the folder itself in local-source mode
    bool useUrlHost = false;   // the list came from "custom.tvl": send the URL's host as Host
    bool localFolder = false;  // the source is a folder, nothing is opened over the network
};

// Splits an "http://" URL (the scheme may be missing) into host, port and path. A port that
// is not a number from 1 to 65535 leaves the default port and keeps its text in the host, so
// that the connection fails by name instead of going to another port.
ServerEntry ServerEntryFromUrl(const std::string& url, bool useUrlHost, bool localFolder);

}  // namespace tavro
