// The product's host: real message boxes and the system's common files folder.
#include "InstallHost.h"

#include <windows.h>
#include <shlobj.h>

namespace tvinstall {

void Win32InstallHost::ShowMessageBox(const std::string& text)
{
    MessageBoxA(nullptr, text.c_str(), nullptr, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

std::string Win32InstallHost::CommonFilesFolder()
{
    char folder[MAX_PATH + 1] = {};
    if (SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES_COMMON, nullptr, SHGFP_TYPE_CURRENT,
                         folder) != S_OK)
        return std::string();
    std::string path = folder;
    if (!path.empty() && path.back() != '\\') path += '\\';
    return path;
}

}  // namespace tvinstall
