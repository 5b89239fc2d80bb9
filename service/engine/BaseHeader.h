// The header of a virus-base file as the pool reads it, and the order in which the pool loads
// the bases of a folder. Portable: no system headers, so the host build tests and fuzzes it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavro {

// Where the header is looked for: the first bytes of a base file.
constexpr size_t kBaseHeaderScanBytes = 512;
// The header's size from its signature on; the whole of it lies inside the scanned bytes.
constexpr size_t kBaseHeaderSize = 96;

// Byte offsets from the start of the signature; numbers are little-endian.
enum BaseHeaderOffset : size_t {
    BASE_SIGNATURE_AT = 0,  // 4 bytes "ITVR"
    BASE_MARKER_AT = 44,    // 4 bytes "nayk"
    BASE_RECORDS_AT = 64,   // u32 record count
    BASE_KEY1_AT = 68,      // u16 first sort key
    BASE_KEY2_AT = 70,      // u16 second sort key
    BASE_KEY3_AT = 88,      // u16 third sort key
    BASE_KIND_AT = 90,      // u16 kind bit and base number
    BASE_CREATED_AT = 92,   // u32 creation time, seconds since 1970-01-01 UTC
};
constexpr char kBaseSignature[4] = {'I', 'T', 'V', 'R'};
constexpr char kBaseMarker[4] = {'n', 'a', 'y', 'k'};

// The kind word: the kind bit and the base number below it.
constexpr uint16_t kBaseKindBit = 0x8000;
constexpr uint16_t kBaseNumberMask = 0x7FFF;
// The part of the second sort key that orders bases without creation times.
constexpr uint16_t kBaseKey2OrderMask = 0x1FFF;

struct BaseHeader {
    uint32_t records = 0;
    uint16_t key1 = 0;
    uint16_t key2 = 0;
    uint16_t key3 = 0;
    uint16_t kindNumber = 0;
    uint32_t created = 0;
};

// Finds the first header whose signature lies at an offset of the first kBaseHeaderScanBytes
// bytes such that the whole header lies inside them, and whose marker matches. False when
// there is none; *out is then unchanged.
bool ParseBaseHeader(const unsigned char* data, size_t size, BaseHeader* out);

// A main base: kind bit set, base number 0.
inline bool IsMainBase(const BaseHeader& h)
{
    return h.kindNumber == kBaseKindBit;
}
inline unsigned BaseNumber(const BaseHeader& h)
{
    return h.kindNumber & kBaseNumberMask;
}

// The load order, largest first: true when a new entry with header a goes before an existing
// entry b (a is greater than or equal to b). Compared are the first key; then, when neither
// base has a creation time, the ordering bits of the second key; otherwise the third key and
// then the creation time.
bool BaseGoesBefore(const BaseHeader& a, const BaseHeader& b);

}  // namespace tavro
