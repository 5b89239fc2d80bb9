// Folder helpers of the updater: relative paths made absolute against the update folder, the
// engine and base folders taken from the settings, folder trees created, the help file chosen.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tvupd {

// An empty path stays empty; "\x" is prefixed with updateRoot; a path whose second character
// is not ':' is prefixed with updateFolder; other paths stay.
std::string MakeAbsolute(const std::string& path, const std::string& updateRoot,
                         const std::string& updateFolder);

struct EngineAndBaseFolders {
    std::string engineFolder;  // empty or ending in '\'
    std::string baseFolder;    // empty or ending in '\'
};

// The folder logic with the system calls handed in (environment expansion and full path).
using PathTransform = std::function<std::string(const std::string&)>;
EngineAndBaseFolders ResolveEngineAndBaseFolders(const std::string& enginePath,
                                                 const std::vector<std::string>& virusBases,
                                                 bool updateAll, const PathTransform& expand,
                                                 const PathTransform& fullPath);

struct HelpFileChoice {
    std::string path;   // empty: no help file
    bool html = false;  // a ".chm" name selects HTML help
};
// helpName is message 0 resolved in updateFolder; the fall-backs are "<lang>-tavro.chm" and
// "en-tavro.hlp".
HelpFileChoice ChooseHelpFile(const std::string& updateFolder, const std::string& helpName,
                              const std::function<bool(const std::string&)>& exists);

// The update root of a folder: "X:\" or "\\server\share\"; empty when a UNC folder has no
// backslash after its share name.
std::string UpdateRootOf(const std::string& folder);

#ifdef _WIN32
// Creates every missing folder of path from its root; false on the first failed creation
// and for paths shorter than 3 characters.
bool CreateFolderPath(const std::string& path);
// Environment variables expanded (at most 260 characters; unexpanded on failure), then
// MakeAbsolute: the log file path of a run.
std::string ExpandAndMakeAbsolute(const std::string& path, const std::string& updateRoot,
                                  const std::string& updateFolder);
// The same resolution with the system's environment expansion and full-path calls.
EngineAndBaseFolders ResolveEngineAndBaseFolders(const std::string& enginePath,
                                                 const std::vector<std::string>& virusBases,
                                                 bool updateAll);
#endif

}  // namespace tvupd
