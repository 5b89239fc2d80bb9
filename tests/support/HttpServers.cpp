// Reading the fixture's servers.env and nginx's access log.
#include "HttpServers.h"

#include <fstream>
#include <map>

namespace tvtest {

// On Windows builds an absolute Unix path gets Wine's Z: drive and backslashes, so "/tmp/fx"
// becomes "Z:\tmp\fx"; an empty or relative path, and every path on other builds, comes back
// unchanged.
std::string WinePathOf(const std::string& unixPath)
{
#ifdef _WIN32
    if (unixPath.empty() || unixPath[0] != '/') return unixPath;
    std::string path = "Z:" + unixPath;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
#else
    return unixPath;
#endif
}

bool HttpServers::Load(const std::string& fixtureFolder, HttpServers& servers, std::string& why)
{
    // Every field is reset first, so a failed load leaves no ports or credentials from an earlier
    // one.
    servers = HttpServers();
    servers.folder = WinePathOf(fixtureFolder);
    std::ifstream in(servers.folder / "servers.env");
    if (!in) {
        why = "no " + (servers.folder / "servers.env").string() +
              ": the server fixture (tests/support/http_servers.sh) is not running; run the "
              "test through ctest";
        return false;
    }
    std::map<std::string, std::string> values;
    std::string line;
    // Each line is split at its first '=', so "A=b=c" sets A to "b=c"; a line without '=' is
    // skipped, and a repeated name keeps its last value.
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    // A missing or non-numeric port reads as 0 through atoi, and the check below turns that into a
    // failure.
    servers.nginxPort = std::atoi(values["NGINX_PORT"].c_str());
    servers.mirrorPort = std::atoi(values["MIRROR_PORT"].c_str());
    servers.proxyPort = std::atoi(values["PROXY_PORT"].c_str());
    servers.serverUser = values["SERVER_USER"];
    servers.serverPassword = values["SERVER_PASSWORD"];
    servers.proxyUser = values["PROXY_USER"];
    servers.proxyPassword = values["PROXY_PASSWORD"];
    servers.smallDrive = values["SMALL_DRIVE"];
    // Only the three ports are required; the credentials and SMALL_DRIVE may stay empty.
    if (servers.nginxPort <= 0 || servers.proxyPort <= 0 || servers.mirrorPort <= 0) {
        why = "servers.env names no ports";
        return false;
    }
    return true;
}

std::string HttpServers::NginxUrl(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(nginxPort) + "/" + path;
}

std::string HttpServers::ProxyAddress() const
{
    return "127.0.0.1:" + std::to_string(proxyPort);
}

std::vector<std::string> HttpServers::AccessLog() const
{
    std::vector<std::string> lines;
    std::ifstream in(folder / "access.log");
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

}  // namespace tvtest
