// The BSTR owner.
#include "Bstr.h"

#include <utility>

namespace tvtest {

Bstr::Bstr(const wchar_t* text) : s_(SysAllocString(text)) {}

Bstr::Bstr(const std::string& text)
{
    std::wstring wide;
    wide.reserve(text.size());
    // Going through unsigned char maps bytes 0x80 to 0xFF onto U+0080 to U+00FF instead of
    // sign-extending them.
    for (char c : text) wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
    // The explicit length keeps embedded zero bytes, where SysAllocString would stop.
    s_ = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

Bstr::~Bstr()
{
    SysFreeString(s_);
}

Bstr::Bstr(Bstr&& other) noexcept : s_(std::exchange(other.s_, nullptr)) {}

Bstr& Bstr::operator=(Bstr&& other) noexcept
{
    // Without this check a self-move would free the string it then keeps.
    if (this != &other) {
        SysFreeString(s_);
        s_ = std::exchange(other.s_, nullptr);
    }
    return *this;
}

BSTR* Bstr::put()
{
    // Freed first so the string a callee writes into the slot does not leak the old one.
    SysFreeString(s_);
    s_ = nullptr;
    return &s_;
}

BSTR Bstr::release()
{
    return std::exchange(s_, nullptr);
}

std::string Bstr::Narrow() const
{
    std::string text;
    const UINT n = Length();
    text.reserve(n);
    for (UINT i = 0; i < n; ++i) text += static_cast<char>(s_[i]);
    return text;
}

}  // namespace tvtest
