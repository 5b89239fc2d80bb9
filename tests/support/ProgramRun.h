// A program started by a test as a process of its own (Windows builds): its exit code, its
// top-level windows and their controls' texts, and an end that never leaves it running.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "UniqueHandle.h"
#include "WinResult.h"

namespace tvtest {

class ProgramRun {
public:
    // Starts program with the command line "program" arguments (the program's path quoted).
    static tavro::WinResult<ProgramRun> Start(const std::string& program,
                                              const std::string& arguments);
    ProgramRun(ProgramRun&&) noexcept = default;
    ProgramRun& operator=(ProgramRun&&) noexcept = default;
    // Ends a process still running (exit code 1) and waits for it.
    ~ProgramRun();

    DWORD pid() const { return pid_; }
    HANDLE process() const { return process_.get(); }
    // True when the process ended within timeoutMs.
    bool Wait(DWORD timeoutMs) const;
    bool Running() const { return !Wait(0); }
    // The exit code as the program returned it (-1 stays -1); meaningful after Wait.
    int ExitCode() const;
    // The process's top-level windows (visible or not).
    std::vector<HWND> TopWindows() const;
    // The first top-level window of the process holding a control with this id, or null.
    HWND WindowWithControl(int controlId) const;

private:
    ProgramRun() = default;
    tavro::UniqueHandle process_;
    DWORD pid_ = 0;
};

// The text of a window or control.
std::string WindowText(HWND window);
// The text of the control id of window, or empty.
std::string ControlText(HWND window, int controlId);

}  // namespace tvtest
