// The 64-bit file-system redirection switch of a 32-bit process on 64-bit Windows. The
// system functions are looked up at run time; on a system without them every call does
// nothing.
#pragma once

namespace tvinstall {

// Whether the process is a 32-bit process on 64-bit Windows.
bool IsWow64();

struct RedirectionToken {
    void* value = nullptr;
    bool switchedOff = false;  // whether DisableRedirection switched it off
};

// Switches redirection off for this thread; switchedOff tells whether it happened.
RedirectionToken DisableRedirection();
// Switches it back on when the token says it was switched off.
void RevertRedirection(const RedirectionToken& token);

// Redirection off for the owner's lifetime when wanted, always restored.
class RedirectionPause {
public:
    explicit RedirectionPause(bool wanted)
    {
        if (wanted) token_ = DisableRedirection();
    }
    ~RedirectionPause() { RevertRedirection(token_); }
    RedirectionPause(const RedirectionPause&) = delete;
    RedirectionPause& operator=(const RedirectionPause&) = delete;
    bool SwitchedOff() const { return token_.switchedOff; }

private:
    RedirectionToken token_;
};

}  // namespace tvinstall
