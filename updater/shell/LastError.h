// The thread's last system error: its text for logs and reports, and a guard that keeps the
// value unchanged across a piece of code (the log calls are made between a failing call and
// the caller's own error check).
#pragma once

#include <string>

namespace tvupd {

// The thread's last error code (GetLastError on Windows, errno elsewhere).
unsigned long LastErrorCode();
void SetLastErrorCode(unsigned long code);

// "Last error: (" code ")" followed by a blank and the system's text for the code, trailing
// CR and LF removed.
std::string LastErrorText();
std::string LastErrorText(unsigned long code);

class LastErrorKeeper {
public:
    LastErrorKeeper() : code_(LastErrorCode()) {}
    ~LastErrorKeeper() { SetLastErrorCode(code_); }
    LastErrorKeeper(const LastErrorKeeper&) = delete;
    LastErrorKeeper& operator=(const LastErrorKeeper&) = delete;
    unsigned long code() const { return code_; }

private:
    unsigned long code_;
};

}  // namespace tvupd
