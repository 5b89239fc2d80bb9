// Certificate-table padding of signed program images (see PeImages.h).
#include "PeImages.h"

#include <cstdint>

namespace tvtest {
namespace {

constexpr size_t kPeOffsetField = 60;
constexpr size_t kOptionalHeaderOffset = 24;  // after "PE\0\0" and the file header
constexpr uint16_t kPe32Magic = 0x10B;
// The directory count sits 92 bytes into a PE32 optional header and 108 into a PE32+ one, and the
// directory array follows its 4 bytes.
constexpr size_t kPe32DirectoryCount = 92;
constexpr size_t kPe32PlusDirectoryCount = 108;
constexpr size_t kSecurityDirectoryIndex = 4;
constexpr size_t kDirectoryEntrySize = 8;
constexpr size_t kEntryAlignment = 8;

// Little-endian 32-bit read; the caller keeps at+3 inside d.
uint32_t Le32(const std::string& d, size_t at)
{
    return uint32_t(uint8_t(d[at])) | uint32_t(uint8_t(d[at + 1])) << 8 |
           uint32_t(uint8_t(d[at + 2])) << 16 | uint32_t(uint8_t(d[at + 3])) << 24;
}

void SetLe32(std::string& d, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) d[at + i] = char(v >> (8 * i));
}

}  // namespace

std::string PadLastCertificateEntry(const std::string& image, size_t extra, char fill)
{
    if (image.size() < kPeOffsetField + 4) return std::string();
    const size_t optional = Le32(image, kPeOffsetField) + kOptionalHeaderOffset;
    // The bound uses the larger PE32+ layout, so a PE32 image must also be long enough for it.
    if (optional + kPe32PlusDirectoryCount + 4 > image.size()) return std::string();
    const uint16_t magic = uint16_t(uint8_t(image[optional]) | uint8_t(image[optional + 1]) << 8);
    // With the optional header at byte 152 of a PE32 image, the directories start at 152+92+4 =
    // 248, and the security entry, the fifth, starts 32 bytes later at 280.
    const size_t directories =
        optional + (magic == kPe32Magic ? kPe32DirectoryCount : kPe32PlusDirectoryCount) + 4;
    const size_t security = directories + kSecurityDirectoryIndex * kDirectoryEntrySize;
    if (security + kDirectoryEntrySize > image.size()) return std::string();
    const size_t table = Le32(image, security), tableSize = Le32(image, security + 4);
    // The security entry holds a file offset and a size, and together they must end exactly at the
    // end of the file, or nothing is changed.
    if (table == 0 || table + tableSize != image.size()) return std::string();
    // The last entry: walk the table by rounded lengths.
    size_t entry = table;
    // Entries are walked by their lengths rounded up to 8: a table at 1000 whose first length is
    // 1234 gives next = 2240, and in a 2240-byte image that entry is the last.
    for (;;) {
        const size_t length = Le32(image, entry);
        const size_t next =
            entry + (length + kEntryAlignment - 1) / kEntryAlignment * kEntryAlignment;
        // A zero length or an entry running past the file gives the empty result instead of
        // looping or reading beyond it.
        if (length == 0 || next > image.size()) return std::string();
        if (next >= image.size()) break;
        entry = next;
    }
    // The fill goes at the end of the file, which is also the end of the table and of its last
    // entry; both size fields grow by extra so they still reach the new end.
    std::string padded = image + std::string(extra, fill);
    SetLe32(padded, entry, uint32_t(Le32(image, entry) + extra));
    SetLe32(padded, security + 4, uint32_t(tableSize + extra));
    return padded;
}

}  // namespace tvtest
