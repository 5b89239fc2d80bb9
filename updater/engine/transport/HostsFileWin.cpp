// Where the system keeps its hosts file.
#include <windows.h>

#include "HostsCheck.h"

namespace tavro {

namespace {
constexpr char kHostsUnderSystemFolder[] = "\\drivers\\etc\\hosts";
}

std::string SystemHostsFilePath()
{
    char folder[MAX_PATH];
    // GetSystemDirectoryA returns 0 on failure and the needed size when the buffer is too small;
    // both give an empty path.
    UINT length = ::GetSystemDirectoryA(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return std::string();
    return std::string(folder, length) + kHostsUnderSystemFolder;
}

bool CheckHostsFile(const std::string& server, std::string& address)
{
    const std::string path = SystemHostsFilePath();
    // An unknown system folder counts as no redirection, the same as a missing hosts file.
    if (path.empty()) return true;
    return CheckHostsFileAt(path, server, address);
}

}  // namespace tavro
