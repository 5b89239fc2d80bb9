// ZIP archives as containers: entries listed from the central directory (or, when that is
// missing, by walking the local headers), extracted stored or deflated, CRC-checked.
#pragma once

#include "EngineCore.h"

struct ZipEntry {
    uint32_t nameStart;  // offset of the name inside the archive
    uint16_t nameLength;
    uint16_t flags;
    uint16_t method;
    uint16_t disk;
    uint32_t crc;
    uint32_t packedSize;
    uint32_t unpackedSize;
    uint32_t localOffset;
};

struct ZipArchive {
    ZipEntry* entries;
    uint32_t count;
    int damaged;  // no readable directory and no local headers
};

// Item status of an entry (0 when it can be extracted).
constexpr uint32_t kZipEncrypted = 0x100;
constexpr uint32_t kZipUnsupported = 0x80;
constexpr uint32_t kZipSplit = 0x20000;

bool ZipDetect(const unsigned char* data, uint32_t size);
// Lists the entries (directories left out); false when out of memory. A damaged archive
// opens with damaged set and no entries.
bool ZipOpen(const unsigned char* data, uint32_t size, ZipArchive* zip);
void ZipClose(ZipArchive* zip);
uint32_t ZipEntryStatus(const ZipEntry& entry);

enum ZipExtractResult {
    ZIP_EXTRACTED = 0,
    ZIP_CRC_MISMATCH = 1,  // extracted, but the CRC-32 differs from the directory's
    ZIP_BAD_HEADER = 2,    // the local header or the data lies outside the archive
    ZIP_BAD_DATA = 3,      // the compressed data is damaged or of the wrong size
    ZIP_NO_MEMORY = 4,
    ZIP_STOPPED = 5,
};

// The entry's content (a view into data for a stored entry).
ZipExtractResult ZipExtract(const unsigned char* data, uint32_t size, const ZipEntry& entry,
                            Blob* out);
