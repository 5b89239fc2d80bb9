// Formatting of updater log lines: the local time stamp, the line with its optional detail,
// and the length of the tail a log keeps when it is cut.
#pragma once

#include <cstdint>
#include <string>

namespace tvupd {

struct LocalTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

LocalTime CurrentLocalTime();

// "2013-06-24, 11:35:45  " (zero-filled fields, two trailing blanks).
std::string FormatTimeStamp(const LocalTime& t);

// The bytes written for one line: stamp, text and " : " detail when the detail is not empty,
// then CR LF; an empty text and detail give a bare CR LF without a stamp.
std::string ComposeLogLine(const std::string& stamp, const std::string& text,
                           const std::string& detail);

// Bytes of the old log kept after a cut: 0 when size <= limit (no cut), else
// min(size - limit, limit), so that the cut file stays below the limit.
std::uint64_t KeptTailLength(std::uint64_t size, std::uint64_t limit);

// Name of the temporary file used while cutting: "~" in front of the file name.
std::string CutTemporaryPath(const std::string& logPath);

}  // namespace tvupd
