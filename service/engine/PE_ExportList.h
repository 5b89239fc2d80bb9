// PE_ExportList: the exports a mapped image has resolved, as fixed-size records of name and
// address in a tvList; records compare by exact, case-sensitive name.
#pragma once

#include "tvList.h"

struct PE_Export {
    char name[260];  // NUL-terminated
    void* address;
};

class PE_ExportList : public tvList {
public:
    PE_ExportList() : tvList(1) {}

    int Compare(const void* element, const void* key) const override;  // key: a PE_Export

    // Adds (name, address); 0 when the name does not fit a record or the list is full.
    int AddExport(const char* name, void* address);
    // The cached address for the name, or null.
    void* FindExport(const char* name);
};
