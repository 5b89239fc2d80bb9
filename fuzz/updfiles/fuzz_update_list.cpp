// libFuzzer target: the update-list reader on arbitrary text, under every mode combination
// picked by the first byte.
#include <cstddef>
#include <cstdint>
#include <string>

#include "UpdateListReader.h"

namespace {

struct QuietReporter : UpdateReporter {
    void LogLine(const std::string&) override {}
    void StatusLine(int, int, const std::string&) override {}
    void PlayErrorSound() override {}
    void InternalError(const std::string&) override {}
};

struct FakeFolders : UpdateFolderOps {
    std::string ExpandEnvironment(const std::string& t) override { return t; }
    bool IsDirectory(const std::string& p) override { return p.size() % 2 == 0; }
    bool CreateFolderPath(const std::string& p) override { return p.size() % 3 == 0; }
};

bool ReachesOutside(const std::string& path)
{
    if (path.size() >= 2 && (path[0] == '\\' || path[0] == '/') &&
        (path[1] == '\\' || path[1] == '/'))
        return true;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("\\/", start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (part.find("..") != std::string::npos &&
            part.find_first_not_of(". \t") == std::string::npos)
            return true;
        start = end + 1;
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
    reader.ReadText(std::string(reinterpret_cast<const char*>(data) + 1, size - 1), list);
    for (CUpdateElement* e : list.Items())
        if (ReachesOutside(e->Path()))
            __builtin_trap();  // a parent step or a UNC path must never reach a record
    return 0;
}
