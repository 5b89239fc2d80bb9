// Where an update may write and delete. The update list comes over plain HTTP and, in an
// unsigned area, from whoever answers for the server, so every resolved target is judged
// before a byte is written or a file deleted: the product's own folders take any file and
// any deletion; the system folders the list's macros name (and the updater's own folder)
// take program modules only, which the caller must then find code-signed; the updater's
// settings file is never written or deleted; everything else is refused. Portable: a pure
// function of the resolved path and the folders, so the rules are proved on the host.
#pragma once

#include <string>
#include <vector>

namespace tvtargets {

struct ProductFolders {
    // The product's own folders (update, engine, bases, filter folders): anything goes.
    std::vector<std::string> own;
    // The folders the list's macros name outside the product (system, Windows, 64-bit system,
    // the updater's own folder): signed program modules only, never a deletion.
    std::vector<std::string> system;
    // The updater's settings files (the ini file of the run and the one beside the updater,
    // which a later run without a settings option reads): never written or deleted.
    std::vector<std::string> settingsFiles;
};

enum class TargetUse {
    kPlace,   // a file is written there
    kDelete,  // a file there is deleted
};

enum class TargetVerdict {
    kAllowed,       // inside an own folder
    kProgramOnly,   // placement into a system folder: only a code-signed program module
    kOutside,       // in no folder the update may touch (or a deletion in a system folder)
    kSettingsFile,  // the updater's settings file
    kMalformed,     // not an absolute drive or UNC path (device, NT prefix, stream, relative)
};

// The path in one comparable form: '/' read as '\', repeated separators joined, "." steps
// dropped, ".." steps applied (never above the root), the trailing dots and blanks Windows
// ignores cut from each component, no trailing separator. Empty when the path is not an
// absolute "X:\..." or "\\server\share\..." path, or holds a ':' after the drive, a
// control character or a "\\?\" / "\\.\" prefix.
std::string NormalisedPath(const std::string& path);

// Whether path lies below folder (both normalised here; ASCII case ignored). A folder is
// never below itself, and "C:\Prog\TavroX\a" is not below "C:\Prog\Tavro".
bool IsBelow(const std::string& path, const std::string& folder);

// The verdict on one resolved target path (a file, never a folder) for one use.
TargetVerdict JudgeTarget(const ProductFolders& folders, const std::string& path, TargetUse use);

// A short English reason for a refusing verdict, for the log ("outside the product's
// folders", ...); empty for kAllowed.
const char* VerdictReason(TargetVerdict verdict);

}  // namespace tvtargets
