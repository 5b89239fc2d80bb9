// tvPointerList: pointer values stored as list elements.
#include "tvPointerList.h"

#include <cstring>

void* tvPointerList::ValueOf(const void* element)
{
    if (!element) return nullptr;
    void* value;
    // memcpy reads the element's pointer-sized bytes without assuming the element is aligned for a
    // void*.
    std::memcpy(&value, element, sizeof value);
    return value;
}

int tvPointerList::Compare(const void* element, const void* key) const
{
    // A null element or key matches only when both are null.
    if (!element || !key) return element == key;
    return std::memcmp(element, key, sizeof(void*)) == 0;
}

void* tvPointerList::LastValue()
{
    return ValueOf(Last());
}

void* tvPointerList::HeadValue() const
{
    return ValueOf(Head());
}

void* tvPointerList::FirstValue()
{
    return ValueOf(First());
}

void* tvPointerList::NextValue()
{
    return ValueOf(Next());
}

void* tvPointerList::PrevValue()
{
    return ValueOf(Prev());
}

void* tvPointerList::FindValue(void* value)
{
    // Find, Append and Remove get the address of the local copy, so the list copies and compares
    // the pointer's own bytes, not what it points to.
    return ValueOf(Find(&value));
}

int tvPointerList::AppendValue(void* value)
{
    return Append(&value, sizeof value);
}

int tvPointerList::RemoveValue(void* value)
{
    return Remove(&value);
}

int tvPointerList::AppendUniqueValue(void* value)
{
    return AppendUnique(&value, sizeof value);
}
