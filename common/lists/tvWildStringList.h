// tvWildStringList: a list of file-name masks. An element compares equal to a key when the
// whole key matches the mask: '*' matches any run of characters (empty included), '?' exactly
// one character, anything else the same character case-insensitively. Find and remove by key
// therefore select the first mask, in list order, that matches the name.
#pragma once

#include "tvStringList.h"

class tvWildStringList : public tvStringList {
public:
    explicit tvWildStringList(int lockingEnabled = 1) : tvStringList(lockingEnabled) {}
    tvWildStringList(const tvWildStringList& other) : tvStringList(other) {}
    tvWildStringList& operator=(const tvWildStringList& other)
    {
        Assign(other);
        return *this;
    }

    // 14: element is the mask, key the name.
    int Compare(const void* element, const void* key) const override;

    // Whole-name match of name against mask; runs of '*' in the name count as one '*'.
    static bool Matches(const char* mask, const char* name);
};
