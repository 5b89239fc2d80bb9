// tvPointerList: a list of pointer values (pointer-sized elements), compared by value.
#pragma once

#include "tvListBase.h"

class tvPointerList : public tvList {
public:
    explicit tvPointerList(int lockingEnabled = 1) : tvList(lockingEnabled) {}
    tvPointerList(const tvPointerList& other) : tvList(other) {}
    tvPointerList& operator=(const tvPointerList& other)
    {
        Assign(other);
        return *this;
    }

    int Compare(const void* element, const void* key) const override;  // 14

    virtual void* LastValue();        // cursor to the tail
    virtual void* HeadValue() const;  // cursor not moved
    virtual void* FirstValue();
    virtual void* NextValue();
    virtual void* PrevValue();
    virtual void* FindValue(void* value);        // the value, or null when absent
    virtual int AppendValue(void* value);        // new count, 0 on failure
    virtual int RemoveValue(void* value);        // new count, 0 when absent
    virtual int AppendUniqueValue(void* value);  // 0 when already present

    // The value stored in an element returned by an accessor (null for null).
    static void* ValueOf(const void* element);
};
