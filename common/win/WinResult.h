// Results that carry their cause: a failed step reports the system error it met, the
// operation that failed and what it was working on (a path, a key, a service name), so that
// the log line written far from the failure still says why. Portable; the Windows builds
// add the capture of GetLastError and the system's text for an error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace tavro {

struct WinFailure {
    uint32_t error = 0;     // the system error code (GetLastError, LSTATUS, errno on the host)
    std::string operation;  // the call or step that failed: "CreateFileA", "RegOpenKeyExA"
    std::string subject;    // what it worked on, or empty

    // "CreateFileA(C:\x\y.dll) failed: error 5 (Access is denied.)"
    std::string Describe() const;
};

// The error of the last failed call of this thread (GetLastError; errno on the host), with
// the operation and its subject.
WinFailure LastFailure(std::string operation, std::string subject = {});
// A failure whose code is returned rather than left in the thread (registry calls, HRESULTs).
inline WinFailure FailureOf(uint32_t error, std::string operation, std::string subject = {})
{
    return WinFailure{error, std::move(operation), std::move(subject)};
}

// The system's one-line text for an error code, without the trailing line break; empty when
// the system has none.
std::string SystemErrorText(uint32_t error);

// Success, or the failure that stopped the step.
class [[nodiscard]] WinStatus {
public:
    WinStatus() = default;  // success
    WinStatus(WinFailure failure) : failure_(std::move(failure)) {}
    static WinStatus Ok() { return WinStatus(); }

    bool ok() const noexcept { return !failure_.has_value(); }
    explicit operator bool() const noexcept { return ok(); }
    // Only when !ok().
    const WinFailure& failure() const { return *failure_; }

private:
    std::optional<WinFailure> failure_;
};

// A value, or the failure that prevented it.
template <typename T>
class [[nodiscard]] WinResult {
public:
    WinResult(T value) : value_(std::move(value)) {}
    WinResult(WinFailure failure) : failure_(std::move(failure)) {}

    bool ok() const noexcept { return value_.has_value(); }
    explicit operator bool() const noexcept { return ok(); }
    // Only when ok().
    T& value() & { return *value_; }
    const T& value() const& { return *value_; }
    T&& value() && { return std::move(*value_); }
    // Only when !ok().
    const WinFailure& failure() const { return *failure_; }
    WinStatus status() const { return ok() ? WinStatus() : WinStatus(*failure_); }

private:
    std::optional<T> value_;
    std::optional<WinFailure> failure_;
};

}  // namespace tavro
