// The DER reader of the program-signature check. A parser walks a byte range item by item;
// every length is checked against the range before any content is touched. Each operation
// checks the expected type, reports a mismatch through the trace hook and returns false.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tavro {

enum AsnClass : uint8_t {
    kAsnUniversal = 0,
    kAsnApplication = 1,
    kAsnContext = 2,
    kAsnPrivate = 3
};

enum AsnTag : uint32_t {
    kAsnInteger = 2,
    kAsnBitString = 3,
    kAsnOctetString = 4,
    kAsnNull = 5,
    kAsnObject = 6,
    kAsnSequence = 16,
    kAsnSet = 17,
    kAsnUtcTime = 23,
};

struct AsnItem {
    uint8_t cls = 0;           // top two bits of the first byte
    bool constructed = false;  // bit 5
    uint32_t tag = 0;          // tag number
    uint32_t length = 0;       // content length
    uint32_t headerLength = 0;
    const uint8_t* content = nullptr;
    // The whole encoding, header included.
    const uint8_t* Begin() const { return content - headerLength; }
    size_t TotalLength() const { return size_t(headerLength) + length; }
};

struct AsnParser {
    const uint8_t* pos = nullptr;
    const uint8_t* end = nullptr;
    bool AtEnd() const { return pos >= end; }
};

bool AsnInitParser(AsnParser& parser, const uint8_t* data, size_t size);
// A parser over the content of an item.
bool AsnInitParser(AsnParser& parser, const AsnItem& item);
// Decodes the item at the parser's position without moving on.
bool AsnGetItem(const AsnParser& parser, AsnItem& item);
// Decodes the item at the position and moves past it.
bool AsnGetNextItem(AsnParser& parser, AsnItem& item);
// Like AsnGetNextItem, requiring the given class and tag number.
bool AsnGetNextType(AsnParser& parser, uint8_t cls, uint32_t tag, AsnItem& item);
bool AsnGetSequence(AsnParser& parser, AsnItem& item);
bool AsnGetSet(AsnParser& parser, AsnItem& item);
bool AsnGetObject(AsnParser& parser, AsnItem& item);
// A context-specific item [tag].
bool AsnGetSpecificType(AsnParser& parser, uint32_t tag, AsnItem& item);
bool AsnGetInteger(AsnParser& parser, AsnItem& item);
bool AsnGetOctetString(AsnParser& parser, AsnItem& item);
// The content of a bit string without its unused-bits byte, which must be 0.
bool AsnGetBitString(AsnParser& parser, AsnItem& item);
bool AsnGetUTCTime(AsnParser& parser, AsnItem& item);
// True when the next item is the context-specific [tag]; does not move.
bool AsnCheckOptional(const AsnParser& parser, uint32_t tag);
bool AsnSkipType(AsnParser& parser);

// Content bytes of an item equal the given bytes.
bool AsnContentEquals(const AsnItem& item, const uint8_t* bytes, size_t size);

}  // namespace tavro
