// Reading the engine library's version resource for the session's version line.
#include "InstalledVersion.h"

#include <windows.h>

#include <vector>

#include "SessionRules.h"

namespace tvsession {

namespace {
constexpr const char* kEngineLibraryName = "tavro32.dll";
}

// Reads the whole version block and takes the fixed info at its root "\\". dwFileVersionMS holds
// the major number in its high word and the minor in its low word.
bool ReadFileVersionHigh(const std::string& path, uint32_t& fileVersionHigh)
{
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeA(path.c_str(), &ignored);
    if (size == 0) return false;
    std::vector<char> block(size);
    if (!::GetFileVersionInfoA(path.c_str(), 0, size, block.data())) return false;
    VS_FIXEDFILEINFO* info = nullptr;
    UINT infoSize = 0;
    if (!::VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&info), &infoSize) ||
        info == nullptr || infoSize < sizeof(VS_FIXEDFILEINFO))
        return false;
    fileVersionHigh = info->dwFileVersionMS;
    return true;
}

uint32_t InstalledEngineVersion(const std::string& enginePath)
{
    uint32_t high = 0;
    // enginePath is tried first as the library file itself, then as a folder holding it; file
    // version 5.2 gives 502.
    if (ReadFileVersionHigh(enginePath, high)) return VersionFromFileVersion(high);
    if (ReadFileVersionHigh(enginePath + "\\" + kEngineLibraryName, high))
        return VersionFromFileVersion(high);
    return kUnknownInstalledVersion;
}

}  // namespace tvsession
