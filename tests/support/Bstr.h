// An owner for a BSTR: the strings the tests pass to and receive from the scan-mail interface.
// Windows builds only.
#pragma once

#include <windows.h>

#include <oleauto.h>

#include <string>

namespace tvtest {

class Bstr {
public:
    Bstr() = default;  // null, as an absent string is passed
    explicit Bstr(const wchar_t* text);
    // Each byte becomes the character of the same code (ASCII and Latin-1 texts).
    explicit Bstr(const std::string& text);
    ~Bstr();
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    Bstr(Bstr&& other) noexcept;
    Bstr& operator=(Bstr&& other) noexcept;

    BSTR get() const { return s_; }
    explicit operator bool() const { return s_ != nullptr; }
    // Frees what is held and hands out the slot for an out parameter.
    BSTR* put();
    // Gives up ownership: the caller frees the string (or passes it on as an out parameter).
    BSTR release();
    // Number of characters, 0 for null.
    UINT Length() const { return SysStringLen(s_); }
    // Each character cut to one byte (the reverse for ASCII and Latin-1 texts); empty for null.
    std::string Narrow() const;

private:
    BSTR s_ = nullptr;
};

}  // namespace tvtest
