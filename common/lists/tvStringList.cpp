// tvStringList: case-insensitive string elements.
#include "tvStringList.h"

#include <cctype>
#include <cstring>

namespace {

int StoredSize(const char* text)
{
    // The size counts the terminating NUL, so "abc" is stored in 4 bytes and each element is a
    // complete C string.
    return static_cast<int>(std::strlen(text)) + 1;
}

}  // namespace

bool tvStringList::EqualNoCase(const char* a, const char* b)
{
    // Two nulls are equal; a null and a string are not.
    if (!a || !b) return a == b;
    for (;; ++a, ++b) {
        int ca = std::toupper(static_cast<unsigned char>(*a));
        int cb = std::toupper(static_cast<unsigned char>(*b));
        // Both sides are upper-cased, so "Abc" equals "aBC", while "ab" and "abc" differ at the
        // third step, where 0 meets 'C'.
        if (ca != cb) return false;
        // A zero here means both strings ended at the same place.
        if (ca == 0) return true;
    }
}

int tvStringList::Compare(const void* element, const void* key) const
{
    return EqualNoCase(static_cast<const char*>(element), static_cast<const char*>(key));
}

void* tvStringList::ReplaceAt(int index, const void* data, int size)
{
    return tvList::ReplaceAt(index, data, size);
}

void* tvStringList::SetAt(int index, const void* data, int size)
{
    return tvList::SetAt(index, data, size);
}

char* tvStringList::ReplaceAt(int index, const char* text)
{
    // A null text is turned away before strlen, with a null result and the element left unchanged.
    if (!text) return nullptr;
    return static_cast<char*>(ReplaceAt(index, static_cast<const void*>(text), StoredSize(text)));
}

char* tvStringList::SetAt(int index, const char* text)
{
    if (!text) return nullptr;
    return static_cast<char*>(SetAt(index, static_cast<const void*>(text), StoredSize(text)));
}

int tvStringList::AddUnique(const char* text)
{
    if (!text) return 0;
    return tvList::AppendUnique(text, StoredSize(text));
}

int tvStringList::AppendUnique(const char* text)
{
    return AddUnique(text);
}

int tvStringList::Add(const char* text)
{
    if (!text) return 0;
    return tvList::Append(text, StoredSize(text));
}

int tvStringList::Append(const char* text)
{
    return Add(text);
}

namespace {

void UpperCaseOne(void* element, void*)
{
    // Each element is changed in place, and its length stays the same, so its stored size stays
    // right.
    for (char* p = static_cast<char*>(element); *p; ++p)
        *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
}

}  // namespace

void tvStringList::UpperCaseAll()
{
    ForEach(UpperCaseOne, nullptr);
    // ForEach edits the elements directly, so the modified flag is set afterwards through
    // SetModified, which takes the lock.
    SetModified(1);
}
