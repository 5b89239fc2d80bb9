// libFuzzer target: the update-list reader on arbitrary text, under every mode combination
// picked by the first byte, every record held against where targets may go.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "UpdateListReader.h"

namespace {

struct QuietReporter : UpdateReporter {
    void LogLine(const std::string&) override {}
    void StatusLine(int, int, const std::string&) override {}
    void PlayErrorSound() override {}
    void InternalError(const std::string&) override {}
};

// Environment variables, some of them hostile.
struct FakeFolders : UpdateFolderOps {
    std::string ExpandEnvironment(const std::string& t) override
    {
        std::string out = t;
        const std::pair<const char*, const char*> vars[] = {{"%PF%", "C:\\Program Files"},
                                                            {"%UNC%", "\\\\srv\\share"},
                                                            {"%NT%", "\\??\\C:\\x"},
                                                            {"%DEV%", "\\\\?\\C:\\x"},
                                                            {"%DOTS%", ".."},
                                                            {"%DREL%", "C:.."}};
        for (const auto& v : vars)
            for (size_t p = out.find(v.first); p != std::string::npos; p = out.find(v.first, p))
                out.replace(p, std::strlen(v.first), v.second);
        return out;
    }
    bool IsDirectory(const std::string& p) override { return p.size() % 2 == 0; }
    bool CreateFolderPath(const std::string& p) override { return p.size() % 3 == 0; }
};

// The oracle: where a record may point, stated on the record alone and written apart from
// the reader. A target is "%SYSDIR64%" or a drive root followed by plain components: no
// empty name, no ':' after the drive (streams), no control character, no component that
// Windows could read as the parent (dots and blanks only, other than "."). It lies below a folder the settings name;
// below the update-side folders unless the line named a macro; and every record lies below
// the update folder in all-files mode.
bool StartsWithNoCase(const std::string& s, const std::string& prefix)
{
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

bool PlainComponents(const std::string& rest)
{
    if (rest.empty() || rest[0] == '\\' || rest[0] == '/') return false;
    if (rest.find(':') != std::string::npos) return false;
    for (char c : rest)
        if (static_cast<unsigned char>(c) < 0x20) return false;  // cuts or bends the path
    std::string part;
    for (size_t i = 0; i <= rest.size(); ++i) {
        if (i == rest.size() || rest[i] == '\\' || rest[i] == '/') {
            bool dotsAndBlanks = !part.empty();
            for (char c : part)
                dotsAndBlanks = dotsAndBlanks && (c == '.' || c == ' ' || c == '\t');
            if (dotsAndBlanks && part != ".") return false;
            part.clear();
        } else {
            part += rest[i];
        }
    }
    return true;
}

bool TargetAllowed(const CUpdateElement& e, const UpdateSelectionSettings& s, bool textHasMacro)
{
    if (e.name.empty()) return false;
    const std::string path = e.Path();
    std::vector<std::string> roots = {s.updateFolder, s.filterFolder};
    if (!s.baseFolder.empty()) roots.push_back(s.baseFolder);
    if (!s.updateAll && textHasMacro) {
        // Replacement is textual: a value without a closing backslash may be continued.
        roots.insert(roots.end(), {s.systemFolder, s.windowsFolder, s.appPath, "%SYSDIR64%",
                                   "C:\\Program Files"});
        for (const auto& m : s.userMacros) roots.push_back(m.second);
    }
    if (s.updateAll) roots = {s.updateFolder};
    for (const std::string& root : roots) {
        if (!StartsWithNoCase(path, root)) continue;
        const bool driveRooted = path.size() >= 3 &&
                                 std::isalpha(static_cast<unsigned char>(path[0])) &&
                                 path[1] == ':' && path[2] == '\\';
        if (root != "%SYSDIR64%" && !driveRooted) return false;
        return PlainComponents(path.substr(root == "%SYSDIR64%" ? root.size() : 3));
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    UpdateSelectionSettings s;
    uint8_t mode = data[0];
    s.updateAll = mode & 1;
    s.basesOnly = mode & 2;
    s.languagesOnly = mode & 4;
    s.parentalControl = mode & 8;
    s.webGate = mode & 16;
    s.onWin64 = mode & 32;
    s.platform9x = mode & 64;
    s.platformNT = !(mode & 64);
    s.updateFolder = "C:\\upd\\";
    s.baseFolder = (mode & 128) ? "D:\\bases\\" : "";
    s.systemFolder = "C:\\windows\\system32\\";
    s.windowsFolder = "C:\\windows\\";
    s.appPath = "C:\\prog";
    s.filterFolder = "C:\\data\\tws\\";
    s.userMacros = {{"%A%", "E:\\a"}, {"%B%", "%A%\\b"}};
    QuietReporter rep;
    FakeFolders folders;
    UpdateListReader reader(s, rep, folders);
    CUpdateElementList list;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    reader.ReadText(text, list);
    const bool textHasMacro = text.find('%') != std::string::npos;
    for (CUpdateElement* e : list.Items())
        if (!TargetAllowed(*e, s, textHasMacro)) {
            std::fprintf(stderr, "target outside its folders:");
            for (char c : e->Path()) std::fprintf(stderr, " %02X", static_cast<unsigned char>(c));
            std::fprintf(stderr, "\n");
            __builtin_trap();
        }
    return 0;
}
