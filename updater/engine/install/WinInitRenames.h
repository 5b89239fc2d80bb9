// Replace-on-restart for the Windows 9x family: rename lines in the "[Rename]" section of
// "WinInit.ini" in the Windows folder, which that system carries out at its next start. Each
// line is the destination's 8.3 short path (or "NUL" for a deletion), "=", and the short path
// of the existing file. Lines written in this run are kept, so that a file grown near its size
// limit is rebuilt from them alone.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "WinResult.h"

namespace tvinstall {

class WinInitRenames {
public:
    static constexpr const char* kFileName = "WinInit.ini";
    static constexpr const char* kSection = "[Rename]";
    static constexpr const char* kLineEnd = "\r\n";
    static constexpr const char* kDeleteTarget = "NUL";
    // The file must stay below this size (the system reads no more).
    static constexpr size_t kSizeLimit = 61440;

    // windowsFolder ends with a backslash.
    explicit WinInitRenames(std::string windowsFolder) : windowsFolder_(std::move(windowsFolder)) {}

    // Forgets the lines of an earlier run.
    void ClearPending() { pending_.clear(); }
    const std::vector<std::string>& Pending() const { return pending_; }
    std::string FilePath() const { return windowsFolder_ + kFileName; }

    // Schedules existing to replace destination at the next start, or, with an empty
    // destination, to be deleted then.
    tavro::WinStatus Schedule(const std::string& existing, const std::string& destination);

private:
    tavro::WinResult<std::string> LineFor(const std::string& existing,
                                          const std::string& destination);
    tavro::WinStatus Rebuild();
    tavro::WinStatus Insert(const std::string& line);

    std::string windowsFolder_;
    std::vector<std::string> pending_;
};

}  // namespace tvinstall
