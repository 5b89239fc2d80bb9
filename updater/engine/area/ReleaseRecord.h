// The release number of the last signed area this updater installed from, kept in the update
// folder ("tavro32.rel": decimal digits), so that an older signed area is never taken again.
#pragma once

#include <cstdint>
#include <string>

#include "WinResult.h"

namespace tvarea {

constexpr const char* kReleaseRecordName = "tavro32.rel";
// Longest record read: the decimal digits of a release and a line end.
constexpr size_t kMaxReleaseRecordBytes = 24;

// The recorded release; 0 when there is none yet. A record that is not a number in range
// reads as a failure (the session refuses to guess: a damaged record is reported).
tavro::WinResult<uint64_t> ReadReleaseRecord(const std::string& updateFolder);

// Records `release` (written to a side file, flushed, then renamed over the record).
tavro::WinStatus WriteReleaseRecord(const std::string& updateFolder, uint64_t release);

}  // namespace tvarea
