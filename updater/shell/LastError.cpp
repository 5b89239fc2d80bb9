// Last system error: code access and its text. On Windows the text comes from the system's
// message table, else from "NetMsg.dll" loaded as data only.
#include "LastError.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>

#include "UniqueHandle.h"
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

// The text FormatMessage allocates for a code from the given source; empty when it has none.
std::string FormattedText(DWORD source, HMODULE module, DWORD code)
{
    char* text = nullptr;
    const DWORD n =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | source | FORMAT_MESSAGE_IGNORE_INSERTS,
                       module, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    const tavro::UniqueLocalMemory owner(text);
    return n && text ? std::string(text, n) : std::string();
}

std::string SystemText(DWORD code)
{
    std::string text = FormattedText(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code);
    if (text.empty()) {
        const tavro::UniqueModule netmsg(
            LoadLibraryExA("NetMsg.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE));
        if (netmsg) text = FormattedText(FORMAT_MESSAGE_FROM_HMODULE, netmsg.get(), code);
    }
    return text;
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
