// The engine's virus bases: records read from *.vdb files, kept in blocks that belong to no
// particular engine image, so that later instances can share them (the shared-bases handle
// is a VirusBases pointer) and any instance can free them.
#pragma once

#include "EngineCore.h"

struct VdbRecord {
    const unsigned char* name;
    const unsigned char* data;
    uint32_t offset;  // pattern offset, or object size for a hash
    uint16_t dataLength;
    uint8_t nameLength;
    uint8_t type;
    uint8_t category;
    uint8_t action;
};

struct VdbFileBlock;

struct VirusBases {
    uint32_t magic;
    uint32_t recordCount;
    uint32_t capacity;
    VdbRecord* records;
    VdbFileBlock* files;  // the record areas the records point into
    // Records of type "anywhere" ordered by first pattern byte, with the start of each
    // byte's run (built by BasesFinish).
    uint32_t* anywhere;
    uint32_t anywhereStart[257];
    // One pass over an object for all "anywhere" records: window is the length of the
    // shortest of them (at most kMaxWindow). With a window of two or more, shift tells, for
    // each pair of bytes ending the window, how far the window may move on without passing
    // the start of a record's first window bytes (0: a record may start at the window).
    uint32_t window;
    uint8_t* shift;
    int finished;
    int hashCount;
};

constexpr uint32_t kVirusBasesMagic = 0x53425654;  // "TVBS"

// Load results.
constexpr int kBaseFailed = -1;   // unreadable or damaged file
constexpr int kBaseSkipped = -2;  // a format this engine does not read

VirusBases* BasesCreate();
// Adds the records of one base file held in memory; returns the number of records added,
// kBaseFailed or kBaseSkipped. A failed file adds nothing.
int BasesAddFile(VirusBases* bases, const unsigned char* file, uint32_t size);
// Builds the search index; the bases are read-only afterwards. False when out of memory.
bool BasesFinish(VirusBases* bases);
void BasesDestroy(VirusBases* bases);
// True when the pointer looks like finished bases.
bool BasesValid(const VirusBases* bases);

// The first finding record that matches the object, or null. *stopped is set when the stop flag
// ended the search early.
const VdbRecord* BasesMatch(const VirusBases* bases, const unsigned char* data, uint32_t size,
                            bool* stopped);
// The first packer or immunizer mark of the object, or null. BasesMatch never returns one.
const VdbRecord* BasesMatchMarker(const VirusBases* bases, const unsigned char* data,
                                  uint32_t size);
