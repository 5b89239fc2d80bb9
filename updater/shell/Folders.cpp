// Folder helpers: the portable path rules, and on Windows the system calls behind them.
#include "Folders.h"

#include <algorithm>

#include "CaseCompare.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tvupd {
namespace {

bool HasWildcard(const std::string& s)
{
    return s.find_first_of("*?") != std::string::npos;
}

// Strips every trailing slash or backslash and then adds one backslash, so "C:\a//" becomes
// "C:\a\". An empty or all-slash input comes back empty, never as "\".
std::string WithTrailingSlash(std::string s)
{
    while (!s.empty() && (s.back() == '\\' || s.back() == '/')) s.pop_back();
    if (!s.empty()) s += '\\';
    return s;
}

}  // namespace

std::string MakeAbsolute(const std::string& path, const std::string& updateRoot,
                         const std::string& updateFolder)
{
    if (path.empty()) return path;
    // A single leading backslash means the update root: with root "C:\", "\bases" becomes
    // "C:\bases". A "\\" start falls through and is kept as a UNC path.
    if (path[0] == '\\' && (path.size() < 2 || path[1] != '\\')) return updateRoot + path.substr(1);
    if (path.size() < 2 || path[1] != ':') {
        if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') return path;  // UNC
        return updateFolder + path;
    }
    return path;
}

EngineAndBaseFolders ResolveEngineAndBaseFolders(const std::string& enginePath,
                                                 const std::vector<std::string>& virusBases,
                                                 bool updateAll, const PathTransform& expand,
                                                 const PathTransform& fullPath)
{
    EngineAndBaseFolders r;
    // The default engine name and the default base mask count as not set, so only a custom
    // location yields a folder.
    std::string engine =
        tavro::EqualsNoCase(enginePath, "tavro32.dll") ? std::string() : enginePath;
    std::string base = virusBases.empty() ? std::string() : virusBases.front();
    if (tavro::EqualsNoCase(base, "*.vdb")) base.clear();
    // Updating all files leaves both folders empty.
    if (updateAll) return r;

    if (!engine.empty()) {
        engine = fullPath(expand(engine));
        std::size_t slash = engine.find_last_of('\\');
        std::string last = slash == std::string::npos ? engine : engine.substr(slash + 1);
        // An engine path that names the engine file itself is cut back to its folder:
        // "C:\av\tavro32.dll" becomes "C:\av\". A bare name with no backslash becomes empty and
        // yields no folder.
        if (tavro::EqualsNoCase(last, "tavro32.dll"))
            engine.erase(slash == std::string::npos ? 0 : slash + 1);
        r.engineFolder = WithTrailingSlash(engine);
    }
    if (!base.empty()) {
        base = expand(base);
        std::size_t slash = base.find_last_of('\\');
        // Wildcards are allowed only in the last part. "C:\b*\x.vdb" or a bare "*.avc" gives no
        // base folder, while "C:\b\*.vdb" keeps "C:\b\" once the mask is cut below.
        if (slash == std::string::npos) {
            if (HasWildcard(base)) base.clear();
        } else if (HasWildcard(base.substr(0, slash))) {
            base.clear();
        }
        if (!base.empty()) {
            base = fullPath(base);
            slash = base.find_last_of('\\');
            if (slash != std::string::npos && HasWildcard(base.substr(slash + 1)))
                base.erase(slash + 1);
            r.baseFolder = WithTrailingSlash(base);
        }
    }
    return r;
}

HelpFileChoice ChooseHelpFile(const std::string& updateFolder, const std::string& helpName,
                              const std::function<bool(const std::string&)>& exists)
{
    HelpFileChoice c;
    std::string name = helpName;
    // The named file is tried first. Then comes "<prefix>-tavro.chm", with the prefix taken before
    // the first '-', and then "en-tavro.hlp". For example, a missing "de-x.chm" tries
    // "de-tavro.chm". A missing name without '-' gives no help file.
    if (!exists(updateFolder + name)) {
        std::size_t dash = name.find('-');
        if (dash == std::string::npos) return c;
        name = name.substr(0, dash) + "-tavro.chm";
        if (!exists(updateFolder + name)) {
            name = "en-tavro.hlp";
            if (!exists(updateFolder + name)) return c;
        }
    }
    c.path = updateFolder + name;
    // HTML help follows from a ".chm" ending in any case, so the ".hlp" fall-back gives false.
    c.html = name.size() >= 4 && tavro::EqualsNoCase(name.substr(name.size() - 4), ".chm");
    return c;
}

std::string UpdateRootOf(const std::string& folder)
{
    // For "\\srv\share\dir" the backslash after the share ends the root, giving "\\srv\share\".
    // Any other folder yields its first three characters, "C:\" for a drive path.
    if (folder.size() >= 2 && folder[0] == '\\' && folder[1] == '\\') {
        std::size_t server = folder.find('\\', 2);
        if (server == std::string::npos) return std::string();
        std::size_t share = folder.find('\\', server + 1);
        if (share == std::string::npos) return std::string();
        return folder.substr(0, share + 1);
    }
    return folder.substr(0, 3);
}

#ifdef _WIN32

namespace {

std::string Expand(const std::string& s)
{
    char buffer[MAX_PATH + 1];
    DWORD n = ExpandEnvironmentStringsA(s.c_str(), buffer, sizeof buffer);
    // A zero result is a failure, and a count above the buffer means it was too small. Either way
    // the input comes back unexpanded.
    return n == 0 || n > sizeof buffer ? s : std::string(buffer);
}

std::string FullPath(const std::string& s)
{
    char buffer[MAX_PATH + 1];
    DWORD n = GetFullPathNameA(s.c_str(), sizeof buffer, buffer, nullptr);
    // On success the call returns the length without the terminator; when the buffer is too small
    // it returns the size it needs, hence the >= test.
    return n == 0 || n >= sizeof buffer ? s : std::string(buffer, n);
}

}  // namespace

std::string ExpandAndMakeAbsolute(const std::string& path, const std::string& updateRoot,
                                  const std::string& updateFolder)
{
    char buffer[MAX_PATH + 1];
    // The size passed is MAX_PATH, one less than the buffer. An expansion needing more than that
    // keeps the original path.
    DWORD n = ExpandEnvironmentStringsA(path.c_str(), buffer, MAX_PATH);
    std::string expanded = n == 0 || n > MAX_PATH ? path : std::string(buffer);
    return MakeAbsolute(expanded, updateRoot, updateFolder);
}

EngineAndBaseFolders ResolveEngineAndBaseFolders(const std::string& enginePath,
                                                 const std::vector<std::string>& virusBases,
                                                 bool updateAll)
{
    // Binds the portable resolver to the system expansion and full-path helpers above.
    return ResolveEngineAndBaseFolders(enginePath, virusBases, updateAll, Expand, FullPath);
}

bool CreateFolderPath(const std::string& input)
{
    // Anything shorter than "X:\" cannot hold a root.
    if (input.size() < 3) return false;
    std::string path = input;
    std::size_t rootEnd;  // index just past the root
    // The root is never created. For "C:\" the walk starts after it. For UNC paths only
    // "\\server\" is skipped, so the share name is checked like any folder.
    if (path[1] == ':' && path[2] == '\\') {
        rootEnd = 3;
    } else if (path[0] == '\\' && path[1] == '\\') {
        std::size_t server = path.find('\\', 2);
        if (server == std::string::npos) return false;
        rootEnd = server + 1;
    } else {
        // A relative path is made full and must then begin with a drive root; other forms fail.
        path = FullPath(input);
        if (path.size() < 3 || path[1] != ':' || path[2] != '\\') return false;
        rootEnd = 3;
    }
    std::size_t pos = rootEnd;
    while (pos < path.size()) {
        std::size_t next = path.find('\\', pos);
        if (next == std::string::npos) next = path.size();
        // Empty parts from doubled or trailing backslashes are skipped.
        if (next > pos) {
            std::string prefix = path.substr(0, next);
            // Each prefix "C:\a", "C:\a\b", and so on is created only when it is reported missing.
            // Other lookup errors, such as access denied, are passed over and the walk goes on.
            if (GetFileAttributesA(prefix.c_str()) == INVALID_FILE_ATTRIBUTES) {
                DWORD error = GetLastError();
                if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
                    // The first failed creation returns false at once, leaving the folders made so
                    // far in place.
                    if (!CreateDirectoryA(prefix.c_str(), nullptr)) return false;
                }
            }
        }
        pos = next + 1;
    }
    return true;
}

#endif

}  // namespace tvupd
