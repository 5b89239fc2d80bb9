// PE_ExportList: cache of resolved exports.
#include "PE_ExportList.h"

#include <string.h>

int PE_ExportList::Compare(const void* element, const void* key) const
{
    // Two null pointers compare equal, and a null against a record does not.
    if (!element || !key) return element == key;
    const PE_Export* a = static_cast<const PE_Export*>(element);
    const PE_Export* b = static_cast<const PE_Export*>(key);
    // Nonzero means equal. Both names end in a NUL within the 260 bytes, so the bound only limits
    // the read.
    return strncmp(a->name, b->name, sizeof a->name) == 0;
}

int PE_ExportList::AddExport(const char* name, void* address)
{
    PE_Export record = {};
    // The name and its NUL must fit the record, so a name has at most 259 characters.
    if (!name || strlen(name) >= sizeof record.name) return 0;
    strcpy(record.name, name);
    record.address = address;
    return Append(&record, sizeof record);
}

void* PE_ExportList::FindExport(const char* name)
{
    PE_Export key = {};
    // A name too long for a record can never have been added, so it is answered with null at once.
    if (!name || strlen(name) >= sizeof key.name) return nullptr;
    strcpy(key.name, name);
    const PE_Export* found = static_cast<const PE_Export*>(Find(&key));
    return found ? found->address : nullptr;
}
