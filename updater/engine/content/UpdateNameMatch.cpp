// UpdateNameMatches: iterative wildcard match with one backtrack point for the last '*'.
#include "UpdateNameMatch.h"

bool UpdateNameMatches(const std::string& mask, const std::string& name)
{
    using tavro::FoldAsciiCase;
    size_t m = 0, n = 0;
    size_t starMask = std::string::npos, starName = 0;
    for (;;) {
        if (m < mask.size()) {
            char c = mask[m];
            if (c == '*') {
                starMask = ++m;
                starName = n;
                continue;
            }
            if (n < name.size() && (c == '?' || FoldAsciiCase(c) == FoldAsciiCase(name[n]))) {
                ++m;
                ++n;
                continue;
            }
            if (c == '.' && n == name.size()) {  // "." also stands for the end of the name
                ++m;
                continue;
            }
        } else if (n == name.size()) {
            return true;
        }
        if (starMask == std::string::npos || starName >= name.size()) return false;
        m = starMask;
        n = ++starName;
    }
}
