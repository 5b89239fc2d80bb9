// tvWildStringList: mask matching with '*' and '?'.
#include "tvWildStringList.h"

#include <cctype>
#include <string>

namespace {

inline int Upper(char c)
{
    return std::toupper(static_cast<unsigned char>(c));
}

// Greedy matcher with one backtrack point: linear in practice, never exponential.
bool MatchCollapsed(const char* mask, const char* name)
{
    const char* starMask = nullptr;
    const char* starName = nullptr;
    while (*name) {
        if (*mask == '*') {
            starMask = ++mask;
            starName = name;
        } else if (*mask && (*mask == '?' || Upper(*mask) == Upper(*name))) {
            ++mask;
            ++name;
        } else if (starMask) {
            mask = starMask;
            name = ++starName;
        } else {
            return false;
        }
    }
    while (*mask == '*') ++mask;
    return *mask == 0;
}

}  // namespace

bool tvWildStringList::Matches(const char* mask, const char* name)
{
    if (!mask || !name) return false;
    // Runs of '*' in the name are reduced to one; the caller's key is left untouched.
    std::string collapsed;
    for (const char* p = name; *p; ++p)
        if (!(*p == '*' && p != name && p[-1] == '*')) collapsed.push_back(*p);
    return MatchCollapsed(mask, collapsed.c_str());
}

int tvWildStringList::Compare(const void* element, const void* key) const
{
    return Matches(static_cast<const char*>(element), static_cast<const char*>(key));
}
