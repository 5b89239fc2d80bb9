// Fuzzer of the virus-base header reader and the load order. The oracle states the header rule
// on its own terms: the first "ITVR" in the first 512 bytes whose 96-byte header fits inside
// them and carries "nayk" 44 bytes on gives the fields, read byte by byte, little-endian.
// The order is restated as a comparison of keys, and checked to be total.
#include "BaseHeader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <tuple>

namespace {

struct Expected {
    bool valid = false;
    uint32_t records = 0, created = 0;
    uint16_t key1 = 0, key2 = 0, key3 = 0, kind = 0;
};

uint32_t LittleEndian(std::string_view s, size_t at, size_t bytes)
{
    uint32_t v = 0;
    for (size_t i = 0; i < bytes; ++i)
        v |= static_cast<uint32_t>(static_cast<uint8_t>(s[at + i])) << (8 * i);
    return v;
}

Expected Oracle(const uint8_t* data, size_t size)
{
    std::string_view window(reinterpret_cast<const char*>(data), size < 512 ? size : 512);
    Expected e;
    for (size_t at = window.find("ITVR"); at != std::string_view::npos;
         at = window.find("ITVR", at + 1)) {
        if (at + 96 > window.size()) break;  // later ones fit even less
        if (window.substr(at + 44, 4) != "nayk") continue;
        e.valid = true;
        e.records = LittleEndian(window, at + 64, 4);
        e.key1 = static_cast<uint16_t>(LittleEndian(window, at + 68, 2));
        e.key2 = static_cast<uint16_t>(LittleEndian(window, at + 70, 2));
        e.key3 = static_cast<uint16_t>(LittleEndian(window, at + 88, 2));
        e.kind = static_cast<uint16_t>(LittleEndian(window, at + 90, 2));
        e.created = LittleEndian(window, at + 92, 4);
        break;
    }
    return e;
}

// Largest first: a goes before b when it is not smaller.
bool OracleBefore(const tavro::BaseHeader& a, const tavro::BaseHeader& b)
{
    if (a.key1 != b.key1) return a.key1 > b.key1;
    if (a.created == 0 && b.created == 0) return (a.key2 & 0x1FFF) >= (b.key2 & 0x1FFF);
    return std::make_tuple(a.key3, a.created) >= std::make_tuple(b.key3, b.created);
}

tavro::BaseHeader FromBytes(const uint8_t* p)
{
    tavro::BaseHeader h;
    memcpy(&h.key1, p, 2);
    memcpy(&h.key2, p + 2, 2);
    memcpy(&h.key3, p + 4, 2);
    memcpy(&h.created, p + 6, 4);
    // Often no creation time, so that the second key's rule is reached.
    if (p[10] & 1) h.created = 0;
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Expected e = Oracle(data, size);
    tavro::BaseHeader h;
    h.records = 0xA5A5A5A5u;  // untouched when no header is found
    const bool valid = tavro::ParseBaseHeader(data, size, &h);
    if (valid != e.valid) abort();
    if (!valid && h.records != 0xA5A5A5A5u) abort();
    if (valid && (h.records != e.records || h.key1 != e.key1 || h.key2 != e.key2 ||
                  h.key3 != e.key3 || h.kindNumber != e.kind || h.created != e.created))
        abort();
    if (valid && tavro::IsMainBase(h) != (e.kind == 0x8000)) abort();

    if (size >= 22) {
        const tavro::BaseHeader a = FromBytes(data), b = FromBytes(data + 11);
        const bool ab = tavro::BaseGoesBefore(a, b), ba = tavro::BaseGoesBefore(b, a);
        if (ab != OracleBefore(a, b) || ba != OracleBefore(b, a)) abort();
        if (!ab && !ba) abort();  // of any two, one goes first
    }
    return 0;
}
