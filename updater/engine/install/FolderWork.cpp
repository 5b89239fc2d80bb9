// Folder and file chores over the Windows file functions.
#include "FolderWork.h"

#include <windows.h>

#include "UniqueHandle.h"

namespace tvinstall {
namespace {

// The read-only, hidden and system marks that MakeWritable clears; any other attribute a file has
// is kept.
constexpr DWORD kMarksThatStopChanges =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
// Length of a drive root such as "C:\"; trimming and the upward walk in EnsureFolder stop at it,
// so the root keeps its backslash.
constexpr size_t kDriveRootLength = 3;  // "X:\"

bool IsDriveLetterPath(const std::string& path)
{
    return path.size() >= kDriveRootLength && path[1] == ':' && path[2] == '\\' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// The first call with no buffer returns the size needed including the terminator; the second
// returns the length without it, so a result of need or more means the buffer no longer fits and
// is treated as a failure.
tavro::WinResult<std::string> AbsolutePath(const std::string& path)
{
    DWORD need = GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
    if (need == 0) return tavro::LastFailure("GetFullPathNameA", path);
    std::string full(need, '\0');
    DWORD got = GetFullPathNameA(path.c_str(), need, &full[0], nullptr);
    if (got == 0 || got >= need) return tavro::LastFailure("GetFullPathNameA", path);
    full.resize(got);
    return full;
}

}  // namespace

bool IsFile(const std::string& path)
{
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFolder(const std::string& path)
{
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

tavro::WinStatus EnsureFolder(const std::string& folder)
{
    auto full = AbsolutePath(folder);
    if (!full) return full.failure();
    std::string path = full.value();
    while (path.size() > kDriveRootLength && path.back() == '\\') path.pop_back();
    // Only the first three characters are tested, so "C:\" passes while a path like
    // "\\server\share" fails because its second character is not ':'.
    if (!IsDriveLetterPath(path + "\\"))
        return tavro::FailureOf(ERROR_BAD_PATHNAME, "EnsureFolder", folder);

    // Walk up to the deepest level that exists.
    std::vector<std::string> missing;
    std::string level = path;
    // Example: for "C:\a\b" with neither level present, "C:\a\b" and then "C:\a" are recorded; the
    // second cut falls at index 2, so the level becomes "C:\" and the walk ends, and the loop
    // below makes "C:\a" before "C:\a\b".
    while (level.size() > kDriveRootLength && !IsFolder(level)) {
        missing.push_back(level);
        size_t cut = level.rfind('\\');
        if (cut == std::string::npos || cut < kDriveRootLength - 1) break;
        level = level.substr(0, cut == kDriveRootLength - 1 ? kDriveRootLength : cut);
    }
    // Create the missing levels from the top down.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (!CreateDirectoryA(it->c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return tavro::LastFailure("CreateDirectoryA", *it);
    // CreateDirectoryA also reports ERROR_ALREADY_EXISTS when a file holds the name, which the
    // loop accepts, so this last test turns that case into a path-not-found failure.
    if (!IsFolder(path)) return tavro::FailureOf(ERROR_PATH_NOT_FOUND, "EnsureFolder", path);
    return tavro::WinStatus::Ok();
}

void MakeWritable(const std::string& path)
{
    DWORD a = GetFileAttributesA(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || !(a & kMarksThatStopChanges)) return;
    // When no attribute is left after clearing, FILE_ATTRIBUTE_NORMAL is set instead; read-only
    // alone becomes NORMAL, while read-only with archive becomes archive.
    SetFileAttributesA(path.c_str(), (a & ~kMarksThatStopChanges) ? (a & ~kMarksThatStopChanges)
                                                                  : FILE_ATTRIBUTE_NORMAL);
}

std::vector<std::string> FilesMatching(const std::string& folder, const std::string& mask)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    // folder and mask are joined as they are, so folder must end with a backslash; a missing
    // folder or no match leaves an empty list.
    tavro::UniqueFindHandle find(FindFirstFileA((folder + mask).c_str(), &found));
    if (!find) return names;
    do {
        // The directory test also drops the "." and ".." entries.
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
    } while (FindNextFileA(find.get(), &found));
    return names;
}

}  // namespace tvinstall
