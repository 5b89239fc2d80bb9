// Reading of a PE32 image file: every offset and size is checked against the file before use.
#include "Pe32Image.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace tv32 {

namespace {

constexpr uint16_t kDosMagic = 0x5A4D;          // "MZ"
constexpr uint32_t kPeSignature = 0x00004550;   // "PE\0\0"
constexpr uint32_t kDosNewHeaderOffset = 0x3C;  // e_lfanew
// The COFF file header is 20 bytes, so the optional header starts at peOffset + 4 + 20.
constexpr uint32_t kFileHeaderSize = 20;
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kPe32DirectoriesOffset = 96;  // data directories inside the optional header
constexpr uint32_t kDirectoryExport = 0;
constexpr uint32_t kDirectoryImport = 1;
constexpr uint32_t kDirectoryRelocation = 5;
constexpr uint32_t kImportDescriptorSize = 20;
// StringAtRva stops at this many bytes: a name with no terminator within that length counts as
// unreadable.
constexpr size_t kMaxName = 4096;

}  // namespace

Pe32Image::Pe32Image(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error_ = "cannot read " + path;
        return;
    }
    // The whole file is read into bytes_ at once; every later read is checked against its size,
    // not against the stream.
    bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Parse fails either through Fail, which sets error_, or with a bare false from a reader; the
    // generic message covers only the second case, and the path is then prefixed to every parse
    // error.
    if (!Parse() && error_.empty()) error_ = "not a PE32 image";
    if (!error_.empty()) error_ = path + ": " + error_;
}

bool Pe32Image::Fail(const std::string& what)
{
    error_ = what;
    return false;
}

bool Pe32Image::Read16(uint32_t offset, uint16_t* value) const
{
    // The sum is taken in 64 bits so an offset near the top cannot wrap past the check: 0xFFFFFFFF
    // + 2 would be 1 in 32 bits.
    if (uint64_t(offset) + 2 > bytes_.size()) return false;
    *value = uint16_t(bytes_[offset] | bytes_[offset + 1] << 8);
    return true;
}

bool Pe32Image::Read32(uint32_t offset, uint32_t* value) const
{
    if (uint64_t(offset) + 4 > bytes_.size()) return false;
    memcpy(value, &bytes_[offset], 4);  // the build machine is little-endian like the image
    return true;
}

bool Pe32Image::OffsetOf(uint32_t rva, uint32_t* offset) const
{
    // Addresses below SizeOfHeaders map one-to-one to file offsets.
    if (rva < sizeOfHeaders_) {
        *offset = rva;
        return true;
    }
    for (const Section& s : sections_) {
        // A section with a zero virtual size is measured by its raw size.
        const uint32_t span = s.virtualSize ? s.virtualSize : s.rawSize;
        // Example: a section at 0x1000 with raw offset 0x400, raw size 0x200 and virtual size
        // 0x300 maps RVA 0x1100 to offset 0x500, while RVA 0x1250 falls in the zero-filled tail
        // and fails.
        if (rva >= s.virtualAddress && rva - s.virtualAddress < span) {
            if (rva - s.virtualAddress >= s.rawSize) return false;  // zero-filled, not in file
            *offset = s.rawOffset + (rva - s.virtualAddress);
            return true;
        }
    }
    return false;
}

bool Pe32Image::Read32AtRva(uint32_t rva, uint32_t* value) const
{
    uint32_t offset;
    return OffsetOf(rva, &offset) && Read32(offset, value);
}

bool Pe32Image::StringAtRva(uint32_t rva, std::string* out) const
{
    uint32_t offset;
    if (!OffsetOf(rva, &offset)) return false;
    out->clear();
    // Reaching kMaxName or the end of the file without a NUL returns false and leaves the partial
    // string in out.
    for (size_t i = 0; i < kMaxName && offset + i < bytes_.size(); ++i) {
        const char c = char(bytes_[offset + i]);
        if (c == '\0') return true;
        out->push_back(c);
    }
    return false;
}

const Export* Pe32Image::FindExport(const std::string& name) const
{
    // The first match wins; an empty name matches the first export that has none.
    for (const Export& e : exports_)
        if (e.name == name) return &e;
    return nullptr;
}

// Headers, sections, then the three directories the harness and the check use.
bool Pe32Image::Parse()
{
    uint16_t dosMagic;
    uint32_t peOffset, signature;
    if (!Read16(0, &dosMagic) || dosMagic != kDosMagic) return Fail("no MZ header");
    // peOffset comes unchecked from the file, but Read32 rejects any value whose four bytes lie
    // outside it.
    if (!Read32(kDosNewHeaderOffset, &peOffset) || !Read32(peOffset, &signature) ||
        signature != kPeSignature)
        return Fail("no PE signature");
    const uint32_t fileHeader = peOffset + 4;
    uint16_t sectionCount;
    if (!Read16(fileHeader, &machine_) || !Read16(fileHeader + 2, &sectionCount) ||
        !Read16(fileHeader + 16, &optionalSize_))
        return Fail("truncated file header");
    const uint32_t optional = fileHeader + kFileHeaderSize;
    if (!Read16(optional, &magic_)) return Fail("truncated optional header");
    if (machine_ != kMachineI386 || magic_ != kMagicPe32)
        return Fail("not a 32-bit x86 image (machine and magic of another kind)");
    uint32_t directoryCount;
    // PE32 optional-header fields: entry point at 16, image base at 28, SizeOfImage at 56,
    // SizeOfHeaders at 60, directory count at 92, just before the directories at 96.
    if (!Read32(optional + 16, &entryRva_) || !Read32(optional + 28, &imageBase_) ||
        !Read32(optional + 56, &sizeOfImage_) || !Read32(optional + 60, &sizeOfHeaders_) ||
        !Read32(optional + 92, &directoryCount))
        return Fail("truncated optional header");
    auto directory = [&](uint32_t index, uint32_t* rva, uint32_t* size) {
        *rva = *size = 0;
        // A directory beyond the declared count reads as rva and size 0, so its parse step is
        // skipped rather than failed.
        if (index >= directoryCount) return true;
        const uint32_t at = optional + kPe32DirectoriesOffset + 8 * index;
        return Read32(at, rva) && Read32(at + 4, size);
    };
    // Sections follow the optional header at the size the file header declares, which may differ
    // from the 224 bytes of a full PE32 header.
    const uint32_t sectionTable = optional + optionalSize_;
    for (uint32_t i = 0; i < sectionCount; ++i) {
        const uint32_t at = sectionTable + i * kSectionHeaderSize;
        if (uint64_t(at) + kSectionHeaderSize > bytes_.size()) return Fail("truncated sections");
        Section s;
        // Section names fill eight bytes and carry a terminator only when shorter.
        s.name.assign(reinterpret_cast<const char*>(&bytes_[at]),
                      strnlen(reinterpret_cast<const char*>(&bytes_[at]), 8));
        // These reads cannot fail, since the 40-byte header was bounds-checked above.
        Read32(at + 8, &s.virtualSize);
        Read32(at + 12, &s.virtualAddress);
        Read32(at + 16, &s.rawSize);
        Read32(at + 20, &s.rawOffset);
        Read32(at + 36, &s.characteristics);
        // Both checks use 64-bit sums, so later OffsetOf results stay inside bytes_ for any RVA a
        // section covers.
        if (uint64_t(s.rawOffset) + s.rawSize > bytes_.size())
            return Fail("section " + s.name + " reaches past the end of the file");
        if (uint64_t(s.virtualAddress) + s.virtualSize > sizeOfImage_)
            return Fail("section " + s.name + " reaches past the image");
        sections_.push_back(s);
    }
    uint32_t rva, size;
    // Relocations, exports, then imports; a step that already called Fail keeps its more specific
    // message, otherwise the generic one is set.
    if (!directory(kDirectoryRelocation, &rva, &size) || (size && !ParseRelocations(rva, size)))
        return error_.empty() ? Fail("bad base relocations") : false;
    if (!directory(kDirectoryExport, &rva, &size) || (size && !ParseExports(rva, size)))
        return error_.empty() ? Fail("bad export directory") : false;
    if (!directory(kDirectoryImport, &rva, &size) || (size && !ParseImports(rva)))
        return error_.empty() ? Fail("bad import directory") : false;
    return true;
}

// Blocks of (page, block size) followed by 16-bit entries: kind in the top four bits.
bool Pe32Image::ParseRelocations(uint32_t rva, uint32_t size)
{
    uint32_t done = 0;
    // done counts consumed bytes, and each block size includes its 8-byte header. Example: page
    // 0x2000 with entry 0x3010 yields kind 3 at RVA 0x2010.
    while (done + 8 <= size) {
        uint32_t page, blockSize;
        if (!Read32AtRva(rva + done, &page) || !Read32AtRva(rva + done + 4, &blockSize))
            return false;
        // A block size below 8, such as 0, would stop done from advancing and loop forever.
        if (blockSize < 8 || done + blockSize > size) return false;
        uint32_t offset;
        if (!OffsetOf(rva + done, &offset)) return false;
        for (uint32_t e = 8; e + 2 <= blockSize; e += 2) {
            uint16_t entry;
            if (!Read16(offset + e, &entry)) return false;
            // Absolute padding entries are kept like any other; the kind is left for the caller to
            // act on.
            relocations_.push_back({page + (entry & 0xFFFu), entry >> 12});
        }
        done += blockSize;
    }
    return true;
}

bool Pe32Image::ParseExports(uint32_t rva, uint32_t size)
{
    // Export directory: ordinal base at 16, function and name counts at 20 and 24, then the RVAs
    // of the address, name and ordinal tables.
    uint32_t base, functionCount, nameCount, functions, names, ordinals;
    if (!Read32AtRva(rva + 16, &base) || !Read32AtRva(rva + 20, &functionCount) ||
        !Read32AtRva(rva + 24, &nameCount) || !Read32AtRva(rva + 28, &functions) ||
        !Read32AtRva(rva + 32, &names) || !Read32AtRva(rva + 36, &ordinals))
        return false;
    // nameOf is indexed by position in the address table; the ordinal table's 16-bit entries are
    // such positions, with the base not subtracted.
    std::vector<std::string> nameOf(functionCount);
    for (uint32_t i = 0; i < nameCount; ++i) {
        uint32_t nameRva, ordinalOffset;
        uint16_t index;
        if (!Read32AtRva(names + 4 * i, &nameRva) || !OffsetOf(ordinals + 2 * i, &ordinalOffset) ||
            !Read16(ordinalOffset, &index) || index >= functionCount)
            return false;
        if (!StringAtRva(nameRva, &nameOf[index])) return false;
    }
    for (uint32_t i = 0; i < functionCount; ++i) {
        Export e;
        if (!Read32AtRva(functions + 4 * i, &e.rva)) return false;
        if (e.rva == 0) continue;  // a hole in the ordinals
        e.name = nameOf[i];
        // The ordinal is the base plus the position: with base 1, position 0 is ordinal 1.
        e.ordinal = base + i;
        // An address inside the export directory itself points at a forwarder string, not at code.
        e.forwarded = e.rva >= rva && e.rva < rva + size;
        exports_.push_back(e);
    }
    return true;
}

bool Pe32Image::ParseImports(uint32_t rva)
{
    // Descriptors hold the lookup table at 0, the library name at 12 and the address table at 16;
    // an all-zero one ends the list.
    for (uint32_t d = rva;; d += kImportDescriptorSize) {
        uint32_t lookup, nameRva, addressTable;
        if (!Read32AtRva(d, &lookup) || !Read32AtRva(d + 12, &nameRva) ||
            !Read32AtRva(d + 16, &addressTable))
            return false;
        if (lookup == 0 && nameRva == 0 && addressTable == 0) return true;
        std::string library;
        if (!StringAtRva(nameRva, &library)) return false;
        // Without a lookup table, the entries are read from the address table as the file holds
        // it.
        const uint32_t table = lookup ? lookup : addressTable;
        for (uint32_t i = 0;; ++i) {
            Import im;
            im.library = library;
            // thunkRva always names the address-table slot, even when entries come from the lookup
            // table.
            im.thunkRva = addressTable + 4 * i;
            if (!Read32AtRva(table + 4 * i, &im.rawThunk)) return false;
            if (im.rawThunk == 0) break;
            // With the flag set, the low 16 bits are the ordinal; otherwise the value is the RVA
            // of a 2-byte hint followed by the name, hence the +2.
            if (im.rawThunk & kImportByOrdinal32) {
                im.ordinal = im.rawThunk & 0xFFFFu;
            } else if (!StringAtRva(im.rawThunk + 2, &im.name)) {
                // This sets its own message, so Parse reports it instead of the generic import
                // error.
                return Fail("import " + std::to_string(i) + " of " + library +
                            ": its name lies outside the image");
            }
            imports_.push_back(im);
        }
    }
}

}  // namespace tv32
