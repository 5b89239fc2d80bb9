// Starting programs: the '!' programs of an update by their full path through CreateProcess
// (a cap on the wait), other programs through the shell (no error dialogs), and the
// registration tool by its command line.
#pragma once

#include <cstdint>
#include <string>

#include "WinResult.h"

namespace tvinstall {

// How long a waited-for program may run before it is ended.
constexpr uint32_t kProgramWaitLimitMs = 600000;
// The exit code reported for a program that was not started or was cut off.
constexpr uint32_t kNoExitCode = 0xFFFFFFFFu;

struct ProgramRun {
    bool started = false;
    uint32_t exitCode = kNoExitCode;
    tavro::WinStatus status;  // why it was not started, or why its end could not be read
};

// Starts program with arguments through the shell (show is a SW_ value); with wait, waits for
// its end at most waitLimitMs and then terminates it with exit code kNoExitCode.
ProgramRun RunProgram(const std::string& program, const std::string& arguments, int show, bool wait,
                      const std::string& workingFolder, uint32_t waitLimitMs = kProgramWaitLimitMs);

// Starts the program module at its full path through CreateProcess with the path as the
// application name, so neither the search path nor the shell's file associations choose
// what runs; the command line is the quoted path followed by arguments (which begin with a
// blank when there are any). Waits at most waitLimitMs, then ends it with kNoExitCode.
ProgramRun RunModule(const std::string& module, const std::string& arguments, int show,
                     const std::string& workingFolder, uint32_t waitLimitMs = kProgramWaitLimitMs);

// Starts the command line (program path quoted at its start) and waits for its end without
// a limit.
ProgramRun RunCommandLine(const std::string& commandLine, const std::string& workingFolder);

}  // namespace tvinstall
