// File operations of the updater log: one line appended per open, the file emptied, and the
// cut that keeps the newest tail behind a head line. One implementation per platform.
#pragma once

#include <cstdint>
#include <string>

namespace tvupd {
namespace logfile {

// Opens for writing with read sharing (created when missing), moves to the end, writes.
bool Append(const std::string& path, const std::string& bytes);

// Creates the file empty (replacing what was there).
bool Truncate(const std::string& path);

// When the file is larger than limit bytes: writes head and the last KeptTailLength bytes
// into the "~" temporary file (copied in 128 KB blocks) and moves it over the file. A missing
// file is created empty. Returns false on a failure, with the log left as it was.
bool CutToTail(const std::string& path, std::uint64_t limit, const std::string& head);

// Block size of the cut copy.
constexpr std::size_t kCutBlock = 128 * 1024;

}  // namespace logfile
}  // namespace tvupd
