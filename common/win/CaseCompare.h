// Case-insensitive comparison of ANSI names (file names, keys, options) in the "C" locale: the
// letters A-Z and a-z are equal, every other byte is compared as it is. Portable.
#pragma once

#include <cstddef>
#include <string_view>

namespace tavro {

inline char FoldAsciiCase(char c) noexcept
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Negative, zero or positive as a sorts before, equal to or after b, ignoring case.
inline int CompareNoCase(std::string_view a, std::string_view b) noexcept
{
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = static_cast<unsigned char>(FoldAsciiCase(a[i]));
        const unsigned char y = static_cast<unsigned char>(FoldAsciiCase(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

inline bool EqualsNoCase(std::string_view a, std::string_view b) noexcept
{
    return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

inline bool StartsWithNoCase(std::string_view text, std::string_view prefix) noexcept
{
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace tavro
