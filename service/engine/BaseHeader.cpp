// Reading a virus-base header and the load order of bases.
#include "BaseHeader.h"

#include <cstring>

namespace tavro {
namespace {

// Assembles a little-endian value whatever the host's byte order: bytes 0x34 0x12 give 0x1234.
uint16_t Le16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Le32(const unsigned char* p)
{
    // The top byte is widened to uint32_t before the shift by 24, so a byte of 0x80 or more does
    // not shift into the sign bit of an int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Negative, zero or positive as a orders below, equal to or above b.
int Compare(const BaseHeader& a, const BaseHeader& b)
{
    if (a.key1 != b.key1) return a.key1 < b.key1 ? -1 : 1;
    // Creation times decide the path. When both are 0, only the low 13 bits of key2 order the
    // bases. When either has a time, key3 and then the time are compared, and key2 is not used.
    if (a.created == 0 && b.created == 0) {
        unsigned x = a.key2 & kBaseKey2OrderMask, y = b.key2 & kBaseKey2OrderMask;
        return x == y ? 0 : (x < y ? -1 : 1);
    }
    if (a.key3 != b.key3) return a.key3 < b.key3 ? -1 : 1;
    if (a.created != b.created) return a.created < b.created ? -1 : 1;
    return 0;
}

}  // namespace

bool ParseBaseHeader(const unsigned char* data, size_t size, BaseHeader* out)
{
    if (size > kBaseHeaderScanBytes) size = kBaseHeaderScanBytes;
    // Slides one byte at a time. The condition keeps all 96 header bytes inside the bytes given,
    // so fewer than 96 bytes never match.
    for (size_t at = 0; at + kBaseHeaderSize <= size; ++at) {
        const unsigned char* h = data + at;
        if (memcmp(h + BASE_SIGNATURE_AT, kBaseSignature, sizeof kBaseSignature) != 0 ||
            memcmp(h + BASE_MARKER_AT, kBaseMarker, sizeof kBaseMarker) != 0)
            continue;
        out->records = Le32(h + BASE_RECORDS_AT);
        out->key1 = Le16(h + BASE_KEY1_AT);
        out->key2 = Le16(h + BASE_KEY2_AT);
        out->key3 = Le16(h + BASE_KEY3_AT);
        out->kindNumber = Le16(h + BASE_KIND_AT);
        out->created = Le32(h + BASE_CREATED_AT);
        return true;
    }
    return false;
}

bool BaseGoesBefore(const BaseHeader& a, const BaseHeader& b)
{
    // ">= 0" puts a new base ahead of existing ones that compare equal to it.
    return Compare(a, b) >= 0;
}

}  // namespace tavro
