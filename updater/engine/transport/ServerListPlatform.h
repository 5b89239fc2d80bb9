// What the server lists take from the system: file presence, whole files, the INI-file reader,
// the directory test, the IPv4 resolver and the uptime that seeds the random pick. The
// Windows build answers with the system's own calls; the host build with portable ones.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavro {

// Largest server-list or hosts file read; a bigger one is not a list of servers.
constexpr std::size_t kMaxServerListFileSize = 1024 * 1024;

class ServerListPlatform {
public:
    virtual ~ServerListPlatform() = default;
    virtual bool FileExists(const std::string& path) = 0;
    virtual bool IsDirectory(const std::string& path) = 0;
    // The whole file, at most kMaxServerListFileSize bytes; false when it cannot be read or is
    // bigger.
    virtual bool ReadWholeFile(const std::string& path, std::string& bytes) = 0;
    // The key=value lines of an INI section of the file on disk, in file order; false when
    // the section cannot be read (missing or empty).
    virtual bool ReadIniSection(const std::string& path, const std::string& section,
                                std::vector<std::string>& lines) = 0;
    // IPv4 addresses of a host name in resolver order, dotted decimal; false on a resolver
    // error.
    virtual bool ResolveIPv4(const std::string& host, std::vector<std::string>& addresses) = 0;
    virtual std::uint64_t UptimeMilliseconds() = 0;
};

// The system's own answers (Windows calls in the Windows builds).
std::unique_ptr<ServerListPlatform> MakeSystemServerListPlatform();

}  // namespace tavro
