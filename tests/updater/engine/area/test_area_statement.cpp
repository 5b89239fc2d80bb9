// The update-area statement read as hostile input: good statements signed with the
// development area keys (current and next) verify; every malformed line kind, signed validly
// all the same, is refused naming its line; so are trailing bytes, CR LF line ends, a short
// signature, a changed object line, an unknown key, a key under 3072 bits, duplicate names,
// names that could leave the folder, sizes over the limits. Then the freshness rules, the
// UTC stamps and the key id.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>

#include <cstdio>
#include <string>
#include <vector>

#include "AreaSigner.h"
#include "AreaStatement.h"
#include "CaseNames.h"

#ifndef TAVRO_TEST_DEVKEYS
#error "TAVRO_TEST_DEVKEYS: the development key set folder"
#endif

namespace {

const std::string kKeys = TAVRO_TEST_DEVKEYS;
const std::string kCurrentKey = kKeys + "/area-key.pem";
const std::string kNextKey = kKeys + "/area-next-key.pem";
// Key file whose modulus is 256 bytes (2048 bits), under the 3072-bit minimum.
const std::string kWeakKey = kKeys + "/area-weak-key.pem";
constexpr int64_t kExpires = 1893456000;  // 2030-01-01 00:00:00 UTC
// A release number in the same 14-digit form as the UTC stamps.
constexpr uint64_t kRelease = 20261214213000;

// Every byte of sha256 gets the same fill value, so a test can check any index; fill 0x33 makes
// sha256[31] equal 0x33.
tvarea::AreaObject Object(const std::string& name, uint64_t size, uint8_t fill)
{
    tvarea::AreaObject object;
    object.name = name;
    object.size = size;
    for (uint8_t& b : object.sha256) b = fill;
    return object;
}

// Three objects, including tavro32.lst, which a statement must name (see the last malformed row).
tvarea::AreaStatement SampleStatement()
{
    tvarea::AreaStatement statement;
    statement.release = kRelease;
    statement.expires = kExpires;
    statement.objects = {Object("tavro32.lst", 1200, 0x11), Object("tavro32.lst.lzma", 400, 0x22),
                         Object("tvrtoday.vdb", 1048576, 0x33)};
    return statement;
}

std::string Signed(const std::string& keyFile, tvarea::AreaStatement statement)
{
    std::string text, error;
    EXPECT_TRUE(tvsign::SignAreaStatement(keyFile, statement, text, error)) << error;
    return text;
}

// A body signed whole as it stands (however malformed), with the signature line appended.
std::string SignedBody(const std::string& keyFile, const std::string& body)
{
    // Signs the body exactly as given, however malformed, and appends "signature <hex>" followed
    // by LF.
    std::string hex, error;
    EXPECT_TRUE(tvsign::SignAreaBody(keyFile, body, hex, error)) << error;
    return body + "signature " + hex + "\n";
}

// The current key's id, so a StatementBody key line names a built-in key and the test reaches the
// format checks.
std::string CurrentKeyId()
{
    std::string id, error;
    EXPECT_TRUE(tvsign::AreaKeyIdOfFile(kCurrentKey, id, error)) << error;
    return id;
}

tvarea::AreaCheck Verify(const std::string& text, tvarea::AreaStatement& out)
{
    return tvarea::VerifyAreaStatement(text, tvarea::BuiltInAreaKeys(), out);
}

TEST(AreaStatement, GoodStatementsSignedWithEitherBuiltInKeyVerify)
{
    struct Case {
        const char* label;
        std::string keyFile;
    };
    for (const Case& c : {Case{"current", kCurrentKey}, Case{"next", kNextKey}}) {
        SCOPED_TRACE(c.label);
        tvarea::AreaStatement out;
        // Either built-in key must verify, and the parsed fields must come back intact.
        const tvarea::AreaCheck check = Verify(Signed(c.keyFile, SampleStatement()), out);
        ASSERT_TRUE(check) << check.reason;
        EXPECT_EQ(out.release, kRelease);
        EXPECT_EQ(out.expires, kExpires);
        ASSERT_EQ(out.objects.size(), 3u);
        EXPECT_EQ(out.objects[2].name, "tvrtoday.vdb");
        EXPECT_EQ(out.objects[2].size, 1048576u);
        EXPECT_EQ(out.objects[2].sha256[31], 0x33);
        // Find ignores case, so "TVRTODAY.VDB" finds "tvrtoday.vdb", but it matches whole names
        // only, so the ".lzma" name is absent.
        ASSERT_NE(out.Find("TVRTODAY.VDB"), nullptr);
        EXPECT_EQ(out.Find("TVRTODAY.VDB")->size, 1048576u);
        EXPECT_EQ(out.Find("tvrtoday.vdb.lzma"), nullptr);
    }
}

// One line of an otherwise good body replaced (or lines added), then signed whole with the
// current key: the format itself must refuse it.
struct MalformedCase {
    const char* what;
    int line;                 // 1-based line of the body to replace; 0: append before signing
    std::string replacement;  // the new line(s), LF included
    int reasonLine;           // the line the reason must name
    const char* reasonPart;   // and a part of its text
};

std::string Hex64(char digit)
{
    // 64 copies of one digit, the length of a SHA-256 hash in hex.
    return std::string(64, digit);
}

const MalformedCase kMalformed[] = {
    {"header of another version", 1, "tavro-area 2\n", 1, "tavro-area 1"},
    {"release zero", 2, "release 0\n", 2, "release"},
    {"release with a leading zero", 2, "release 020261214213000\n", 2, "leading zeros"},
    {"release of 19 digits", 2, "release 1234567890123456789\n", 2, "release"},
    {"release not decimal", 2, "release 12a\n", 2, "release"},
    {"release with two spaces", 2, "release  12\n", 2, "release"},
    {"expiry month 13", 3, "expires 20261301000000\n", 3, "expires"},
    {"expiry on 30 February", 3, "expires 20260230000000\n", 3, "expires"},
    {"expiry of 13 digits", 3, "expires 2026121400000\n", 3, "expires"},
    {"expiry hour 24", 3, "expires 20261214240000\n", 3, "expires"},
    {"key id in upper case", 4, "key 0123456789ABCDEF\n", 4, "key"},
    {"key id of 15 digits", 4, "key 0123456789abcde\n", 4, "key"},
    {"object size with a leading zero", 5, "object 01200 " + Hex64('1') + " tavro32.lst\n", 5,
     "size"},
    {"object size over the limit", 7, "object 4294967297 " + Hex64('3') + " tvrtoday.vdb\n", 7,
     "size"},
    {"object hash of 63 digits", 7, "object 5 " + std::string(63, 'a') + " tvrtoday.vdb\n", 7,
     "SHA-256"},
    {"object hash in upper case", 7, "object 5 " + Hex64('A') + " tvrtoday.vdb\n", 7, "SHA-256"},
    {"object without a name", 7, "object 5 " + Hex64('a') + "\n", 7, "object"},
    {"object name with a space", 7, "object 5 " + Hex64('a') + " tvr today.vdb\n", 7, "space"},
    {"object name with ..", 7, "object 5 " + Hex64('a') + " ..evil.dll\n", 7, "\"..\""},
    {"object name with a backslash", 7, "object 5 " + Hex64('a') + " sub\\evil.dll\n", 7, "'\\'"},
    {"object name with a slash", 7, "object 5 " + Hex64('a') + " sub/evil.dll\n", 7, "'/'"},
    {"object name with a colon", 7, "object 5 " + Hex64('a') + " c:evil.dll\n", 7, "':'"},
    {"object name with a percent sign", 7, "object 5 " + Hex64('a') + " %WINDIR%.dll\n", 7, "'%'"},
    {"object name over the limit", 7, "object 5 " + Hex64('a') + " " + std::string(201, 'n') + "\n",
     7, "name of"},
    {"object name with a control character", 7, "object 5 " + Hex64('a') + " a\tb\n", 7,
     "printable"},
    {"duplicate names differing in case", 7, "object 5 " + Hex64('a') + " TAVRO32.LST\n", 7,
     "named twice"},
    {"an unknown line", 7, "comment hello\n", 7, "object"},
    {"an empty line", 7, "\n", 7, "object"},
    {"a CR LF line end", 7, "object 5 " + Hex64('a') + " tvrtoday.vdb\r\n", 7, "CR"},
    {"the update list not named", 5, "object 1200 " + Hex64('1') + " other.lst\n", 8,
     "tavro32.lst"},
};

class AreaMalformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(AreaMalformed, IsRefusedNamingItsLine)
{
    const MalformedCase& c = GetParam();
    tvarea::AreaStatement statement = SampleStatement();
    statement.keyId = CurrentKeyId();
    const std::string good = tvarea::StatementBody(statement);
    std::vector<std::string> lines;
    // Splits the body into lines that keep their LF; this relies on the body ending in LF.
    for (size_t at = 0; at < good.size();) {
        const size_t end = good.find('\n', at);
        lines.push_back(good.substr(at, end + 1 - at));
        at = end + 1;
    }
    ASSERT_EQ(lines.size(), 7u);
    lines[size_t(c.line - 1)] = c.replacement;
    std::string body;
    for (const std::string& line : lines) body += line;

    tvarea::AreaStatement out;
    // A value left in the output must be cleared by the refusal.
    out.release = 99;  // must be emptied
    const tvarea::AreaCheck check = Verify(SignedBody(kCurrentKey, body), out);
    EXPECT_EQ(check.refusal, tvarea::AreaRefusal::kMalformed) << check.reason;
    // The reason must contain "line N:" for the expected N.
    EXPECT_NE(check.reason.find("line " + std::to_string(c.reasonLine) + ":"), std::string::npos)
        << check.reason;
    EXPECT_NE(check.reason.find(c.reasonPart), std::string::npos) << check.reason;
    EXPECT_EQ(out.release, 0u);
    EXPECT_TRUE(out.objects.empty());
}

INSTANTIATE_TEST_SUITE_P(Lines, AreaMalformed, ::testing::ValuesIn(kMalformed),
                         tvtest::NameOfRow());

TEST(AreaStatement, DamageAroundTheSignatureIsRefused)
{
    const std::string good = Signed(kCurrentKey, SampleStatement());
    tvarea::AreaStatement out;
    ASSERT_TRUE(Verify(good, out));
    const size_t signatureAt = good.find("signature ");
    std::string changedObject = good;
    // Changes one size digit, "object 1048576" (14 characters) to "object 1048577", so the
    // signature no longer matches.
    changedObject.replace(changedObject.find("object 1048576"), 14, "object 1048577");
    std::string crlf;
    // Turns every LF into CR LF; the first line is where the refusal is expected.
    for (char ch : good) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    struct Case {
        const char* what;
        std::string text;
        tvarea::AreaRefusal refusal;
        const char* reasonPart;
    };
    // "One byte short" cuts two hex digits plus the LF (3 characters) and adds the LF back. The
    // upper-case case keeps the 10 characters of "signature " and writes 768 hex digits, the size
    // of a 3072-bit signature.
    const Case cases[] = {
        {"a byte after the signature line", good + "x", tvarea::AreaRefusal::kMalformed,
         "text after the signature line"},
        {"a line after the signature line", good + "object 1 " + Hex64('a') + " x\n",
         tvarea::AreaRefusal::kMalformed, "text after the signature line"},
        {"no LF after the signature", good.substr(0, good.size() - 1),
         tvarea::AreaRefusal::kMalformed, "no LF"},
        {"CR LF line ends", crlf, tvarea::AreaRefusal::kMalformed, "line 1: CR"},
        {"a signature one byte short", good.substr(0, good.size() - 3) + "\n",
         tvarea::AreaRefusal::kBadSignature, "lower-case hex digits"},
        {"a signature in upper case",
         good.substr(0, signatureAt + 10) + std::string(768, 'A') + "\n",
         tvarea::AreaRefusal::kBadSignature, "lower-case hex digits"},
        {"a changed object line", changedObject, tvarea::AreaRefusal::kBadSignature,
         "does not verify with the current area key"},
        {"no signature line", good.substr(0, signatureAt), tvarea::AreaRefusal::kMalformed,
         "missing"},
        {"empty", "", tvarea::AreaRefusal::kMalformed, "line 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const tvarea::AreaCheck check = Verify(c.text, out);
        EXPECT_EQ(check.refusal, c.refusal) << check.reason;
        EXPECT_NE(check.reason.find(c.reasonPart), std::string::npos) << check.reason;
        // out was filled by the good verify above, so each refusal must also clear it.
        EXPECT_TRUE(out.objects.empty());
    }
}

TEST(AreaStatement, UnknownKeyIdIsRefused)
{
    tvarea::AreaStatement statement = SampleStatement();
    // A well-formed id that names no built-in key; the body is still signed with the current key.
    statement.keyId = "0123456789abcdef";
    tvarea::AreaStatement out;
    const tvarea::AreaCheck check =
        Verify(SignedBody(kCurrentKey, tvarea::StatementBody(statement)), out);
    EXPECT_EQ(check.refusal, tvarea::AreaRefusal::kUnknownKey) << check.reason;
    EXPECT_NE(check.reason.find("0123456789abcdef"), std::string::npos);
}

// The public parts of a PEM private key.
struct PublicParts {
    // Big-endian bytes, as BN_bn2bin writes them.
    std::vector<uint8_t> modulus, exponent;
};

// Any failure to open or read the key leaves both vectors empty; BN_free and EVP_PKEY_free accept
// null.
PublicParts ReadPublicParts(const std::string& keyFile)
{
    PublicParts parts;
    FILE* f = std::fopen(keyFile.c_str(), "r");
    EVP_PKEY* key = f ? PEM_read_PrivateKey(f, nullptr, nullptr, nullptr) : nullptr;
    if (f) std::fclose(f);
    BIGNUM *n = nullptr, *e = nullptr;
    if (key && EVP_PKEY_get_bn_param(key, "n", &n) == 1 &&
        EVP_PKEY_get_bn_param(key, "e", &e) == 1) {
        parts.modulus.resize(size_t(BN_num_bytes(n)));
        parts.exponent.resize(size_t(BN_num_bytes(e)));
        BN_bn2bin(n, parts.modulus.data());
        BN_bn2bin(e, parts.exponent.data());
    }
    BN_free(n);
    BN_free(e);
    EVP_PKEY_free(key);
    return parts;
}

TEST(AreaStatement, TrustedKeyUnder3072BitsIsRefusedEvenWithAValidSignature)
{
    const PublicParts weak = ReadPublicParts(kWeakKey);
    // 256 bytes are 2048 bits.
    ASSERT_EQ(weak.modulus.size(), 256u);
    // A key set whose "current" entry is the weak key and whose "next" entry is empty.
    const tvarea::AreaKeys keys = {
        {{"current",
          {weak.modulus.data(), weak.modulus.size(), weak.exponent.data(), weak.exponent.size()}},
         {"next", {nullptr, 0, nullptr, 0}}}};
    tvarea::AreaStatement out;
    const tvarea::AreaCheck check =
        tvarea::VerifyAreaStatement(Signed(kWeakKey, SampleStatement()), keys, out);
    EXPECT_EQ(check.refusal, tvarea::AreaRefusal::kUnknownKey) << check.reason;
    EXPECT_NE(check.reason.find("2048 bits"), std::string::npos) << check.reason;
    // The same statement is not signed by a built-in key either.
    EXPECT_EQ(Verify(Signed(kWeakKey, SampleStatement()), out).refusal,
              tvarea::AreaRefusal::kUnknownKey);
}

TEST(AreaStatement, SizesOverTheLimitsAreRefusedBeforeTheSignature)
{
    tvarea::AreaStatement out;
    // One byte over kMaxStatementBytes, refused as too large before anything is parsed.
    const std::string huge(tvarea::kMaxStatementBytes + 1, 'x');
    EXPECT_EQ(Verify(huge, out).refusal, tvarea::AreaRefusal::kTooLarge);

    tvarea::AreaStatement many = SampleStatement();
    many.keyId = CurrentKeyId();
    // Starting from the 3 sample objects, adds kMaxObjects - 2 more, for kMaxObjects + 1 in total.
    for (size_t i = many.objects.size(); i <= tvarea::kMaxObjects; ++i)
        many.objects.push_back(Object("f" + std::to_string(i), 1, 0x44));
    const std::string body = tvarea::StatementBody(many);
    ASSERT_LE(body.size(), tvarea::kMaxStatementBytes);
    // The signature is not valid, so this refusal must come from the object count before any
    // signature check.
    const tvarea::AreaCheck check = Verify(body + "signature 00\n", out);
    EXPECT_EQ(check.refusal, tvarea::AreaRefusal::kMalformed);
    EXPECT_NE(check.reason.find("more than 60000 objects"), std::string::npos) << check.reason;
}

TEST(AreaStatement, FreshnessRules)
{
    tvarea::AreaStatement statement = SampleStatement();
    struct Case {
        const char* what;
        int64_t now;
        uint64_t lastInstalled;
        tvarea::AreaRefusal refusal;
    };
    // The expiry second itself is still accepted, the same release may be installed again, and
    // only an older release is refused as rolled back.
    const Case cases[] = {
        {"fresh, nothing installed yet", kExpires - 86400, 0, tvarea::AreaRefusal::kNone},
        {"at its expiry second", kExpires, kRelease, tvarea::AreaRefusal::kNone},
        {"one second past its expiry", kExpires + 1, 0, tvarea::AreaRefusal::kExpired},
        {"the installed release again", kExpires - 1, kRelease, tvarea::AreaRefusal::kNone},
        {"newer than the installed release", kExpires - 1, kRelease - 1,
         tvarea::AreaRefusal::kNone},
        {"older than the installed release", kExpires - 1, kRelease + 1,
         tvarea::AreaRefusal::kRolledBack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const tvarea::AreaCheck check =
            tvarea::CheckAreaFreshness(statement, c.now, c.lastInstalled);
        EXPECT_EQ(check.refusal, c.refusal) << check.reason;
        // The reason is empty exactly when the statement is accepted.
        EXPECT_EQ(check.reason.empty(), c.refusal == tvarea::AreaRefusal::kNone);
    }
}

TEST(AreaStatement, UtcStampsRoundTrip)
{
    struct Case {
        int64_t seconds;
        const char* stamp;
    };
    // Runs from the epoch up to 253402300799, the last second a 14-digit stamp can hold; both ends
    // of that range are checked just outside it below.
    const Case cases[] = {
        {0, "19700101000000"},
        {951782400, "20000229000000"},
        {1781465400, "20260614193000"},
        {4102444799, "20991231235959"},
        {253402300799, "99991231235959"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stamp);
        EXPECT_EQ(tvarea::UtcStamp(c.seconds), c.stamp);
        int64_t back = -1;
        ASSERT_TRUE(tvarea::ParseUtcStamp(c.stamp, back));
        EXPECT_EQ(back, c.seconds);
    }
    EXPECT_EQ(tvarea::UtcStamp(-1), "");
    EXPECT_EQ(tvarea::UtcStamp(253402300800), "");
}

TEST(AreaStatement, BadUtcStampsAreRefused)
{
    // Refused inputs: a date before 1970, 29 February in 2023 and 2100, month 13, day 0, hour 24,
    // minute 60, second 60, too few or too many digits, a letter, a sign, a space, and year 0.
    for (const char* bad :
         {"", "19691231235959", "20230229000000", "21000229000000", "20261301000000",
          "20261200000000", "20261214240000", "20261214236000", "20261214235960", "2026121423595",
          "202612142359590", "2026121423595a", "-2026121423595", "+2026121423595", "2026 214235959",
          "00000101000000"}) {
        SCOPED_TRACE(bad);
        int64_t seconds = 7;
        EXPECT_FALSE(tvarea::ParseUtcStamp(bad, seconds));
    }
    int64_t leap = 0;
    // 2000 is divisible by 400, so it is a leap year.
    EXPECT_TRUE(tvarea::ParseUtcStamp("20000229120000", leap));
}

// The id is the first 8 bytes of the modulus's SHA-256 as 16 lower-case hex digits; three leading
// zero bytes must not change it, and built-in key 0 must match the current key file.
TEST(AreaStatement, KeyIdIsTheStartOfTheModulusSha256WithoutLeadingZeros)
{
    const PublicParts current = ReadPublicParts(kCurrentKey);
    // 384 bytes are 3072 bits.
    ASSERT_EQ(current.modulus.size(), 384u);
    uint8_t digest[32];
    SHA256(current.modulus.data(), current.modulus.size(), digest);
    char expected[17];
    // Each call writes two hex digits and a NUL, which the next call overwrites.
    for (int i = 0; i < 8; ++i) std::snprintf(expected + 2 * i, 3, "%02x", digest[i]);
    std::vector<uint8_t> padded(3, 0);
    padded.insert(padded.end(), current.modulus.begin(), current.modulus.end());
    const tavro::RsaPublicKey plain{current.modulus.data(), current.modulus.size(), nullptr, 0};
    const tavro::RsaPublicKey withZeros{padded.data(), padded.size(), nullptr, 0};
    EXPECT_EQ(tvarea::KeyIdOf(plain), expected);
    EXPECT_EQ(tvarea::KeyIdOf(withZeros), expected);
    EXPECT_EQ(tvarea::KeyIdOf(tvarea::BuiltInAreaKeys().keys[0].key), expected);
}

}  // namespace
