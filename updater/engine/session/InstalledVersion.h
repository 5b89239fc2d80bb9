// The engine library's installed version, read from its version resource.
#pragma once

#include <cstdint>
#include <string>

namespace tvsession {

// The high double word of the file version of path's version resource; false when the file
// has none or it cannot be read.
bool ReadFileVersionHigh(const std::string& path, uint32_t& fileVersionHigh);

// The version of the engine library named by enginePath (a file, or else a folder holding
// "tavro32.dll") as major * 100 + minor; kUnknownInstalledVersion when none can be read.
uint32_t InstalledEngineVersion(const std::string& enginePath);

}  // namespace tvsession
