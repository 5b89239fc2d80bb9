// Collecting the flag parameters of the program's command line.
#include "CommandLineInfo.h"

#include <windows.h>

#include <shellapi.h>

#include "CommandLine.h"
#include "UniqueHandle.h"

namespace tvapp {

namespace {

std::string ToAnsi(const wchar_t* text)
{
    // With a null buffer and length -1, the call returns the size needed including the terminating
    // null. For example, L"ab" gives 3.
    const int size = ::WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // A result of 0 (failed conversion) or 1 (empty text) both give an empty string.
    if (size <= 1) return std::string();
    std::string out(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, text, -1, &out[0], size, nullptr, nullptr);
    // Drops the terminating null the second conversion wrote into the buffer.
    out.resize(static_cast<size_t>(size - 1));
    return out;
}

bool IsFlag(const std::string& argument)
{
    // An empty argument is never a flag.
    return !argument.empty() && (argument[0] == '/' || argument[0] == '-');
}

}  // namespace

void CTvUpdateCommandLineInfo::ParseParam(const std::string& argument, bool flag, bool)
{
    // Non-flag arguments and the last-argument marker are ignored.
    if (flag) tvupd::AppendFlagParameter(collected_, argument);
}

void ParseCommandLine(const std::vector<std::string>& arguments, CTvUpdateCommandLineInfo& info)
{
    // Starts at 1 to skip the program's name; the third argument is true only for the final
    // element.
    for (size_t i = 1; i < arguments.size(); ++i)
        info.ParseParam(arguments[i], IsFlag(arguments[i]), i + 1 == arguments.size());
}

std::vector<std::string> ProcessArguments()
{
    std::vector<std::string> arguments;
    int count = 0;
    LPWSTR* split = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    // If splitting fails, the result is empty, not even the program's name.
    if (split == nullptr) return arguments;
    // The owner releases the array returned by CommandLineToArgvW when the function returns, after
    // every string has been converted.
    tavro::UniqueLocalMemory owner(split);
    for (int i = 0; i < count; ++i) arguments.push_back(ToAnsi(split[i]));
    return arguments;
}

}  // namespace tvapp
