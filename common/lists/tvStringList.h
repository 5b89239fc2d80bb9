// tvStringList: a list of NUL-terminated strings (stored with size strlen+1), compared for
// equality case-insensitively.
#pragma once

#include "tvListBase.h"

class tvStringList : public tvList {
public:
    explicit tvStringList(int lockingEnabled = 1) : tvList(lockingEnabled) {}
    tvStringList(const tvStringList& other) : tvList(other) {}
    tvStringList& operator=(const tvStringList& other)
    {
        Assign(other);
        return *this;
    }

    using tvList::Append;
    using tvList::AppendUnique;
    using tvList::ReplaceAt;
    using tvList::SetAt;

    int Compare(const void* element, const void* key) const override;  // 14
    void* ReplaceAt(int index, const void* data, int size) override;   // 39
    void* SetAt(int index, const void* data, int size) override;       // 40
    virtual int AddUnique(const char* text);                           // 51
    virtual int AppendUnique(const char* text);                        // 52 same as 51
    virtual int Add(const char* text);                                 // 53
    virtual int Append(const char* text);                              // 54 same as 53
    virtual void UpperCaseAll();                                       // 55

    // String forms of 39 and 40.
    char* ReplaceAt(int index, const char* text);
    char* SetAt(int index, const char* text);

    // Case-insensitive equality as the list compares (each character upper-cased).
    static bool EqualNoCase(const char* a, const char* b);
};
