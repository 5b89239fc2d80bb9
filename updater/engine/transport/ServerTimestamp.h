// The "timestamp" files: the local one in the update folder and the server's one fetched into
// the download folder, and the freshness rule between them.
#pragma once

#include <cstdint>
#include <string>

namespace tavro {

// Longest timestamp file; a longer one counts as no timestamp.
constexpr std::size_t kMaxTimestampFileSize = 64;

// The decimal value of the file as a signed 64-bit number (leading blanks and a sign allowed,
// reading stops at the first other character); 0 (no timestamp) for a missing, unreadable or
// longer file.
std::int64_t ReadTimestampFile(const std::string& path);
// The same for the file's text.
std::int64_t TimestampFromText(const std::string& text);

// True when the server's area is older than what is installed (equal is not older).
inline bool IsServerOlder(std::int64_t local, std::int64_t server)
{
    return server < local;
}

// The freshness test of one attempt: runs only when there is a local timestamp and the
// server's "timestamp" file was fetched (its value read with ReadTimestampFile, 0 when
// unreadable). True when the server is to be skipped; `logLine` then holds the line the
// session logs.
bool SkipOlderServer(const std::string& serverUrl, std::int64_t local, bool serverFileFetched,
                     std::int64_t server, std::string& logLine);

}  // namespace tavro
