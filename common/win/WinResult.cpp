// The system error capture and texts behind WinFailure.
#include "WinResult.h"

#ifdef _WIN32
#include <windows.h>

#include "UniqueHandle.h"
#else
#include <cerrno>
#include <cstring>
#endif

namespace tavro {

std::string SystemErrorText(uint32_t error)
{
    std::string text;
#ifdef _WIN32
    char* buffer = nullptr;
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    // Takes ownership of the buffer that FormatMessageA allocated, so it is freed with LocalFree
    // on every path; when the call fails the buffer stays null and the owner frees nothing.
    UniqueLocalMemory owner(buffer);
    if (length != 0 && buffer != nullptr) text.assign(buffer, length);
#else
    text = std::strerror(static_cast<int>(error));
#endif
    // System texts end in a line break and sometimes a space. Trailing CR, LF and space are
    // stripped so that Describe can put the text in parentheses on one line.
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

WinFailure LastFailure(std::string operation, std::string subject)
{
#ifdef _WIN32
    // The thread's error is read here, before any later call can overwrite it.
    const uint32_t error = ::GetLastError();
#else
    const uint32_t error = static_cast<uint32_t>(errno);
#endif
    return WinFailure{error, std::move(operation), std::move(subject)};
}

std::string WinFailure::Describe() const
{
    // Builds "operation(subject) failed: error N (text)". The parentheses around the subject are
    // left out when the subject is empty, and the system text is left out when the system has
    // none.
    std::string text = operation;
    if (!subject.empty()) text += "(" + subject + ")";
    text += " failed: error " + std::to_string(error);
    const std::string system = SystemErrorText(error);
    if (!system.empty()) text += " (" + system + ")";
    return text;
}

}  // namespace tavro
