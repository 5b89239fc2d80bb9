// The answers for the server lists in the host build: standard files, the portable INI
// section reader, the C library's resolver and the monotonic clock.
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdio>

#include "IniSection.h"
#include "ServerListPlatform.h"
#include "UniqueHandle.h"

namespace tavro {

namespace {

constexpr std::uint64_t kMillisecondsPerSecond = 1000;
constexpr long kNanosecondsPerMillisecond = 1000000;

// Lets a unique_ptr hand the getaddrinfo list back to freeaddrinfo on every return path.
struct AddrInfoDeleter {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};

class PosixServerListPlatform : public ServerListPlatform {
public:
    bool FileExists(const std::string& path) override
    {
        // Any successful stat counts, so a folder exists here too.
        struct stat st;
        return ::stat(path.c_str(), &st) == 0;
    }

    bool IsDirectory(const std::string& path) override
    {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }

    bool ReadWholeFile(const std::string& path, std::string& bytes) override
    {
        // A folder path is refused before fopen is tried.
        if (IsDirectory(path)) return false;
        UniqueStdioFile file(std::fopen(path.c_str(), "rb"));
        if (!file) return false;
        // The buffer holds one byte more than the limit, so a read that fills it marks a file that
        // is too big and gives false; otherwise the string is cut to the bytes read.
        bytes.assign(kMaxServerListFileSize + 1, '\0');
        size_t got = std::fread(&bytes[0], 1, bytes.size(), file.get());
        if (std::ferror(file.get()) || got > kMaxServerListFileSize) return false;
        bytes.resize(got);
        return true;
    }

    bool ReadIniSection(const std::string& path, const std::string& section,
                        std::vector<std::string>& lines) override
    {
        std::string text;
        // The section is parsed from the whole text, so an INI file over the size limit gives
        // false like a missing section.
        if (!ReadWholeFile(path, text)) return false;
        return ReadIniSectionFromText(text, section, lines);
    }

    bool ResolveIPv4(const std::string& host, std::vector<std::string>& addresses) override
    {
        addresses.clear();
        addrinfo hints{};
        // Only IPv4 results are asked for; entries whose numeric text cannot be made are skipped,
        // and true is returned even when none is added.
        hints.ai_family = AF_INET;
        addrinfo* raw = nullptr;
        if (::getaddrinfo(host.c_str(), nullptr, &hints, &raw) != 0) return false;
        std::unique_ptr<addrinfo, AddrInfoDeleter> list(raw);
        for (const addrinfo* a = list.get(); a; a = a->ai_next) {
            char text[NI_MAXHOST];
            if (::getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0,
                              NI_NUMERICHOST) == 0)
                addresses.push_back(text);
        }
        return true;
    }

    std::uint64_t UptimeMilliseconds() override
    {
        // Monotonic time, not wall time: 5 s and 250000000 ns give 5250 ms.
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return std::uint64_t(now.tv_sec) * kMillisecondsPerSecond +
               std::uint64_t(now.tv_nsec / kNanosecondsPerMillisecond);
    }
};

}  // namespace

std::unique_ptr<ServerListPlatform> MakeSystemServerListPlatform()
{
    return std::make_unique<PosixServerListPlatform>();
}

}  // namespace tavro
