// ZIP directory reading and entry extraction.
#include "Zip.h"

#include "Inflate.h"
#include "format/Checksums.h"
#include "format/VdbFormat.h"

namespace {

constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kEndSignature = 0x06054B50;
// Entries past this cap are not listed, yet Add still returns true, so reading the directory goes
// on and the archive opens with its first 65535 entries.
constexpr uint32_t kMaxEntries = 65535;

bool Add(ZipArchive* z, uint32_t* capacity, const ZipEntry& e)
{
    if (z->count >= kMaxEntries) return true;
    if (z->count == *capacity) {
        // The array grows by doubling from 16 (16, 32, 64 …), so capacity is kept by the caller
        // between calls; the old entries are copied over before the old array is freed.
        const uint32_t grown = *capacity ? *capacity * 2 : 16;
        ZipEntry* entries = static_cast<ZipEntry*>(EngineAlloc(grown * sizeof(ZipEntry)));
        if (!entries) return false;
        EngineCopy(entries, z->entries, z->count * sizeof(ZipEntry));
        EngineFree(z->entries);
        z->entries = entries;
        *capacity = grown;
    }
    z->entries[z->count++] = e;
    return true;
}

bool IsDirectory(const unsigned char* d, const ZipEntry& e)
{
    // A directory is a name ending in '/' with an unpacked size of 0: "docs/" with size 0 is left
    // out, but "docs/" with size 5 is listed.
    return e.nameLength > 0 && d[e.nameStart + e.nameLength - 1] == '/' && e.unpackedSize == 0;
}

// The end-of-directory record, searched backwards over the comment area; -1 when absent.
int64_t FindEnd(const unsigned char* d, uint32_t size)
{
    if (size < 22) return -1;
    // The end record is 22 bytes followed by a comment of at most 65535 bytes, so it can start no
    // earlier than size - 22 - 65535.
    const uint32_t lowest = size > 22 + 65535 ? size - 22 - 65535 : 0;
    // The post-decrement makes size - 22 the first position tested and lowest the last: for size
    // 100 the positions 78 down to 0 are tried.
    for (uint32_t pos = size - 22 + 1; pos-- > lowest;)
        if (VdbGet32(d + pos) == kEndSignature) return pos;
    return -1;
}

// Reads the central directory; false when it is damaged.
bool ReadCentral(const unsigned char* d, uint32_t size, ZipArchive* z, uint32_t* capacity,
                 bool* noMemory)
{
    const int64_t end = FindEnd(d, size);
    if (end < 0) return false;
    const unsigned char* e = d + end;
    const uint32_t count = VdbGet16(e + 10);
    const uint32_t dirSize = VdbGet32(e + 12);
    const uint32_t dirOffset = VdbGet32(e + 16);
    // The directory must lie wholly before the end record; the subtraction form cannot wrap, since
    // dirOffset is first checked against end.
    if (dirOffset > uint32_t(end) || dirSize > uint32_t(end) - dirOffset) return false;
    uint32_t pos = dirOffset;
    for (uint32_t i = 0; i < count; ++i) {
        if (uint32_t(end) - pos < 46 || VdbGet32(d + pos) != kCentralSignature) return false;
        const unsigned char* c = d + pos;
        ZipEntry entry;
        entry.flags = VdbGet16(c + 8);
        entry.method = VdbGet16(c + 10);
        entry.crc = VdbGet32(c + 16);
        entry.packedSize = VdbGet32(c + 20);
        entry.unpackedSize = VdbGet32(c + 24);
        entry.nameLength = VdbGet16(c + 28);
        const uint32_t extra = VdbGet16(c + 30), comment = VdbGet16(c + 32);
        entry.disk = VdbGet16(c + 34);
        entry.localOffset = VdbGet32(c + 42);
        entry.nameStart = pos + 46;
        const uint32_t recordSize = 46 + entry.nameLength + extra + comment;
        // The record's fixed 46 bytes plus three 16-bit lengths fit in 32 bits, and the whole
        // record must end before the end record.
        if (uint32_t(end) - pos < recordSize) return false;
        // Running out of memory sets noMemory so that ZipOpen fails instead of falling back to the
        // local headers.
        if (!IsDirectory(d, entry) && !Add(z, capacity, entry)) {
            *noMemory = true;
            return false;
        }
        pos += recordSize;
    }
    return true;
}

// Walks the local headers from the start (an archive whose directory is lost).
bool ReadLocal(const unsigned char* d, uint32_t size, ZipArchive* z, uint32_t* capacity)
{
    uint32_t pos = 0;
    // The walk stops at the first block that is not a local header, such as the central directory;
    // pos never passes size, so size - pos cannot wrap.
    while (size - pos >= 30 && VdbGet32(d + pos) == kLocalSignature) {
        const unsigned char* l = d + pos;
        ZipEntry entry;
        entry.flags = VdbGet16(l + 6);
        entry.method = VdbGet16(l + 8);
        entry.crc = VdbGet32(l + 14);
        entry.packedSize = VdbGet32(l + 18);
        entry.unpackedSize = VdbGet32(l + 22);
        entry.nameLength = VdbGet16(l + 26);
        entry.disk = 0;
        entry.localOffset = pos;
        entry.nameStart = pos + 30;
        const uint32_t extra = VdbGet16(l + 28);
        // Sizes written after the data (flag 0x08) are unknown here: stop listing.
        if (entry.flags & 0x08) break;
        // The sum uses 64 bits because packedSize alone can approach 4 GiB.
        const uint64_t next = uint64_t(pos) + 30 + entry.nameLength + extra + entry.packedSize;
        if (next > size) break;
        if (!IsDirectory(d, entry) && !Add(z, capacity, entry)) return false;
        pos = uint32_t(next);
    }
    return true;
}

// Passed to Inflate, which stops when this returns nonzero.
int StopCheck(void*)
{
    return EngineStopRequested() ? 1 : 0;
}

}  // namespace

bool ZipDetect(const unsigned char* d, uint32_t size)
{
    // Data counts as ZIP when it starts with a local header, or when it is nothing but an end
    // record whose length is exactly 22 plus its comment length: an empty archive is 22 bytes.
    return d && size >= 22 &&
           (VdbGet32(d) == kLocalSignature ||
            (VdbGet32(d) == kEndSignature && size == 22u + VdbGet16(d + 20)));
}

bool ZipOpen(const unsigned char* d, uint32_t size, ZipArchive* z)
{
    z->entries = nullptr;
    z->count = 0;
    z->damaged = 0;
    uint32_t capacity = 0;
    bool noMemory = false;
    if (ReadCentral(d, size, z, &capacity, &noMemory)) return true;
    if (noMemory) return false;
    // The directory is damaged: list what the local headers show.
    z->count = 0;
    if (!ReadLocal(d, size, z, &capacity)) return false;
    if (z->count == 0) z->damaged = 1;
    return true;
}

void ZipClose(ZipArchive* z)
{
    EngineFree(z->entries);
    z->entries = nullptr;
    z->count = 0;
}

uint32_t ZipEntryStatus(const ZipEntry& e)
{
    // The checks run in order, so an encrypted entry on another disk reports kZipEncrypted;
    // methods 0 (stored) and 8 (deflated) are the ones accepted.
    if (e.flags & 0x01) return kZipEncrypted;
    if (e.disk != 0) return kZipSplit;
    if (e.method != 0 && e.method != 8) return kZipUnsupported;
    if (e.packedSize == 0xFFFFFFFFu || e.unpackedSize == 0xFFFFFFFFu) return kZipUnsupported;
    return 0;
}

ZipExtractResult ZipExtract(const unsigned char* d, uint32_t size, const ZipEntry& e, Blob* out)
{
    out->data = nullptr;
    out->size = 0;
    out->owned = nullptr;
    if (e.localOffset > size || size - e.localOffset < 30 ||
        VdbGet32(d + e.localOffset) != kLocalSignature)
        return ZIP_BAD_HEADER;
    const unsigned char* l = d + e.localOffset;
    // The offset uses the local header's own name and extra lengths, which may differ from the
    // directory's.
    const uint64_t dataStart = uint64_t(e.localOffset) + 30 + VdbGet16(l + 26) + VdbGet16(l + 28);
    if (dataStart > size || size - dataStart < e.packedSize) return ZIP_BAD_HEADER;
    const unsigned char* packed = d + dataStart;

    if (e.method == 0) {
        if (e.packedSize != e.unpackedSize) return ZIP_BAD_DATA;
        out->data = packed;
        out->size = e.packedSize;
    } else {
        // The extra byte keeps the request nonzero for an empty entry.
        unsigned char* block = static_cast<unsigned char*>(EngineAlloc(size_t(e.unpackedSize) + 1));
        if (!block) return ZIP_NO_MEMORY;
        size_t produced = 0;
        const InflateStatus status =
            Inflate(packed, e.packedSize, block, e.unpackedSize, &produced, StopCheck, nullptr);
        if (status == INFLATE_STOPPED) {
            EngineFree(block);
            return ZIP_STOPPED;
        }
        if (status != INFLATE_OK || produced != e.unpackedSize) {
            EngineFree(block);
            return ZIP_BAD_DATA;
        }
        out->data = block;
        out->size = e.unpackedSize;
        out->owned = block;
    }
    // On a CRC mismatch the content stays in out, so the caller can still scan it and add the CRC
    // flag.
    return Crc32Update(0, out->data, out->size) == e.crc ? ZIP_EXTRACTED : ZIP_CRC_MISMATCH;
}
