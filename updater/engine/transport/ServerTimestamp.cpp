// Reading the timestamp files.
#include "ServerTimestamp.h"

#include <climits>
#include <cstdio>

#include "UniqueHandle.h"

namespace tavro {

std::int64_t TimestampFromText(const std::string& text)
{
    // A text longer than the file limit counts as no timestamp.
    if (text.size() > kMaxTimestampFileSize) return 0;
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' ||
                               text[i] == '\n' || text[i] == '\v' || text[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Accumulated as a negative number so that the lowest value fits; out of range saturates.
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        int digit = text[i] - '0';
        // Here value * 10 - digit would fall below INT64_MIN: a positive number returns INT64_MAX
        // at once, while a negative one stays at INT64_MIN as the remaining digits are read.
        if (value < (INT64_MIN + digit) / 10) {
            value = INT64_MIN;
            if (!negative) return INT64_MAX;
            continue;
        }
        value = value * 10 - digit;
    }
    // Example: "  -42x" gives -42, a text with no digits gives 0, and the positive text
    // 9223372036854775808 reaches INT64_MIN and comes back as INT64_MAX.
    if (negative) return value;
    return value == INT64_MIN ? INT64_MAX : -value;
}

bool SkipOlderServer(const std::string& serverUrl, std::int64_t local, bool serverFileFetched,
                     std::int64_t server, std::string& logLine)
{
    // An unreadable server file reads as 0, which is below any positive local value, so local 100
    // with server 0 skips the server.
    if (local == 0 || !serverFileFetched || !IsServerOlder(local, server)) return false;
    logLine = "Server " + serverUrl +
              " contain old timestamp ( user timestamp = " + std::to_string(local) +
              ", server timestamp = " + std::to_string(server) + " ), skip this server...";
    return true;
}

std::int64_t ReadTimestampFile(const std::string& path)
{
    UniqueStdioFile file(std::fopen(path.c_str(), "rb"));
    if (!file) return 0;
    // One byte more than allowed tells a longer file apart.
    char buffer[kMaxTimestampFileSize + 1];
    size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
    // A read error or more than 64 bytes gives 0, the same as a missing file.
    if (std::ferror(file.get()) || got > kMaxTimestampFileSize) return 0;
    return TimestampFromText(std::string(buffer, got));
}

}  // namespace tavro
