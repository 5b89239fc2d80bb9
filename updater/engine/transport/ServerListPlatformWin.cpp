// The system's answers for the server lists in the Windows builds: file attributes, the
// system's INI-file reader, Windows Sockets name resolution and the tick count.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstdio>

#include "ServerListPlatform.h"
#include "UniqueHandle.h"

namespace tavro {

namespace {

// The most the system's INI reader returns for one section.
constexpr DWORD kIniSectionBufferChars = 32767;
// Windows Sockets version 2.2 is requested.
constexpr WORD kWinsockVersion = MAKEWORD(2, 2);

// Windows Sockets started for the length of one resolution.
class WinsockScope {
public:
    // Cleanup runs only after a successful start, so each WSAStartup is paired with one
    // WSACleanup; copying is deleted so no second object repeats the cleanup.
    WinsockScope() { started_ = ::WSAStartup(kWinsockVersion, &data_) == 0; }
    ~WinsockScope()
    {
        if (started_) ::WSACleanup();
    }
    WinsockScope(const WinsockScope&) = delete;
    WinsockScope& operator=(const WinsockScope&) = delete;
    bool started() const { return started_; }

private:
    WSADATA data_{};
    bool started_ = false;
};

// The address list of getaddrinfo, freed by its owner.
struct AddrInfoDeleter {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};

class WinServerListPlatform : public ServerListPlatform {
public:
    bool FileExists(const std::string& path) override
    {
        // A missing or inaccessible path gives INVALID_FILE_ATTRIBUTES; folders count as existing.
        return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    bool IsDirectory(const std::string& path) override
    {
        DWORD attributes = ::GetFileAttributesA(path.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    }

    bool ReadWholeFile(const std::string& path, std::string& bytes) override
    {
        // One byte more than the limit is requested; a read error or a read past
        // kMaxServerListFileSize gives false, otherwise the string is cut to the bytes read.
        UniqueStdioFile file(std::fopen(path.c_str(), "rb"));
        if (!file) return false;
        bytes.assign(kMaxServerListFileSize + 1, '\0');
        size_t got = std::fread(&bytes[0], 1, bytes.size(), file.get());
        if (std::ferror(file.get()) || got > kMaxServerListFileSize) return false;
        bytes.resize(got);
        return true;
    }

    bool ReadIniSection(const std::string& path, const std::string& section,
                        std::vector<std::string>& lines) override
    {
        lines.clear();
        std::string buffer(kIniSectionBufferChars, '\0');
        // The count returned leaves out the closing second zero; 0 is taken as no readable
        // section.
        DWORD got = ::GetPrivateProfileSectionA(section.c_str(), &buffer[0], kIniSectionBufferChars,
                                                path.c_str());
        if (got == 0) return false;
        // Zero-terminated lines, the last followed by a second zero.
        for (size_t pos = 0; pos < got;) {
            // Each line ends at its zero, and the bound keeps a piece from running past the count.
            // Example: "a=1\0b=2\0\0" with got 8 gives "a=1" and "b=2"; empty pieces are dropped,
            // and no line at all gives false.
            size_t end = buffer.find('\0', pos);
            if (end == std::string::npos || end > got) end = got;
            if (end > pos) lines.push_back(buffer.substr(pos, end - pos));
            pos = end + 1;
        }
        return !lines.empty();
    }

    bool ResolveIPv4(const std::string& host, std::vector<std::string>& addresses) override
    {
        addresses.clear();
        // Windows Sockets is started for this call only and cleaned up when the scope object goes,
        // on every return path.
        WinsockScope winsock;
        if (!winsock.started()) return false;
        addrinfo hints{};
        hints.ai_family = AF_INET;
        addrinfo* raw = nullptr;
        if (::getaddrinfo(host.c_str(), nullptr, &hints, &raw) != 0) return false;
        std::unique_ptr<addrinfo, AddrInfoDeleter> list(raw);
        // Entries whose numeric text cannot be made are skipped; true is returned even when the
        // list ends empty.
        for (const addrinfo* a = list.get(); a; a = a->ai_next) {
            char text[NI_MAXHOST];
            if (::getnameinfo(a->ai_addr, socklen_t(a->ai_addrlen), text, sizeof text, nullptr, 0,
                              NI_NUMERICHOST) == 0)
                addresses.push_back(text);
        }
        return true;
    }

    // GetTickCount counts milliseconds since system start in 32 bits, so the value wraps after
    // about 49.7 days before it is widened.
    std::uint64_t UptimeMilliseconds() override { return ::GetTickCount(); }
};

}  // namespace

// Each call makes a new platform object owned by the caller.
std::unique_ptr<ServerListPlatform> MakeSystemServerListPlatform()
{
    return std::make_unique<WinServerListPlatform>();
}

}  // namespace tavro
