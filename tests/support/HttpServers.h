// The real servers of the transport tests, as started by http_servers.sh (a CTest fixture):
// their ports, the test credentials, the folder nginx serves and its access log, and the small
// drive for full-disk cases. A test program reads them with Load; nothing here starts or stops
// a server.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tvtest {

struct HttpServers {
    int nginxPort = 0;
    int mirrorPort = 0;  // the same files from another nginx server ("/tomirror/" sends there)
    int proxyPort = 0;
    std::string serverUser;
    std::string serverPassword;
    std::string proxyUser;
    std::string proxyPassword;
    std::string smallDrive;        // "T:" when the small disk is mounted, else empty
    std::filesystem::path folder;  // the fixture folder, as this program opens it

    // Reads folder/servers.env. The folder is given as the build knows it (a Unix path in the
    // Windows builds, opened through Wine's Z: drive). False with a reason when the fixture
    // is not running.
    static bool Load(const std::string& fixtureFolder, HttpServers& servers, std::string& why);

    // The folder nginx serves ("/" of NginxUrl).
    std::filesystem::path WwwRoot() const { return folder / "www"; }
    // "http://127.0.0.1:<port>/" + path.
    std::string NginxUrl(const std::string& path) const;
    // "127.0.0.1:<port>" of the proxy.
    std::string ProxyAddress() const;
    // Lines of nginx's access log: "GET /uri STATUS range=\"...\" user=\"...\"".
    std::vector<std::string> AccessLog() const;
};

// A Unix path as a Windows program under Wine opens it (Z: drive); unchanged on the host.
std::string WinePathOf(const std::string& unixPath);

}  // namespace tvtest
