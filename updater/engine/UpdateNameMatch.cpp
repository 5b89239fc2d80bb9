// UpdateNameMatches: iterative wildcard match with one backtrack point for the last '*'.
#include "UpdateNameMatch.h"

#include <cctype>

namespace {
inline int Fold(char c)
{
    return std::tolower(static_cast<unsigned char>(c));
}
}  // namespace

bool EqualsNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i])) return false;
    return true;
}

bool UpdateNameMatches(const std::string& mask, const std::string& name)
{
    size_t m = 0, n = 0;
    // starMask is npos until a '*' is seen. starName is the name position where the text matched
    // by the last '*' currently ends.
    size_t starMask = std::string::npos, starName = 0;
    for (;;) {
        if (m < mask.size()) {
            char c = mask[m];
            if (c == '*') {
                starMask = ++m;
                starName = n;
                continue;
            }
            if (n < name.size() && (c == '?' || Fold(c) == Fold(name[n]))) {
                ++m;
                ++n;
                continue;
            }
            // For example, mask "readme." matches name "readme".
            if (c == '.' && n == name.size()) {  // "." also stands for the end of the name
                ++m;
                continue;
            }
        } else if (n == name.size()) {
            return true;
        }
        // Only the last '*' is retried, each time taking one more name character. For example,
        // "*.txt" against "a.b.txt" retries after "a", ".b" and "b" until ".txt" lines up at
        // position 3.
        if (starMask == std::string::npos || starName >= name.size()) return false;
        m = starMask;
        n = ++starName;
    }
}
