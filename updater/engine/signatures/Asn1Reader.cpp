// DER item decoding: identifier (class, constructed flag, tag number up to 25 bits), length
// (short form, or 1 to 4 length bytes; the indefinite form reads as 0), content bounds.
#include "Asn1Reader.h"

#include <cstring>

#include "SignatureTrace.h"

namespace tavro {

namespace {

// Prefix of the reasons the internal decoder reports. When Decode fails under another function,
// two trace lines appear: first the decoder's reason, then the caller's own label and reason.
constexpr const char* kLabel = "TwProtLib!AsnGetItem: ";

// Reads one identifier, one length and the content bounds, touching no byte at or past end. For
// example, the bytes 30 82 01 0A give class 0, constructed, tag 16, length 0x010A = 266 and
// headerLength 4; it fails unless 266 content bytes follow.
bool Decode(const uint8_t* p, const uint8_t* end, AsnItem& item)
{
    // An empty range is a failure here, so callers that may sit at the natural end of their range
    // test for it first, as AsnCheckOptional does.
    if (p == nullptr || end == nullptr || p >= end)
        return SignatureFail(kLabel, "invalid Item pointer");
    const uint8_t* start = p;
    uint8_t first = *p++;
    item.cls = uint8_t(first >> 6);
    item.constructed = (first & 0x20) != 0;
    uint32_t tag = first & 0x1F;
    // Tag number 31 in the low five bits selects the high-tag form: base-128 digits follow, most
    // significant first, and bit 7 set means another digit follows.
    if (tag == 31) {
        tag = 0;
        uint8_t b;
        do {
            if (p >= end) return SignatureFail(kLabel, "can't get ASN item");
            b = *p++;
            // Checked before the shift: a tag above 2^18 - 1 would need more than 25 bits after
            // adding seven more, so 2^25 - 1 is the largest tag accepted.
            if (tag > ((1u << 25) - 1) >> 7) return SignatureFail(kLabel, "type too big");
            tag = (tag << 7) | (b & 0x7F);
        } while (b & 0x80);
    }
    item.tag = tag;
    // A header needs at least one length byte after the identifier.
    if (p >= end) return SignatureFail(kLabel, "can't get ASN item");
    uint8_t lb = *p++;
    uint32_t length = 0;
    if (lb & 0x80) {
        unsigned count = lb & 0x7F;
        // More than four length bytes could not fit the 32-bit length.
        if (count > 4) return SignatureFail(kLabel, "too large size");
        if (size_t(end - p) < count) return SignatureFail(kLabel, "can't get ASN item");
        for (unsigned i = 0; i < count; ++i) length = (length << 8) | *p++;
    } else {
        length = lb;
    }
    // After this check content + length never passes end, which every caller relies on when it
    // moves its position to content + length.
    if (size_t(end - p) < length) return SignatureFail(kLabel, "can't get ASN item");
    item.length = length;
    // Kept so that Begin() and TotalLength() can recover the whole encoding from the content
    // pointer.
    item.headerLength = uint32_t(p - start);
    item.content = p;
    return true;
}

// Decodes, then requires the class and tag. Only on success does it move the parser and fill item;
// on any failure both stay as they were. The constructed bit is not checked here.
bool NextOfType(AsnParser& parser, uint8_t cls, uint32_t tag, AsnItem& item, const char* label,
                const char* reason)
{
    AsnItem it;
    if (!Decode(parser.pos, parser.end, it)) return SignatureFail(label, reason);
    if (it.cls != cls || it.tag != tag) return SignatureFail(label, reason);
    parser.pos = it.content + it.length;
    item = it;
    return true;
}

}  // namespace

// A null pointer is allowed only with size 0; it gives a parser that is already at its end.
bool AsnInitParser(AsnParser& parser, const uint8_t* data, size_t size)
{
    if (data == nullptr && size != 0)
        return SignatureFail("TwProtLib!AsnInitParser: ", "invalid parameters");
    parser.pos = data;
    parser.end = data + size;
    return true;
}

// The content range was checked by Decode to lie inside the outer range, so a nested parser never
// reaches past its parent.
bool AsnInitParser(AsnParser& parser, const AsnItem& item)
{
    return AsnInitParser(parser, item.content, item.length);
}

bool AsnGetItem(const AsnParser& parser, AsnItem& item)
{
    return Decode(parser.pos, parser.end, item);
}

bool AsnGetNextItem(AsnParser& parser, AsnItem& item)
{
    AsnItem it;
    if (!Decode(parser.pos, parser.end, it))
        return SignatureFail("TwProtLib!AsnGetNextItem: ", "can't get next item");
    parser.pos = it.content + it.length;
    item = it;
    return true;
}

bool AsnGetNextType(AsnParser& parser, uint8_t cls, uint32_t tag, AsnItem& item)
{
    return NextOfType(parser, cls, tag, item, "TwProtLib!AsnGetNextType: ", "can't get next item");
}

bool AsnGetSequence(AsnParser& parser, AsnItem& item)
{
    // A universal tag 16 or 17 with the constructed bit clear is rejected, because its content is
    // not a list of items.
    return NextOfType(parser, kAsnUniversal, kAsnSequence, item,
                      "TwProtLib!AsnGetSequence: ", "not sequence") &&
           (item.constructed || SignatureFail("TwProtLib!AsnGetSequence: ", "not sequence"));
}

bool AsnGetSet(AsnParser& parser, AsnItem& item)
{
    return NextOfType(parser, kAsnUniversal, kAsnSet, item, "TwProtLib!AsnGetSet: ", "not set") &&
           (item.constructed || SignatureFail("TwProtLib!AsnGetSet: ", "not set"));
}

bool AsnGetObject(AsnParser& parser, AsnItem& item)
{
    return NextOfType(parser, kAsnUniversal, kAsnObject, item,
                      "TwProtLib!AsnGetObject: ", "not object");
}

bool AsnGetSpecificType(AsnParser& parser, uint32_t tag, AsnItem& item)
{
    return NextOfType(parser, kAsnContext, tag, item,
                      "TwProtLib!AsnGetSpecificType: ", "not specific type");
}

bool AsnGetInteger(AsnParser& parser, AsnItem& item)
{
    // A zero-length INTEGER is rejected. The content stays as raw two's-complement bytes,
    // including any leading zero byte.
    return NextOfType(parser, kAsnUniversal, kAsnInteger, item,
                      "TwProtLib!AsnGetInteger: ", "can't get integer item") &&
           (item.length != 0 ||
            SignatureFail("TwProtLib!AsnGetInteger: ", "can't get integer item"));
}

bool AsnGetOctetString(AsnParser& parser, AsnItem& item)
{
    return NextOfType(parser, kAsnUniversal, kAsnOctetString, item,
                      "TwProtLib!AsnGetOctetString: ", "can't get string item");
}

bool AsnGetBitString(AsnParser& parser, AsnItem& item)
{
    const char* label = "TwProtLib!AsnGetBitString: ";
    if (!NextOfType(parser, kAsnUniversal, kAsnBitString, item, label, "can't get string item"))
        return false;
    // For example, 03 03 00 AB CD passes and gives content AB CD of length 2. A first content byte
    // other than 0, or an empty string, fails.
    if (item.length == 0 || item.content[0] != 0)
        return SignatureFail(label, "can't get string item");
    // Moving the pointer and the header length together keeps Begin() and TotalLength() at the
    // full encoding.
    item.content += 1;
    item.length -= 1;
    item.headerLength += 1;
    return true;
}

bool AsnGetUTCTime(AsnParser& parser, AsnItem& item)
{
    return NextOfType(parser, kAsnUniversal, kAsnUtcTime, item,
                      "TwProtLib!AsnGetUTCTime: ", "can't get utctime item");
}

bool AsnCheckOptional(const AsnParser& parser, uint32_t tag)
{
    // Checked first so that reaching the end of the range returns false without a trace. Only the
    // class and tag are compared, not the constructed bit.
    if (parser.pos >= parser.end) return false;
    AsnItem it;
    return Decode(parser.pos, parser.end, it) && it.cls == kAsnContext && it.tag == tag;
}

bool AsnSkipType(AsnParser& parser)
{
    AsnItem it;
    if (!Decode(parser.pos, parser.end, it))
        return SignatureFail("TwProtLib!AsnSkipType: ", "can't get next item");
    parser.pos = it.content + it.length;
    return true;
}

bool AsnContentEquals(const AsnItem& item, const uint8_t* bytes, size_t size)
{
    // Compares content only, not tag or length bytes. Zero sizes compare equal.
    return item.length == size && std::memcmp(item.content, bytes, size) == 0;
}

}  // namespace tavro
