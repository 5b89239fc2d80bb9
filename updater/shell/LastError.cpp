// Last system error: code access and its text. On Windows the text comes from the system's
// message table, else from "NetMsg.dll" loaded as data only.
#include "LastError.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tvupd {

#ifdef _WIN32

unsigned long LastErrorCode()
{
    return GetLastError();
}
void SetLastErrorCode(unsigned long code)
{
    SetLastError(static_cast<DWORD>(code));
}

namespace {

struct LocalBuffer {
    char* text = nullptr;
    ~LocalBuffer()
    {
        if (text) LocalFree(text);
    }
};

struct DataLibrary {
    HMODULE module;
    explicit DataLibrary(const char* name)
        : module(LoadLibraryExA(name, nullptr, LOAD_LIBRARY_AS_DATAFILE))
    {}
    ~DataLibrary()
    {
        if (module) FreeLibrary(module);
    }
};

std::string SystemText(DWORD code)
{
    LocalBuffer buffer;
    DWORD n = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&buffer.text), 0, nullptr);
    if (n == 0) {
        DataLibrary netmsg("NetMsg.dll");
        if (netmsg.module)
            n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                   FORMAT_MESSAGE_IGNORE_INSERTS,
                               netmsg.module, code, 0, reinterpret_cast<char*>(&buffer.text), 0,
                               nullptr);
    }
    return n && buffer.text ? std::string(buffer.text, n) : std::string();
}

}  // namespace

#else

unsigned long LastErrorCode()
{
    return static_cast<unsigned long>(errno);
}
void SetLastErrorCode(unsigned long code)
{
    errno = static_cast<int>(code);
}

namespace {
std::string SystemText(unsigned long code)
{
    return std::strerror(static_cast<int>(code));
}
}  // namespace

#endif

std::string LastErrorText(unsigned long code)
{
    std::string text = "Last error: (" + std::to_string(code) + ")";
    std::string system = SystemText(code);
    text += ' ';
    text += system;
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    return text;
}

std::string LastErrorText()
{
    LastErrorKeeper keep;
    return LastErrorText(keep.code());
}

}  // namespace tvupd
