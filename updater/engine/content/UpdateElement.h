// CUpdateElement, one accepted entry of the update list, and CUpdateElementList, the typed
// pointer list that owns them (filled by the list reader, marked by the file selection,
// consumed by the installation).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tvPointerList.h"

constexpr uint32_t kNoChecksum = 0xFFFFFFFFu;

// Action values after selection (before it, the list characters '!', '+', '-', '=').
constexpr char kActionNothing = 0;
constexpr char kActionInstallOnly = 1;

class CUpdateElement {
public:
    std::string folder;  // ends with a backslash; may begin with "%SYSDIR64%"
    uint32_t checksum = kNoChecksum;
    char action = kActionNothing;
    std::string name;       // file name, a mask for '-'
    std::string arguments;  // of a '!' program, beginning with a blank

    std::string Path() const { return folder + name; }
};

class CUpdateElementList {
public:
    CUpdateElementList() = default;
    ~CUpdateElementList() { Clear(); }
    CUpdateElementList(const CUpdateElementList&) = delete;
    CUpdateElementList& operator=(const CUpdateElementList&) = delete;

    // Takes ownership; on failure the element is freed and false returned.
    bool Append(CUpdateElement* element);
    // Removes and frees the element; false when it is not in the list.
    bool Remove(CUpdateElement* element);
    void Clear();
    int Count() const { return list_.Count(); }
    // The elements in list order (a snapshot: the caller may remove while walking it).
    std::vector<CUpdateElement*> Items();

private:
    tvPointerList list_;
};
