// File operations of the updater log: one line appended per open, the file emptied, and the
// cut that keeps the newest tail behind a head line. One implementation per platform.
#pragma once

#include <cstdint>
#include <string>

#include "WinResult.h"

namespace tvupd {
namespace logfile {

// Each operation reports the step that failed with the system error it met, taken at the
// failure (the clean-up that follows may change the thread's last error).

// Opens for writing with read sharing (created when missing), moves to the end, writes.
tavro::WinStatus Append(const std::string& path, const std::string& bytes);

// Creates the file empty (replacing what was there).
tavro::WinStatus Truncate(const std::string& path);

// When the file is larger than limit bytes: writes head and the last KeptTailLength bytes
// into the "~" temporary file (copied in 128 KB blocks) and moves it over the file. A missing
// file is created empty. A failure leaves the log as it was.
tavro::WinStatus CutToTail(const std::string& path, std::uint64_t limit, const std::string& head);

// Block size of the cut copy.
constexpr std::size_t kCutBlock = 128 * 1024;

}  // namespace logfile
}  // namespace tvupd
