// Signed texts: texts signed by OpenSSL with the development key verify; any one changed
// byte, a changed line end, a signature value of the wrong length, a later "=" line in a
// server list, and out-of-range r and s fail, each the way the checks define.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "DsaVerify.h"
#include "ListScramble.h"
#include "SignatureTestData.h"
#include "TextSignature.h"

namespace {

using sigtest::ReadData;

std::string HexOf(const uint8_t* bytes, size_t n)
{
    // Two uppercase hex digits per byte, high half first.
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

// The text with its 80-digit value replaced.
std::string WithValue(const std::string& signedText, const std::string& value)
{
    // Keeps everything through "sign=", puts value in place of the old digits up to the first CR
    // or LF, and keeps that line end and the rest; with no line end the value ends the text.
    size_t mark = signedText.find("sign=");
    size_t end = signedText.find_first_of("\r\n", mark);
    return signedText.substr(0, mark + 5) + value +
           (end == std::string::npos ? "" : signedText.substr(end));
}

int CoreCode(const std::string& text)
{
    // Runs the verification steps one by one so a test sees the DSA result code: the 80 digits
    // after "sign=" become 40 bytes, the text before the marker is hashed to five state words, and
    // DsaVerifyCore checks them with the built-in key.
    size_t mark = text.find("sign=");
    uint8_t sig[40];
    tavro::HexToSignature(text.data() + mark + 5, 80, sig);
    uint32_t state[5];
    tavro::TextSignatureHash(text.data(), mark, state);
    return tavro::DsaVerifyCore(tavro::BuiltInTextKey(), state, sig);
}

const char* const kSignedByOpenSslCases[] = {
    "announce.flg", "len1.txt",  "len54.txt",  "len55.txt",  "len56.txt",  "len63.txt",
    "len64.txt",    "len65.txt", "len119.txt", "len120.txt", "len121.txt", "len500.txt"};

TEST(SignedByOpenSsl, VerifiesAndFailsAfterAnyOneByteChange)
{
    for (const char* name : kSignedByOpenSslCases) {
        SCOPED_TRACE(name);
        const std::string text = ReadData(name);
        ASSERT_NE(text.find("sign="), std::string::npos);
        EXPECT_TRUE(tavro::VerifyTextSignature(text.c_str()));
        const size_t mark = text.find("sign=");
        // Flips bit 0 of every byte before the marker in turn; each change must make the text
        // fail, so no signed byte goes unchecked.
        for (size_t i = 0; i < mark; ++i) {
            std::string changed = text;
            changed[i] = char(changed[i] ^ 0x01);
            EXPECT_FALSE(tavro::VerifyTextSignature(changed.c_str())) << "byte " << i << " changed";
        }
    }
}

// One change made to the signed announcement text, and whether the result still verifies.
struct TextEdit {
    const char* what;
    std::string (*edit)(const std::string& text);
    bool verifies;
};

size_t SignMark(const std::string& text)
{
    // npos when the text has no marker.
    return text.find("sign=");
}

// The signature's 80 digits as they stand in the text.
std::string ValueOf(const std::string& text)
{
    return text.substr(SignMark(text) + 5, 80);
}

// Lower-case digits and extra line ends after the value still verify; anything else after the
// value, a CR LF made LF in the signed part, and a wrong digit count fail.
const TextEdit kTextEdits[] = {
    {"unchanged", [](const std::string& t) { return t; }, true},
    {"first line end CR LF made LF",
     [](const std::string& t) {
         std::string lf = t;
         // Removes the CR of the first CR LF, which the test asserts lies in the signed part.
         lf.erase(t.find("\r\n"), 1);
         return lf;
     },
     false},
    {"value digits in lower case",
     [](const std::string& t) {
         std::string lower = t;
         // The 80 digits start five bytes past the marker, just after "sign=".
         for (size_t i = SignMark(t) + 5; i < SignMark(t) + 85; ++i)
             lower[i] = char(std::tolower(lower[i]));
         return lower;
     },
     true},
    {"value of 79 digits",
     [](const std::string& t) { return WithValue(t, ValueOf(t).substr(0, 79)); }, false},
    {"value of 81 digits", [](const std::string& t) { return WithValue(t, ValueOf(t) + "0"); },
     false},
    {"value put back as it was", [](const std::string& t) { return WithValue(t, ValueOf(t)); },
     true},
    {"text after the signature line",
     [](const std::string& t) { return t + "anything=else\r\nsign=00\r\n"; }, false},
    {"a section after the signature line",
     [](const std::string& t) {
         return t + "[windows]\r\nLinkDownload=\\\\host\\share\\setup.exe\r\n";
     },
     false},
    {"one blank after the value", [](const std::string& t) { return t + " "; }, false},
    {"a zero byte after the signature line",
     [](const std::string& t) { return t + std::string(1, '\0') + "x"; }, false},
    {"more line ends after the signature line", [](const std::string& t) { return t + "\r\n\n"; },
     true},
    {"no line end after the value",
     [](const std::string& t) { return t.substr(0, t.find_last_not_of("\r\n") + 1); }, true},
    {"no signature marker", [](const std::string& t) { return t.substr(0, SignMark(t)); }, false},
    {"nothing signed before the marker", [](const std::string& t) { return t.substr(SignMark(t)); },
     false},
    {"empty text", [](const std::string&) { return std::string(); }, false},
};

TEST(TextSignature, EditsVerifyOrFailAsListed)
{
    const std::string text = ReadData("announce.flg");
    // The line-end row changes a line end of the signed part.
    ASSERT_LT(text.find("\r\n"), SignMark(text));
    for (const TextEdit& row : kTextEdits) {
        const std::string edited = row.edit(text);
        // The string form sees bytes past a zero byte, so the zero-byte row fails here yet passes
        // through the zero-terminated form.
        EXPECT_EQ(tavro::VerifySignedText(edited), row.verifies) << row.what;
        // The zero-terminated form sees the text up to its first zero byte.
        EXPECT_EQ(tavro::VerifyTextSignature(edited.c_str()),
                  tavro::VerifySignedText(edited.substr(0, edited.find('\0'))))
            << row.what;
    }
    // A null pointer is refused.
    EXPECT_FALSE(tavro::VerifyTextSignature(nullptr));
}

TEST(TextSignature, OutOfRangeAndZeroValuesGiveTheirCodes)
{
    const std::string text = ReadData("announce.flg");
    const size_t mark = text.find("sign=");
    const std::string original = text.substr(mark + 5, 80);
    uint8_t q[20];
    const uint32_t* qw = tavro::BuiltInTextKey().q;
    // Unpacks the five words of q into 20 bytes, lowest byte of each word first; written as hex in
    // the signature's order it stands for q itself, as the kDsaRange rows expect.
    for (int i = 0; i < 20; ++i) q[i] = uint8_t(qw[i / 4] >> (8 * (i % 4)));
    const std::string qHex = HexOf(q, 20), zero(40, '0');
    // r is the first 40 digits, s the last 40.
    const std::string r = original.substr(0, 40), s = original.substr(40);

    // r or s equal to q is out of range, zero gives its own code, r zero with s equal to q gives
    // the range code, and r and s swapped stay in range but do not match.
    struct Case {
        std::string value;
        int code;
    } cases[] = {
        {qHex + s, tavro::kDsaRange}, {r + qHex, tavro::kDsaRange}, {qHex + qHex, tavro::kDsaRange},
        {zero + s, tavro::kDsaZero},  {r + zero, tavro::kDsaZero},  {zero + qHex, tavro::kDsaRange},
        {s + r, tavro::kDsaMismatch}, {original, tavro::kDsaValid},
    };
    for (const Case& c : cases) {
        std::string changed = WithValue(text, c.value);
        EXPECT_EQ(CoreCode(changed), c.code) << c.value;
        // Only kDsaValid lets the full check pass.
        EXPECT_EQ(tavro::VerifyTextSignature(changed.c_str()), c.code == tavro::kDsaValid)
            << c.value;
    }
}

TEST(HexToSignature, InvalidPairsYieldTheirValidLeadingDigitOrZero)
{
    uint8_t sig[40];
    // Pairs "1F", "a ", "zg" and "C3": a valid pair gives its byte, "a " gives only its leading
    // digit's value 0x0A, "zg" gives 0, and the byte after the four pairs stays 0.
    tavro::HexToSignature("1Fa zgC3", 8, sig);
    EXPECT_EQ(sig[0], 0x1F);
    EXPECT_EQ(sig[1], 0x0A);
    EXPECT_EQ(sig[2], 0x00);
    EXPECT_EQ(sig[3], 0xC3);
    EXPECT_EQ(sig[4], 0x00);
}

// One change made to the signed server list, and whether the signed region comes back.
struct ListEdit {
    const char* what;
    std::string (*edit)(const std::string& list);
    bool verifies;  // the region before "sign=" is returned; else an empty text
};

// Any line after the signature line fails, with or without "=", except extra line ends; a changed
// signed byte and a cut value also fail.
const ListEdit kListEdits[] = {
    {"unchanged", [](const std::string& l) { return l; }, true},
    {"a later line without equals",
     [](const std::string& l) { return l + "note without equals\n"; }, false},
    {"a section after the signature line",
     [](const std::string& l) { return l + "[windows]\r\nurl9=http://evil.example/\r\n"; }, false},
    {"more line ends after the signature line", [](const std::string& l) { return l + "\r\n"; },
     true},
    {"a later line with equals moves the value",
     [](const std::string& l) { return l + "extra=line\n"; }, false},
    {"a byte of the signed part changed",
     [](const std::string& l) {
         std::string changed = l;
         changed[3] = char(changed[3] ^ 0x20);
         return changed;
     },
     false},
    {"value of odd length", [](const std::string& l) { return l.substr(0, SignMark(l) + 5 + 79); },
     false},
    {"value's last byte zero",
     [](const std::string& l) { return l.substr(0, SignMark(l) + 5 + 78); }, false},
    {"empty value", [](const std::string& l) { return l.substr(0, SignMark(l) + 5); }, false},
    {"no signature", [](const std::string& l) { return l.substr(0, SignMark(l)); }, false},
};

TEST(ListSignature, EditsReturnTheSignedRegionOrNothingAsListed)
{
    const std::string list = ReadData("update.tvl");
    // The expected region is everything before "sign=", asserted to hold a [windows] section.
    const std::string region = list.substr(0, SignMark(list));
    ASSERT_NE(region.find("[windows]"), std::string::npos);
    for (const ListEdit& row : kListEdits)
        EXPECT_EQ(tavro::VerifyListSignature(row.edit(list)), row.verifies ? region : "")
            << row.what;
}

TEST(ListSignature, ScrambledListDescramblesToTheSignedList)
{
    std::string scrambled = ReadData("update-scrambled.tvl");
    const std::string plain = ReadData("update.tvl");
    // The scrambled file has no readable marker, so it is refused until ScrambleServerList,
    // applied in place, turns it back into a signed list.
    EXPECT_EQ(scrambled.find("sign="), std::string::npos);
    EXPECT_EQ(tavro::VerifyListSignature(scrambled), "");
    tavro::ScrambleServerList(&scrambled[0], scrambled.size());
    // Signed separately (DSA signatures differ each time): the same signed region.
    EXPECT_EQ(tavro::VerifyListSignature(scrambled), plain.substr(0, plain.find("sign=")));
}

TEST(ListScramble, EveryThirtyEighthByteIsLeftAsItIs)
{
    std::string data(100, 'A');
    tavro::ScrambleServerList(&data[0], data.size());
    for (size_t i = 0; i < data.size(); ++i) {
        size_t counter = i + 1;
        // Byte i is XORed with key entry (i + 1) % 38 + 1, so entries 1 to 38 are used in a cycle.
        char expected = char('A' ^ tavro::kServerListKey[counter % 38 + 1]);
        EXPECT_EQ(data[i], expected) << i;
    }
    EXPECT_EQ(data[36], 'A');  // counter 37: position 38, the terminating zero
    // Counter 75: 75 % 38 = 37, so index 38 again.
    EXPECT_EQ(data[74], 'A');
}

}  // namespace
