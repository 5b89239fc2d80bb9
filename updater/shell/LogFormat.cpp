// Log line formatting, shared by the updater log on every build.
#include "LogFormat.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tvupd {

// On Windows the fields come from GetLocalTime. Elsewhere they come from localtime_r, whose year
// counts from 1900 and whose month counts from 0, hence the two offsets.
LocalTime CurrentLocalTime()
{
    LocalTime t;
#ifdef _WIN32
    SYSTEMTIME st;
    GetLocalTime(&st);
    t.year = st.wYear;
    t.month = st.wMonth;
    t.day = st.wDay;
    t.hour = st.wHour;
    t.minute = st.wMinute;
    t.second = st.wSecond;
#else
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
#endif
    return t;
}

std::string FormatTimeStamp(const LocalTime& t)
{
    char buf[64];
    // The stamp takes 22 characters for a four-digit year. snprintf truncates anything longer than
    // the 64-byte buffer.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d, %02d:%02d:%02d  ", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return buf;
}

std::string ComposeLogLine(const std::string& stamp, const std::string& text,
                           const std::string& detail)
{
    std::string line;
    // When both text and detail are empty, the line is only CR LF with no stamp; this is how blank
    // lines in the header come out.
    if (!text.empty() || !detail.empty()) {
        line = stamp + text;
        if (!detail.empty()) line += " : " + detail;
    }
    line += "\r\n";
    return line;
}

std::uint64_t KeptTailLength(std::uint64_t size, std::uint64_t limit)
{
    if (size <= limit) return 0;
    // Example: size 300 with limit 100 gives min(200, 100) = 100; size 150 with limit 100 gives
    // 50.
    return std::min(size - limit, limit);
}

std::string CutTemporaryPath(const std::string& logPath)
{
    std::size_t slash = logPath.find_last_of("\\/");
    std::size_t at = slash == std::string::npos ? 0 : slash + 1;
    std::string tmp = logPath;
    tmp.insert(at, "~");
    return tmp;
}

}  // namespace tvupd
