// Program starts over CreateProcess (by full path, or by command line) and ShellExecuteEx.
#include "ProgramRunner.h"

#include <windows.h>
#include <shellapi.h>

#include <vector>

#include "UniqueHandle.h"

namespace tvinstall {
namespace {

// Waits for the process; ends it after limitMs (INFINITE: never) and reads its exit code.
void AwaitEnd(HANDLE process, DWORD limitMs, ProgramRun& run)
{
    // On a timeout the process is ended and exitCode is kNoExitCode with status left as it was; a
    // failed wait or a failed exit-code read sets status and leaves exitCode at kNoExitCode.
    DWORD waited = WaitForSingleObject(process, limitMs);
    if (waited == WAIT_TIMEOUT) {
        TerminateProcess(process, kNoExitCode);
        // TerminateProcess does not wait for the end, so this wait makes sure the process has
        // ended before its handle is closed.
        WaitForSingleObject(process, INFINITE);
        run.exitCode = kNoExitCode;
        return;
    }
    if (waited != WAIT_OBJECT_0) {
        run.status = tavro::LastFailure("WaitForSingleObject");
        return;
    }
    DWORD code = kNoExitCode;
    if (!GetExitCodeProcess(process, &code)) {
        run.status = tavro::LastFailure("GetExitCodeProcess");
        return;
    }
    run.exitCode = code;
}

// An empty string becomes null, so the system uses its default: no parameters, or this process's
// current folder as the working folder.
const char* NullIfEmpty(const std::string& s)
{
    return s.empty() ? nullptr : s.c_str();
}

}  // namespace

ProgramRun RunProgram(const std::string& program, const std::string& arguments, int show, bool wait,
                      const std::string& workingFolder, uint32_t waitLimitMs)
{
    ProgramRun run;
    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof info;
    // SEE_MASK_NOCLOSEPROCESS asks for the process handle, SEE_MASK_FLAG_NO_UI stops error
    // dialogs, and SEE_MASK_NOASYNC makes the call finish before it returns.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = "open";
    info.lpFile = program.c_str();
    info.lpParameters = NullIfEmpty(arguments);
    info.lpDirectory = NullIfEmpty(workingFolder);
    info.nShow = show;
    if (!ShellExecuteExA(&info)) {
        run.status = tavro::LastFailure("ShellExecuteExA", program);
        return run;
    }
    tavro::UniqueHandle process(info.hProcess);
    run.started = true;
    // hProcess can be null when the shell started no new process; then run is started but not
    // waited for, and exitCode stays kNoExitCode.
    if (wait && process) AwaitEnd(process.get(), waitLimitMs, run);
    return run;
}

ProgramRun RunModule(const std::string& module, const std::string& arguments, int show,
                     const std::string& workingFolder, uint32_t waitLimitMs)
{
    ProgramRun run;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = WORD(show);
    PROCESS_INFORMATION created = {};
    // Example: module "C:\x\a.exe" with arguments " /s" gives "\"C:\x\a.exe\" /s"; arguments are
    // appended without a blank of their own.
    const std::string commandLine = "\"" + module + "\"" + arguments;
    // CreateProcessA may write into the command-line buffer, so a writable copy with its
    // terminator is passed.
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    if (!CreateProcessA(module.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        NullIfEmpty(workingFolder), &startup, &created)) {
        run.status = tavro::LastFailure("CreateProcessA", module);
        return run;
    }
    tavro::UniqueHandle process(created.hProcess);
    tavro::UniqueHandle thread(created.hThread);
    run.started = true;
    // RunModule always waits, up to waitLimitMs.
    AwaitEnd(process.get(), waitLimitMs, run);
    return run;
}

ProgramRun RunCommandLine(const std::string& commandLine, const std::string& workingFolder)
{
    ProgramRun run;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION created = {};
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    // With no application name, the system takes the program from the first token of the line, so
    // a path with blanks must be quoted at the start of commandLine.
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        NullIfEmpty(workingFolder), &startup, &created)) {
        run.status = tavro::LastFailure("CreateProcessA", commandLine);
        return run;
    }
    tavro::UniqueHandle process(created.hProcess);
    tavro::UniqueHandle thread(created.hThread);
    run.started = true;
    AwaitEnd(process.get(), INFINITE, run);
    return run;
}

}  // namespace tvinstall
