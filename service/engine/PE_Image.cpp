// Mapping of a library file image into private blocks: header checks, section blocks,
// address translation, base relocations and export lookup. Every offset, size and address
// taken from the file is checked against the file or against its block before use.
#include "PE_Image.h"

#include <new>
#include <string.h>

namespace {

uint16_t Get16(const unsigned char* p)
{
    // The bytes are read as little-endian whatever the host's byte order.
    return uint16_t(p[0] | (p[1] << 8));
}
uint32_t Get32(const unsigned char* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void Put16(unsigned char* p, uint16_t v)
{
    memcpy(p, &v, 2);
}
void Put32(unsigned char* p, uint32_t v)
{
    memcpy(p, &v, 4);
}
#if PE_IMAGE_64
uint64_t Get64(const unsigned char* p)
{
    return Get32(p) | (uint64_t(Get32(p + 4)) << 32);
}
void Put64(unsigned char* p, uint64_t v)
{
    memcpy(p, &v, 8);
}
#endif

// Offsets inside the header block (signature at 0, file header at 4, optional header at 24).
constexpr size_t kMachine = 4 + 0;
constexpr size_t kSectionCount = 4 + 2;
constexpr size_t kOptionalSize = 4 + 16;
constexpr size_t kOptional = 24;
constexpr size_t kMagic = kOptional + 0;
constexpr size_t kSectionAlignment = kOptional + 32;
#if PE_IMAGE_64
constexpr size_t kImageBase = kOptional + 24;
constexpr size_t kDirectoryCount = kOptional + 108;
constexpr size_t kDirectories = kOptional + 112;
#else
constexpr size_t kImageBase = kOptional + 28;
constexpr size_t kDirectoryCount = kOptional + 92;
constexpr size_t kDirectories = kOptional + 96;
#endif

constexpr uint32_t kUninitialisedData = 0x80;
constexpr int kExportDirectory = 0;
constexpr int kRelocationDirectory = 5;
constexpr int kExceptionDirectory = 3;

}  // namespace

uint32_t PE_SectionRecord::VirtualSize() const
{
    return Get32(header + 8);
}
uint32_t PE_SectionRecord::VirtualAddress() const
{
    return Get32(header + 12);
}
uint32_t PE_SectionRecord::RawSize() const
{
    return Get32(header + 16);
}
uint32_t PE_SectionRecord::RawOffset() const
{
    return Get32(header + 20);
}
uint32_t PE_SectionRecord::Characteristics() const
{
    return Get32(header + 36);
}

bool PE_Image::Map(const unsigned char* file, size_t size, const PE_Memory& memory)
{
    Unmap();
    memory_ = memory;
    // The DOS header is at least 64 bytes, and its word at 60 gives where the PE signature starts.
    if (!file || size < 64 || file[0] != 'M' || file[1] != 'Z') return false;
    const uint32_t peOffset = Get32(file + 60);
    // The check is written as a subtraction so that a large offset cannot overflow. The whole
    // header block must lie inside the file.
    if (peOffset > size || size - peOffset < kPeHeaderBlockSize) return false;
    const unsigned char* pe = file + peOffset;
    if (pe[0] != 'P' || pe[1] != 'E' || pe[2] != 0 || pe[3] != 0) return false;
    // From here on, headers are checked and read from this copy.
    memcpy(headers_, pe, kPeHeaderBlockSize);
    // These three checks refuse any file whose width does not match the build.
    if (Get16(headers_ + kOptionalSize) != kPeOptionalHeaderSize) return false;
    if (Get16(headers_ + kMachine) != kPeMachine) return false;
    if (Get16(headers_ + kMagic) != kPeOptionalMagic) return false;
#if PE_IMAGE_64
    imageBase_ = Get64(headers_ + kImageBase);
#else
    imageBase_ = Get32(headers_ + kImageBase);
#endif
    // A zero alignment gives every section no block, so MapSections then fails for lack of a span.
    sectionAlignment_ = Get32(headers_ + kSectionAlignment);
    if (!MapSections(file, size) || !Relocate()) {
        // This frees whatever region and blocks were set up before the failure.
        Unmap();
        return false;
    }
    return true;
}

bool PE_Image::MapSections(const unsigned char* file, size_t size)
{
    const uint16_t count = Get16(headers_ + kSectionCount);
    if (count == 0 || count > kPeMaxSections) return false;
    // The section table directly follows the header block, at the same offset that Map checked.
    const size_t tableOffset = size_t(Get32(file + 60)) + kPeHeaderBlockSize;
    // Dividing rather than multiplying keeps this check from overflowing.
    if (tableOffset > size || (size - tableOffset) / kPeSectionHeaderSize < count) return false;

    sections_ = new (std::nothrow) PE_SectionRecord[count]();
    if (!sections_) return false;
    sectionCount_ = count;
    for (uint16_t i = 0; i < count; ++i)
        memcpy(sections_[i].header, file + tableOffset + i * kPeSectionHeaderSize,
               kPeSectionHeaderSize);

    // Block sizes first: the region must hold every block at its relative address, and no
    // two blocks may overlap.
    uint32_t blockSizes[kPeMaxSections] = {};
    uint64_t span = 0;
    for (uint16_t i = 0; i < count; ++i) {
        const PE_SectionRecord& s = sections_[i];
        const uint32_t virtualSize = s.VirtualSize();
        const uint32_t rawSize = s.RawSize();
        // A section with neither a raw nor a virtual size gets no block.
        if (sectionAlignment_ == 0 || (rawSize == 0 && virtualSize == 0)) continue;
        uint64_t blockSize = rawSize;
        if (virtualSize != 0)
            blockSize = (uint64_t(virtualSize) + sectionAlignment_ - 1) / sectionAlignment_ *
                        sectionAlignment_;
        if (blockSize == 0 || blockSize > kPeMaxBlockSize) return false;
        const uint64_t end = uint64_t(s.VirtualAddress()) + blockSize;
        // This caps the whole image at kPeMaxBlockSize, not only each block.
        if (end > kPeMaxBlockSize) return false;
        for (uint16_t k = 0; k < i; ++k) {
            if (!blockSizes[k]) continue;
            const uint64_t otherStart = sections_[k].VirtualAddress();
            // Two half-open ranges overlap when each starts before the other ends. Comparing each
            // block with every earlier block covers every pair.
            if (s.VirtualAddress() < otherStart + blockSizes[k] && otherStart < end) return false;
        }
        blockSizes[i] = uint32_t(blockSize);
        // span is the highest end, so the region reaches from relative address 0 to the end of the
        // last block.
        if (end > span) span = end;
    }
    if (span == 0) return false;
    region_ = static_cast<unsigned char*>(memory_.reserve(size_t(span)));
    if (!region_) return false;
    regionSize_ = size_t(span);

    for (uint16_t i = 0; i < count; ++i) {
        PE_SectionRecord& s = sections_[i];
        if (!blockSizes[i]) continue;
        s.block = static_cast<unsigned char*>(
            memory_.commit(region_ + s.VirtualAddress(), blockSizes[i]));
        // Returning false here leaves the region for Map's Unmap to release.
        if (!s.block) return false;
        s.blockSize = blockSizes[i];
        // Uninitialised data keeps the zero fill that commit gives.
        if (s.Characteristics() & kUninitialisedData) continue;
        // A raw size larger than the block copies only what the block holds, and a shorter one
        // leaves the rest of the block zero.
        const uint64_t readSize = s.RawSize() < s.blockSize ? s.RawSize() : s.blockSize;
        const uint64_t rawOffset = s.RawOffset();
        // The offset and length are checked against the file without overflow.
        if (rawOffset > size || size - rawOffset < readSize) return false;  // short read
        memcpy(s.block, file + rawOffset, size_t(readSize));
    }
    return true;
}

unsigned char* PE_Image::Translate(uint64_t rva, uint64_t length) const
{
    for (uint16_t i = 0; i < sectionCount_; ++i) {
        const PE_SectionRecord& s = sections_[i];
        if (!s.block) continue;
        const uint64_t va = s.VirtualAddress();
        // Blocks never overlap, so at most one contains rva. A range that runs past that block's
        // end fails rather than spilling into a neighbour.
        if (va <= rva && rva < va + s.blockSize) {
            if (length > va + s.blockSize - rva) return nullptr;
            return s.block + (rva - va);
        }
    }
    return nullptr;
}

bool PE_Image::FunctionTable(unsigned char** table, uint32_t* size, unsigned char** base) const
{
    uint32_t rva = 0;
    if (!DataDirectory(kExceptionDirectory, &rva, size) || *size == 0) return false;
    *table = Translate(rva, *size);
    if (!*table) return false;
    *base = *table - rva;
    return true;
}

bool PE_Image::DataDirectory(int index, uint32_t* rva, uint32_t* size) const
{
    *rva = *size = 0;
    // The directory count comes from the file, and an index at or past it means there is no such
    // directory.
    if (uint32_t(index) >= Get32(headers_ + kDirectoryCount)) return false;
    *rva = Get32(headers_ + kDirectories + 8 * index);
    *size = Get32(headers_ + kDirectories + 8 * index + 4);
    // A zero address or a zero size means the directory is absent.
    return *rva != 0 && *size != 0;
}

bool PE_Image::Relocate()
{
    uint32_t rva, size;
    // An image without relocations maps as it is.
    if (!DataDirectory(kRelocationDirectory, &rva, &size)) return true;
    const unsigned char* table = Translate(rva, size);
    if (!table) return true;  // present but not translatable: nothing to apply

    // The block (section) holding an address value after relocation must be part of the
    // image: a value that points outside every block fails the map.
    auto relocated = [this](uint64_t value, uint64_t* out) {
        // An address below the image base wraps to a huge rva that Translate refuses.
        const uint64_t rva = value - imageBase_;
        unsigned char* target = Translate(rva);
        if (!target) return false;
        *out = uint64_t(uintptr_t(target));
        return true;
    };

    uint32_t offset = 0;
    // Each block starts with its page's relative address and its own length in bytes, the 8-byte
    // header included.
    while (size - offset >= 8) {
        const uint32_t page = Get32(table + offset);
        const uint32_t blockSize = Get32(table + offset + 4);
        // A length under 8 would not advance the walk, and one past the table would read outside
        // it.
        if (blockSize < 8 || blockSize > size - offset) return false;
        // Each entry is 16 bits: the top 4 give the type and the low 12 the offset in the page. An
        // odd trailing byte is ignored.
        const uint32_t entries = (blockSize - 8) / 2;
        for (uint32_t e = 0; e < entries; ++e) {
            const uint16_t entry = Get16(table + offset + 8 + 2 * e);
            const int type = entry >> 12;
            const uint64_t at = uint64_t(page) + (entry & 0xFFF);
            uint64_t value;
            switch (type) {
                // Type 0 is padding and changes nothing.
                case 0: break;
                case 3: {  // HIGHLOW: a 32-bit address
                    unsigned char* p = Translate(at, 4);
                    // In a 64-bit build, a 32-bit address whose target maps above 4 GiB fails the
                    // map.
                    if (!p || !relocated(Get32(p), &value) || value > 0xFFFFFFFFull) return false;
                    Put32(p, uint32_t(value));
                    break;
                }
                case 1: {  // HIGH: the upper half of a 32-bit address
                    unsigned char* p = Translate(at, 2);
                    // The low half is counted as zero when the upper half is translated.
                    if (!p || !relocated(uint64_t(Get16(p)) << 16, &value) || value > 0xFFFFFFFFull)
                        return false;
                    Put16(p, uint16_t(value >> 16));
                    break;
                }
#if PE_IMAGE_64
                case 10: {  // DIR64: a 64-bit address
                    unsigned char* p = Translate(at, 8);
                    if (!p || !relocated(Get64(p), &value)) return false;
                    Put64(p, value);
                    break;
                }
#endif
                // Any other relocation type fails the whole map.
                default: return false;
            }
        }
        // blockSize is at least 8 and at most what remains, so offset never passes size and the
        // loop ends.
        offset += blockSize;
    }
    return true;
}

void* PE_Image::FindExport(const char* name) const
{
    uint32_t rva, size;
    if (!name || !DataDirectory(kExportDirectory, &rva, &size)) return nullptr;
    // The export directory is 40 bytes. Its counts sit at 20 and 24, and the function, name and
    // ordinal arrays sit at 28, 32 and 36.
    const unsigned char* dir = Translate(rva, 40);
    if (!dir) return nullptr;
    const uint32_t functionCount = Get32(dir + 20);
    const uint32_t nameCount = Get32(dir + 24);
    const unsigned char* functions = Translate(Get32(dir + 28), uint64_t(functionCount) * 4);
    const unsigned char* names = Translate(Get32(dir + 32), uint64_t(nameCount) * 4);
    const unsigned char* ordinals = Translate(Get32(dir + 36), uint64_t(nameCount) * 2);
    // Each array must lie whole inside one block before any entry of it is read.
    if (!functions || !names || !ordinals) return nullptr;
    const size_t wantedLength = strlen(name);

    for (uint32_t i = 0; i < nameCount; ++i) {
        // Comparing the NUL as well makes the match exact, so "Scan" does not match "ScanAll".
        const unsigned char* exported = Translate(Get32(names + 4 * i), wantedLength + 1);
        if (!exported || memcmp(exported, name, wantedLength + 1) != 0) continue;
        const uint16_t ordinal = Get16(ordinals + 2 * i);
        // The ordinal indexes the function array directly. A bad ordinal ends the search rather
        // than moving on to later names.
        if (ordinal >= functionCount) return nullptr;
        const uint32_t functionRva = Get32(functions + 4 * ordinal);
        // An address inside the export directory is a forwarder to another library, which
        // this loader does not bind.
        if (functionRva >= rva && functionRva - rva < size) return nullptr;
        // Names are searched in table order, and the first exact match decides.
        return Translate(functionRva);
    }
    return nullptr;
}

void PE_Image::Unmap()
{
    // release frees the region and every block in it, so no section block is freed on its own.
    if (region_) memory_.release(region_, regionSize_);
    region_ = nullptr;
    regionSize_ = 0;
    // memory_ is kept, while everything else returns to the empty state that IsMapped tests
    // through sections_.
    delete[] sections_;
    sections_ = nullptr;
    sectionCount_ = 0;
    imageBase_ = 0;
    sectionAlignment_ = 0;
    memset(headers_, 0, sizeof headers_);
}
