// The DER reader: item decoding with each length form, multi-byte tags, and the rejections
// (five length bytes, over-long tags, content past the data, wrong types) with their texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Asn1Reader.h"
#include "SignatureTestData.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One expected outcome of decoding a single item. The cls, constructed, tag, length and header
// fields are only compared when ok is true. The header is the count of tag bytes plus length
// bytes, and content must start that many bytes into the data.
struct DecodeCase {
    const char* name;
    Bytes der;
    bool ok;
    uint8_t cls;
    bool constructed;
    uint32_t tag;
    uint32_t length;
    uint32_t header;
    const char* reason;  // trace reason when decoding fails
};

// Worked examples: in "long4", 0x84 announces four length bytes 00 00 01 2C, which gives 300, with
// a header of 1+1+4 = 6. In "multibyteTag", 0x9F is context class, and the 0x81 0x00 continuation
// gives (1<<7)|0 = 128. In "tag25bits", the groups 0x0F,0x7F,0x7F,0x7F give 4+7+7+7 = 25 one bits,
// and the header is 1+4+1 = 6. "tagTooBig" carries one more tag group and is rejected.
const DecodeCase kAsnDecodeCases[] = {
    DecodeCase{"short", {0x30, 0x03, 1, 2, 3}, true, 0, true, 16, 3, 2, ""},
    DecodeCase{"context", {0xA0, 0x00}, true, 2, true, 0, 0, 2, ""},
    DecodeCase{"long1", {0x04, 0x81, 0x80}, true, 0, false, 4, 0x80, 3, ""},
    DecodeCase{"long2", {0x04, 0x82, 0x01, 0x00}, true, 0, false, 4, 256, 4, ""},
    DecodeCase{"long4", {0x04, 0x84, 0x00, 0x00, 0x01, 0x2C}, true, 0, false, 4, 300, 6, ""},
    DecodeCase{"indefinite", {0x30, 0x80}, true, 0, true, 16, 0, 2, ""},
    DecodeCase{"multibyteTag", {0x9F, 0x81, 0x00, 0x01, 0x00}, true, 2, false, 128, 1, 4, ""},
    DecodeCase{"tag25bits",
               {0x1F, 0x8F, 0xFF, 0xFF, 0x7F, 0x00},
               true,
               0,
               false,
               (1u << 25) - 1,
               0,
               6,
               ""},
    DecodeCase{"fiveLengthBytes",
               {0x04, 0x85, 0, 0, 0, 0, 1, 0},
               false,
               0,
               false,
               0,
               0,
               0,
               "too large size"},
    DecodeCase{"tagTooBig",
               {0x1F, 0x90, 0x80, 0x80, 0x80, 0x00, 0x00},
               false,
               0,
               false,
               0,
               0,
               0,
               "type too big"},
    DecodeCase{
        "contentPastEnd", {0x04, 0x05, 1, 2}, false, 0, false, 0, 0, 0, "can't get ASN item"},
    DecodeCase{
        "lengthBytesPastEnd", {0x04, 0x83, 0x01}, false, 0, false, 0, 0, 0, "can't get ASN item"},
    DecodeCase{"noLength", {0x04}, false, 0, false, 0, 0, 0, "can't get ASN item"},
    DecodeCase{"tagPastEnd", {0x1F, 0x81}, false, 0, false, 0, 0, 0, "can't get ASN item"},
    DecodeCase{"empty", {}, false, 0, false, 0, 0, 0, "invalid Item pointer"}};

TEST(AsnDecode, DecodesOrRejects)
{
    for (const DecodeCase& item_case : kAsnDecodeCases) {
        SCOPED_TRACE(item_case.name);
        const DecodeCase& c = item_case;
        Bytes data = c.der;
        // The 300 padding bytes give the long forms their content. Failing cases pass only
        // c.der.size(), so the padding stays invisible and truncated inputs stay truncated.
        data.resize(data.size() + 300, 0xAB);  // content bytes for the long forms
        size_t size = c.ok ? data.size() : c.der.size();
        // A new recorder in each iteration clears the reasons, so Saw only matches what this case
        // traced.
        sigtest::TraceRecorder trace;
        tavro::AsnParser p;
        ASSERT_TRUE(tavro::AsnInitParser(p, data.data(), size));
        tavro::AsnItem item;
        EXPECT_EQ(tavro::AsnGetItem(p, item), c.ok);
        if (c.ok) {
            EXPECT_EQ(item.cls, c.cls);
            EXPECT_EQ(item.constructed, c.constructed);
            EXPECT_EQ(item.tag, c.tag);
            EXPECT_EQ(item.length, c.length);
            EXPECT_EQ(item.headerLength, c.header);
            // The content pointer must point into the caller's buffer right after the header.
            EXPECT_EQ(item.content, data.data() + c.header);
        } else {
            // For "empty", the parser still initialises on zero bytes, as asserted above. The
            // failure and its reason come from AsnGetItem.
            EXPECT_TRUE(trace.Saw(c.reason)) << c.name;
        }
    }
}

TEST(AsnReader, TypedGettersWalkAStructureAndReportMismatches)
{
    // SEQUENCE { INTEGER 5, OID 1.3.14.3.2.26, [0] { OCTET STRING "ab" }, BIT STRING 00 FF, UTCTime "0" }
    const Bytes der = {0x30, 0x17, 0x02, 0x01, 0x05, 0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A, 0xA0,
                       0x04, 0x04, 0x02, 'a',  'b',  0x03, 0x02, 0x00, 0xFF, 0x17, 0x01, '0'};
    tavro::AsnParser top, seq, inner;
    tavro::AsnItem item, integer, object, specific, octets, bits, time;
    ASSERT_TRUE(tavro::AsnInitParser(top, der.data(), der.size()));
    ASSERT_TRUE(tavro::AsnGetSequence(top, item));
    EXPECT_TRUE(top.AtEnd());
    ASSERT_TRUE(tavro::AsnInitParser(seq, item));
    {
        sigtest::TraceRecorder trace;
        // The probes run on a copy, and the position comparison below shows that a failed getter
        // leaves the parser where it was.
        tavro::AsnParser probe = seq;
        EXPECT_FALSE(tavro::AsnGetSet(probe, item));
        EXPECT_TRUE(trace.Saw("not set"));
        EXPECT_FALSE(tavro::AsnGetObject(probe, item));
        EXPECT_TRUE(trace.Saw("not object"));
        EXPECT_FALSE(tavro::AsnGetSequence(probe, item));
        EXPECT_TRUE(trace.Saw("not sequence"));
        EXPECT_EQ(probe.pos, seq.pos);  // failed getters do not move
    }
    ASSERT_TRUE(tavro::AsnGetInteger(seq, integer));
    EXPECT_EQ(integer.content[0], 5);
    ASSERT_TRUE(tavro::AsnGetObject(seq, object));
    EXPECT_EQ(object.length, 5u);
    // After the INTEGER and the OID, the next item is 0xA0, so only context tag 0 matches.
    EXPECT_TRUE(tavro::AsnCheckOptional(seq, 0));
    EXPECT_FALSE(tavro::AsnCheckOptional(seq, 1));
    ASSERT_TRUE(tavro::AsnGetSpecificType(seq, 0, specific));
    ASSERT_TRUE(tavro::AsnInitParser(inner, specific));
    ASSERT_TRUE(tavro::AsnGetOctetString(inner, octets));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(octets.content), octets.length), "ab");
    ASSERT_TRUE(tavro::AsnGetBitString(seq, bits));
    EXPECT_EQ(bits.length, 1u);
    EXPECT_EQ(bits.content[0], 0xFF);
    // Offset 18 is the BIT STRING's tag byte, so Begin() covers the header. content skips the
    // unused-bits byte 0x00, so it starts at 0xFF with length 2-1 = 1.
    EXPECT_EQ(bits.Begin(), der.data() + 18);
    {
        sigtest::TraceRecorder trace;
        // The next item is the UTCTime (0x17), so both getters below fail on a type mismatch.
        tavro::AsnParser probe = seq;
        EXPECT_FALSE(tavro::AsnGetInteger(probe, item));
        EXPECT_TRUE(trace.Saw("can't get integer item"));
        EXPECT_FALSE(tavro::AsnGetOctetString(probe, item));
        EXPECT_TRUE(trace.Saw("can't get string item"));
    }
    ASSERT_TRUE(tavro::AsnGetUTCTime(seq, time));
    EXPECT_TRUE(seq.AtEnd());
    sigtest::TraceRecorder trace;
    // Once the sequence is used up, skipping and reading both fail. Only the reading reason is
    // checked.
    EXPECT_FALSE(tavro::AsnSkipType(seq));
    EXPECT_FALSE(tavro::AsnGetNextItem(seq, item));
    EXPECT_TRUE(trace.Saw("can't get next item"));
}

TEST(AsnReader, ItemLongerThanItsParentIsRejected)
{
    // The inner OCTET STRING claims 4 bytes, but its SEQUENCE holds only 3 after it.
    const Bytes der = {0x30, 0x05, 0x04, 0x04, 'a', 'b', 'c', 'd'};
    tavro::AsnParser top, seq;
    tavro::AsnItem item;
    ASSERT_TRUE(tavro::AsnInitParser(top, der.data(), der.size()));
    ASSERT_TRUE(tavro::AsnGetSequence(top, item));
    ASSERT_TRUE(tavro::AsnInitParser(seq, item));
    EXPECT_FALSE(tavro::AsnGetOctetString(seq, item));
}

TEST(AsnReader, BitStringWithUnusedBitsIsRejected)
{
    // The first content byte 0x01 declares one unused bit, and the getter rejects it.
    const Bytes der = {0x03, 0x02, 0x01, 0xFE};
    tavro::AsnParser p;
    tavro::AsnItem item;
    ASSERT_TRUE(tavro::AsnInitParser(p, der.data(), der.size()));
    EXPECT_FALSE(tavro::AsnGetBitString(p, item));
}

}  // namespace
