// The loader tests' library image.
#include "TestImage.h"

#include "PE_Image.h"
#include "TestFiles.h"

#include <cstring>

namespace {
// Must match both the file header's section count and the sections array below.
constexpr int kSections = 5;
}

size_t TestImage::SectionTable() const
{
    // The section table follows the optional header, which starts at 88 (64 + 4 + 20).
    return kOptionalHeader + kPeOptionalHeaderSize;
}

uint64_t TestImage::ImageBase() const
{
    return PE_IMAGE_64 ? 0x180000000ull : 0x10000000ull;
}

size_t TestImage::DataDirectory(int index) const
{
    // Data directories are 8 bytes each (address, size). They start 112 bytes into a PE32+
    // optional header and 96 into a PE32 one, so in a 64-bit build index 5 is at 88 + 112 + 40 =
    // 240.
    return kOptionalHeader + (PE_IMAGE_64 ? 112 : 96) + 8 * size_t(index);
}

size_t TestImage::RelocationEntry(int index) const
{
    // Skips the 8-byte block header (page address, block size); entries are 2 bytes, so entry 1 is
    // at 0xA0A.
    return kRelocRaw + 8 + 2 * size_t(index);
}

void TestImage::Put16(size_t at, uint16_t v)
{
    memcpy(&bytes[at], &v, 2);
}
void TestImage::Put32(size_t at, uint32_t v)
{
    memcpy(&bytes[at], &v, 4);
}
uint32_t TestImage::Get32(size_t at) const
{
    uint32_t v;
    memcpy(&v, &bytes[at], 4);
    return v;
}

std::string TestImage::Save(const std::string& path) const
{
    const bool ok = tvtest::WriteFile(path, std::string(bytes.begin(), bytes.end()));
    return ok ? path : std::string();
}

TestImage BuildTestImage(const char* entryName)
{
    TestImage t;
    // Zero-filled, so every field not written below is 0 and section names need no terminator.
    t.bytes.assign(TestImage::kFileSize, 0);
    auto& b = t.bytes;
    b[0] = 'M';
    b[1] = 'Z';
    // Offset 60 holds the PE header's offset, 64, where the signature sits.
    t.Put32(60, TestImage::kPeOffset);
    memcpy(&b[TestImage::kPeOffset], "PE\0\0", 4);
    const size_t fh = TestImage::kFileHeader, oh = TestImage::kOptionalHeader;
    // Machine, section count, optional header size and characteristics sit at 0, 2, 16 and 18 of
    // the file header.
    t.Put16(fh + 0, kPeMachine);
    t.Put16(fh + 2, kSections);
    t.Put16(fh + 16, kPeOptionalHeaderSize);
    t.Put16(fh + 18, 0x2102);  // executable, DLL
    t.Put16(oh + 0, kPeOptionalMagic);
    // The preferred base is 8 bytes at 24 in PE32+ but 4 bytes at 28 in PE32, where 24 holds the
    // base of data.
    if (PE_IMAGE_64) {
        const uint64_t base = t.ImageBase();
        memcpy(&b[oh + 24], &base, 8);
    } else {
        t.Put32(oh + 28, uint32_t(t.ImageBase()));
    }
    t.Put32(oh + 32, 0x1000);  // section alignment
    t.Put32(oh + 36, 0x200);   // file alignment
    t.Put32(oh + 56, 0x6000);  // image size
    t.Put32(oh + 60, 0x400);   // headers size
    // The number of data directories, 16, ends the fixed part of the optional header.
    t.Put32(oh + (PE_IMAGE_64 ? 108 : 92), 16);

    struct Section {
        const char* name;
        uint32_t virtualSize, rva, rawSize, rawOffset, characteristics;
    };
    // Raw offsets are multiples of the 0x200 file alignment and addresses are multiples of the
    // 0x1000 section alignment. .bss has no raw data, so its bytes exist only once mapped, and the
    // 0x6000 image size ends right after its page.
    const Section sections[kSections] = {
        {".text", 0x100, TestImage::kTextRva, 0x200, TestImage::kTextRaw, 0x60000020},
        {".data", 0x100, TestImage::kDataRva, 0x200, TestImage::kDataRaw, 0xC0000040},
        {".edata", 0x200, TestImage::kExportRva, 0x200, TestImage::kExportRaw, 0x40000040},
        {".reloc", 0x20, TestImage::kRelocRva, 0x200, TestImage::kRelocRaw, 0x42000040},
        {".bss", 0x100, TestImage::kBssRva, 0, 0, 0xC0000080},
    };
    for (int i = 0; i < kSections; ++i) {
        // Section headers are 40 bytes each, with the name in the first 8.
        const size_t s = t.SectionTable() + 40 * size_t(i);
        memcpy(&b[s], sections[i].name, strlen(sections[i].name));
        t.Put32(s + 8, sections[i].virtualSize);
        t.Put32(s + 12, sections[i].rva);
        t.Put32(s + 16, sections[i].rawSize);
        t.Put32(s + 20, sections[i].rawOffset);
        t.Put32(s + 36, sections[i].characteristics);
    }

    // Code: one "mov eax, marker; ret" per code export.
    const uint32_t markers[3] = {TestImage::kEntryMarker, TestImage::kLeadingMarker,
                                 TestImage::kTrailingMarker};
    for (size_t i = 0; i < 3; ++i) {
        // Stubs sit at 0x400, 0x410 and 0x420: B8, the 4-byte marker and C3, 6 bytes each.
        const size_t at = TestImage::kTextRaw + TestImage::kCodeSpacing * i;
        b[at] = TestImage::kMovEax;
        t.Put32(at + 1, markers[i]);
        b[at + 5] = TestImage::kRet;
    }
    // Data: the counter and a pointer to it (preferred-base address, relocated by the map).
    t.Put32(TestImage::kDataRaw + TestImage::kCounterOffset, TestImage::kCounterValue);
    // In a 64-bit build the pointer holds 0x180000000 + 0x2000 + 0 = 0x180002000, which is right
    // only at the preferred base until relocated.
    const uint64_t pointer = t.ImageBase() + TestImage::kDataRva + TestImage::kCounterOffset;
    memcpy(&b[TestImage::kDataRaw + TestImage::kPointerOffset], &pointer, PE_IMAGE_64 ? 8 : 4);

    // Export directory at the start of .edata: 5 functions, 5 names.
    const char* names[5] = {"Counter", entryName, "_Leading", "Trailing_", "Forwarded"};
    // Forwarded's address 0x3180 lies inside the export directory's range set below, which marks
    // it as a forwarder to the "other.Function" text at that place.
    const uint32_t functions[5] = {TestImage::kDataRva, TestImage::kTextRva,
                                   TestImage::kTextRva + 16, TestImage::kTextRva + 32,
                                   TestImage::kExportRva + 0x180};
    const size_t e = TestImage::kExportRaw;
    // Inside .edata: function addresses at +0x40, name addresses at +0x60, ordinals at +0x80 and
    // name text from +0x100.
    const uint32_t functionTable = TestImage::kExportRva + 0x40,
                   nameTable = TestImage::kExportRva + 0x60,
                   ordinalTable = TestImage::kExportRva + 0x80,
                   nameText = TestImage::kExportRva + 0x100;
    // The ordinal base comes first, then the function and name counts, both 5.
    t.Put32(e + 16, 1);  // ordinal base
    t.Put32(e + 20, 5);
    t.Put32(e + 24, 5);
    t.Put32(e + 28, functionTable);
    t.Put32(e + 32, nameTable);
    t.Put32(e + 36, ordinalTable);
    uint32_t text = nameText;
    for (int i = 0; i < 5; ++i) {
        // The file offset is e plus the distance from kExportRva, since .edata's raw data at 0x800
        // holds address 0x3000. Ordinal i ties name i to function i.
        t.Put32(e + (functionTable - TestImage::kExportRva) + 4 * size_t(i), functions[i]);
        t.Put32(e + (nameTable - TestImage::kExportRva) + 4 * size_t(i), text);
        t.Put16(e + (ordinalTable - TestImage::kExportRva) + 2 * size_t(i), uint16_t(i));
        memcpy(&b[e + (text - TestImage::kExportRva)], names[i], strlen(names[i]) + 1);
        // E.g. "Counter" fills 0x3100 to 0x3107 with its terminator, so the entry name begins at
        // 0x3108.
        text += uint32_t(strlen(names[i]) + 1);
    }
    // 15 bytes copy the 14 characters and the terminator.
    memcpy(&b[e + 0x180], "other.Function", 15);
    t.Put32(t.DataDirectory(0), TestImage::kExportRva);
    // The directory spans all 0x200 bytes of .edata, which puts 0x3180 inside it.
    t.Put32(t.DataDirectory(0) + 4, 0x200);

    // One relocation block for the data page: the pointer, then a padding entry (type 0).
    const uint16_t pointerType = PE_IMAGE_64 ? 10 : 3;
    // pointerType is the relocation type for a full 64-bit or 32-bit address. The block covers the
    // data page.
    t.Put32(TestImage::kRelocRaw, TestImage::kDataRva);
    // Block size 12 is the 8-byte header plus two 2-byte entries; the directory's size below
    // matches it.
    t.Put32(TestImage::kRelocRaw + 4, 12);
    // The type goes in the top 4 bits and the page offset in the low 12, giving 0xA008 in a 64-bit
    // build.
    t.Put16(t.RelocationEntry(0), uint16_t((pointerType << 12) | TestImage::kPointerOffset));
    t.Put16(t.RelocationEntry(1), 0);
    t.Put32(t.DataDirectory(5), TestImage::kRelocRva);
    t.Put32(t.DataDirectory(5) + 4, 12);
    return t;
}

TestImage BuildEngineImage(uint32_t answer)
{
    TestImage t = BuildTestImage("TAVRO_InitDll");
    // The first code export returns the address of the second one (the dispatch function),
    // which returns the answer; both use the C calling convention (the caller cleans up).
    const size_t init = TestImage::kTextRaw, proc = init + TestImage::kCodeSpacing;
    if (PE_IMAGE_64) {
        // lea rax, [rip + 9]; ret   (rip is init + 7 after the lea)
        const unsigned char code[] = {0x48, 0x8D, 0x05, 0x09, 0x00, 0x00, 0x00, TestImage::kRet};
        // The lea is 7 bytes, so 9 past the next instruction is init + 16, the dispatch function
        // at proc.
        memcpy(&t.bytes[init], code, sizeof code);
    } else {
        // call next; pop eax; add eax, 11; ret   (eax is init + 5 after the pop)
        const unsigned char code[] = {0xE8, 0x00, 0x00, 0x00, 0x00,
                                      0x58, 0x83, 0xC0, 0x0B, TestImage::kRet};
        // The call with zero displacement pushes init + 5 and falls through; pop, then add 11,
        // gives init + 16, which is proc.
        memcpy(&t.bytes[init], code, sizeof code);
    }
    // Overwrites the proc stub's marker with the answer.
    t.bytes[proc] = TestImage::kMovEax;
    t.Put32(proc + 1, answer);
    t.bytes[proc + 5] = TestImage::kRet;
    return t;
}

TestImage BuildRefusingEngineImage()
{
    TestImage t = BuildTestImage("TAVRO_InitDll");
    // xor eax, eax; ret   (a null dispatch function in either width)
    const unsigned char code[] = {0x31, 0xC0, TestImage::kRet};
    // Writing eax zero-extends into rax in 64-bit mode, so the result is null in either width.
    memcpy(&t.bytes[TestImage::kTextRaw], code, sizeof code);
    return t;
}
