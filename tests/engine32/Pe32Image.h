// A PE32 image file read for the 32-bit engine harness and the convention check: headers,
// sections, base relocations, exports and imports, as the file holds them. Nothing is mapped
// here; the emulator maps what this reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tv32 {

// COFF machine of 32-bit x86 images and the optional-header magic of PE32.
constexpr uint16_t kMachineI386 = 0x14C;
constexpr uint16_t kMagicPe32 = 0x10B;
// The optional header of a PE32 image with all sixteen data directories: the one size the
// service's image loader accepts in the 32-bit build.
constexpr uint16_t kPe32OptionalHeaderSize = 224;

// Section characteristics the mapping honours.
constexpr uint32_t kSectionExecute = 0x20000000;
constexpr uint32_t kSectionRead = 0x40000000;
constexpr uint32_t kSectionWrite = 0x80000000;

// Base relocation kinds of a PE32 image.
constexpr int kRelocAbsolute = 0;  // padding, nothing to do
constexpr int kRelocHighLow = 3;   // a 32-bit address to move by the load delta

// The ordinal flag of a 32-bit import thunk.
constexpr uint32_t kImportByOrdinal32 = 0x80000000u;

struct Section {
    std::string name;
    uint32_t virtualAddress = 0;
    uint32_t virtualSize = 0;
    uint32_t rawOffset = 0;
    uint32_t rawSize = 0;
    uint32_t characteristics = 0;
};

struct Relocation {
    uint32_t rva = 0;
    int type = 0;
};

struct Export {
    std::string name;  // empty for an export by ordinal only
    uint32_t ordinal = 0;
    uint32_t rva = 0;
    bool forwarded = false;
};

struct Import {
    std::string library;
    std::string name;  // empty when imported by ordinal
    uint32_t ordinal = 0;
    uint32_t thunkRva = 0;  // the slot of the import address table the loader fills
    uint32_t rawThunk = 0;  // the 32-bit lookup entry as the file holds it
};

class Pe32Image {
public:
    // Reads and checks a PE32 file; Error() says what is wrong when it is not one.
    explicit Pe32Image(const std::string& path);

    bool Valid() const { return error_.empty(); }
    const std::string& Error() const { return error_; }

    uint16_t Machine() const { return machine_; }
    uint16_t Magic() const { return magic_; }
    uint16_t OptionalHeaderSize() const { return optionalSize_; }
    uint32_t ImageBase() const { return imageBase_; }
    uint32_t SizeOfImage() const { return sizeOfImage_; }
    uint32_t SizeOfHeaders() const { return sizeOfHeaders_; }
    uint32_t EntryRva() const { return entryRva_; }
    const std::vector<Section>& Sections() const { return sections_; }
    const std::vector<Relocation>& Relocations() const { return relocations_; }
    const std::vector<Export>& Exports() const { return exports_; }
    const std::vector<Import>& Imports() const { return imports_; }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

    // The export of that name, or null.
    const Export* FindExport(const std::string& name) const;
    // The file offset of an address relative to the image base; false when no section and
    // not the headers hold it.
    bool OffsetOf(uint32_t rva, uint32_t* offset) const;

private:
    bool Parse();
    bool ParseRelocations(uint32_t rva, uint32_t size);
    bool ParseExports(uint32_t rva, uint32_t size);
    bool ParseImports(uint32_t rva);
    bool Read16(uint32_t offset, uint16_t* value) const;
    bool Read32(uint32_t offset, uint32_t* value) const;
    bool Read32AtRva(uint32_t rva, uint32_t* value) const;
    bool StringAtRva(uint32_t rva, std::string* out) const;
    bool Fail(const std::string& what);

    std::vector<uint8_t> bytes_;
    std::string error_;
    uint16_t machine_ = 0;
    uint16_t magic_ = 0;
    uint16_t optionalSize_ = 0;
    uint32_t imageBase_ = 0;
    uint32_t sizeOfImage_ = 0;
    uint32_t sizeOfHeaders_ = 0;
    uint32_t entryRva_ = 0;
    std::vector<Section> sections_;
    std::vector<Relocation> relocations_;
    std::vector<Export> exports_;
    std::vector<Import> imports_;
};

}  // namespace tv32
