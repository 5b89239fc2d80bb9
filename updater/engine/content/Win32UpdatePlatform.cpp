// Windows implementations for the update-list reader and the file selection. System
// functions that older systems lack are looked up at run time.
#include "Win32UpdatePlatform.h"

#include <windows.h>
#include <shlobj.h>

#include "UniqueHandle.h"

namespace {

// Keeps an empty string empty, so a folder that is "not set" stays unset instead of becoming a
// lone backslash.
std::string WithBackslash(std::string s)
{
    if (!s.empty() && s.back() != '\\') s += '\\';
    return s;
}

// Looks the export up in kernel32 at run time; yields null when the module or the function is
// missing, so each caller checks before calling.
template <typename F>
F KernelProc(const char* name)
{
    HMODULE k = GetModuleHandleA("kernel32.dll");
    return k ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(k, name))) : nullptr;
}

bool ValueExists(HKEY key, const char* name)
{
    // Only existence counts: no type or data buffer is asked for.
    return RegQueryValueExA(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

}  // namespace

std::string Win32FolderOps::ExpandEnvironment(const std::string& text)
{
    // With a zero size the call returns the length needed, terminator included; 0 means failure
    // and the text comes back unexpanded.
    DWORD need = ExpandEnvironmentStringsA(text.c_str(), nullptr, 0);
    if (need == 0) return text;
    std::string out(need, '\0');
    DWORD got = ExpandEnvironmentStringsA(text.c_str(), &out[0], need);
    // The count includes the terminator, hence resize(got - 1); a count above need means the
    // buffer was too small for the result, so the text is returned as written.
    if (got == 0 || got > need) return text;
    out.resize(got - 1);
    return out;
}

bool Win32FolderOps::IsDirectory(const std::string& path)
{
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool Win32FolderOps::CreateFolderPath(const std::string& path)
{
    // Only drive-letter paths: "X:\" is the root, each level below is created when missing.
    if (path.size() < 3 || path[1] != ':' || path[2] != '\\') return false;
    // Walks the levels after "X:\": for "C:\a\b" it checks or creates "C:\a", then "C:\a\b"; a
    // trailing backslash adds no empty level.
    size_t pos = 3;
    while (pos < path.size()) {
        size_t next = path.find('\\', pos);
        if (next == std::string::npos) next = path.size();
        std::string level = path.substr(0, next);
        DWORD a = GetFileAttributesA(level.c_str());
        if (a == INVALID_FILE_ATTRIBUTES) {
            DWORD err = GetLastError();
            // Only "not found" leads to creation; any other error, such as access denied, stops,
            // while a level that appears meanwhile is accepted.
            if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) return false;
            if (!CreateDirectoryA(level.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
                return false;
        } else if (!(a & FILE_ATTRIBUTE_DIRECTORY)) {
            // A file standing where a level should be blocks the whole path.
            return false;
        }
        pos = next + 1;
    }
    return IsDirectory(path);
}

bool IsWow64Process32()
{
    using Fn = BOOL(WINAPI*)(HANDLE, PBOOL);
    // Looked up once per process; a system without IsWow64Process answers false.
    static const Fn isWow64 = KernelProc<Fn>("IsWow64Process");
    BOOL wow = FALSE;
    return isWow64 && isWow64(GetCurrentProcess(), &wow) && wow;
}

void FillPlatformSettings(UpdateSelectionSettings& s)
{
    char buf[MAX_PATH + 1];
    // A result of 0 or at least MAX_PATH (failure or too long) leaves the folder empty.
    UINT n = GetSystemDirectoryA(buf, MAX_PATH);
    s.systemFolder = (n && n < MAX_PATH) ? WithBackslash(std::string(buf, n)) : std::string();
    n = GetWindowsDirectoryA(buf, MAX_PATH);
    s.windowsFolder = (n && n < MAX_PATH) ? WithBackslash(std::string(buf, n)) : std::string();
    DWORD m = GetModuleFileNameA(nullptr, buf, MAX_PATH);
    // A truncated module name (m == MAX_PATH) gives an empty name and so an empty appPath.
    std::string module(buf, m < MAX_PATH ? m : 0);
    size_t cut = module.rfind('\\');
    s.appPath = cut == std::string::npos ? std::string() : module.substr(0, cut);
    if (SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buf) == S_OK)
        s.filterFolder = WithBackslash(buf) + "Velmora\\tws\\";
    else
        s.filterFolder.clear();

    OSVERSIONINFOA v = {};
    v.dwOSVersionInfoSize = sizeof v;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // On failure the defaults stay: NT, version 6.1.
    if (GetVersionExA(&v)) {
#pragma GCC diagnostic pop
        s.platform9x = v.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
        s.platformNT = v.dwPlatformId == VER_PLATFORM_WIN32_NT;
        s.osMajor = v.dwMajorVersion;
        s.osMinor = v.dwMinorVersion;
    }
    // A 64-bit build is always on 64-bit Windows; a 32-bit build asks WOW64.
    s.onWin64 = sizeof(void*) == 8 || IsWow64Process32();

    tavro::UniqueRegKey key;
    // Reset first, so a missing key leaves both components off.
    s.parentalControl = s.webGate = false;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Ostrel\\InstalledComponents", 0, KEY_READ,
                      key.put()) == ERROR_SUCCESS) {
        s.parentalControl = ValueExists(key.get(), "ParentalControl") ||
                            ValueExists(key.get(), "NetFilterParentalControl");
        s.webGate = ValueExists(key.get(), "WardenGate") || ValueExists(key.get(), "NetFilterHttp");
    }
}

RedirectionOff::RedirectionOff(bool wanted)
{
    using Disable = BOOL(WINAPI*)(PVOID*);
    static const Disable disable = KernelProc<Disable>("Wow64DisableWow64FsRedirection");
    // active_ records a successful disable, so the destructor reverts only what was really
    // switched off.
    if (wanted && disable && IsWow64Process32()) active_ = disable(&token_) != FALSE;
}

RedirectionOff::~RedirectionOff()
{
    using Revert = BOOL(WINAPI*)(PVOID);
    static const Revert revert = KernelProc<Revert>("Wow64RevertWow64FsRedirection");
    if (active_ && revert) revert(token_);
}

bool FileExists(const std::string& path)
{
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool MakeWritableAndDelete(const std::string& path)
{
    // Clears read-only first; a failure there is ignored and only the deletion decides the result.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    return DeleteFileA(path.c_str()) != FALSE;
}
