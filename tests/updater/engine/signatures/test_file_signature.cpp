// Code signatures of programs: programs signed by osslsigncode with the development chain
// verify (both PE kinds, both pinned authorities); an unpinned authority, a certificate that
// carries a pinned authority's name but not its signature, another subject, a wrong or
// missing messageDigest attribute, a changed byte outside the checksum, and malformed
// headers or tables fail, and so do bytes hidden in the certificate table or after it; a
// changed checksum and a foreign first certificate-table entry do not matter.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "FileSignature.h"
#include "PeImages.h"
#include "SignatureTestData.h"

namespace {

using sigtest::ReadData;

uint32_t Le32(const std::string& d, size_t at)
{
    return uint32_t(uint8_t(d[at])) | uint32_t(uint8_t(d[at + 1])) << 8 |
           uint32_t(uint8_t(d[at + 2])) << 16 | uint32_t(uint8_t(d[at + 3])) << 24;
}

void SetLe32(std::string& d, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) d[at + i] = char(v >> (8 * i));
}

bool Verify(const std::string& image)
{
    return tavro::VerifyImageSignature(
        tavro::BuiltInFileAnchors(), reinterpret_cast<const uint8_t*>(image.data()), image.size());
}

tavro::ImageSignatureLayout Layout(const std::string& image)
{
    tavro::ImageSignatureLayout layout{};
    EXPECT_TRUE(tavro::FindCertificateTable(reinterpret_cast<const uint8_t*>(image.data()),
                                            image.size(), layout));
    return layout;
}

// The last one: the signer's attributes signed again by the test tool, unchanged (the proof
// that the tool's copies with a changed attribute fail for the attribute alone).
const char* const kSignedProgramCases[] = {"signed64.pe", "signed32.pe", "signer2.pe",
                                           "digest-keep.pe"};

TEST(SignedProgram, VerifiesFromFileAndMemory)
{
    for (const char* name : kSignedProgramCases) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(tavro::VerifyFileSignature(sigtest::WideDataPath(name).c_str()));
        EXPECT_TRUE(Verify(ReadData(name)));
    }
}

// PE32+ and PE32, and the same subject issued by the second pinned authority.

struct Refused {
    const char* file;
    const char* reason;
};

const Refused kRefusedProgramCases[] = {
    Refused{"rogue.pe", "unknown issuer name"},
    Refused{"forged-issuer.pe", "invalid certificate signature"},
    Refused{"digest-wrong.pe", "invalid message digest hash value"},
    Refused{"digest-missing.pe", "message digest not found"},
    Refused{"other.pe", "unknown subject name"},
    Refused{"sample64.pe", "security directory not present"},
    Refused{"no-such-file.pe", "can't open file"},
    Refused{"announce.flg", "can't get image nt headers"}};

TEST(RefusedProgram, FailsWithItsReason)
{
    for (const Refused& refused : kRefusedProgramCases) {
        SCOPED_TRACE(refused.file);
        sigtest::TraceRecorder trace;
        EXPECT_FALSE(tavro::VerifyFileSignature(sigtest::WideDataPath(refused.file).c_str()));
        EXPECT_TRUE(trace.Saw(refused.reason)) << refused.file;
    }
}

TEST(FileSignature, EmptyPathFails)
{
    sigtest::TraceRecorder trace;
    EXPECT_FALSE(tavro::VerifyFileSignature(L""));
    EXPECT_TRUE(trace.Saw("file name size is zero"));
}

TEST(FileSignature, ChangedChecksumStillVerifies)
{
    for (const char* name : {"signed64.pe", "signed32.pe"}) {
        std::string image = ReadData(name);
        size_t checksum = Layout(image).checksumOffset;
        SetLe32(image, checksum, Le32(image, checksum) ^ 0x5A5A1234u);
        EXPECT_TRUE(Verify(image)) << name;
    }
}

TEST(FileSignature, ChangedByteOutsideChecksumAndTableFails)
{
    const std::string image = ReadData("signed64.pe");
    const tavro::ImageSignatureLayout layout = Layout(image);
    size_t tested = 0;
    for (size_t at = 0; at < layout.tableOffset; at += (at < 1024 ? 1 : 61)) {
        if (at >= layout.checksumOffset && at < layout.checksumOffset + 4) continue;
        std::string changed = image;
        changed[at] = char(changed[at] ^ 0x10);
        EXPECT_FALSE(Verify(changed)) << "byte " << at;
        ++tested;
    }
    EXPECT_GT(tested, 1000u);
}

TEST(FileSignature, ChangedSignatureBytesFail)
{
    const std::string image = ReadData("signed64.pe");
    const tavro::ImageSignatureLayout layout = Layout(image);
    // The header of the entry, the start of the PKCS #7 data, and the last bytes of the
    // signer's encrypted digest (which osslsigncode puts near the end).
    const size_t end = layout.tableOffset + Le32(image, layout.tableOffset);
    for (size_t at : {layout.tableOffset + 4, layout.tableOffset + 6, layout.tableOffset + 8,
                      layout.tableOffset + 20, end - 1, end - 40}) {
        std::string changed = image;
        changed[at] = char(changed[at] ^ 0x01);
        EXPECT_FALSE(Verify(changed)) << "table byte " << at - layout.tableOffset;
    }
}

TEST(FileSignature, SecondTableEntryByPinnedSignerVerifies)
{
    const std::string ours = ReadData("signed64.pe"), theirs = ReadData("other.pe");
    const tavro::ImageSignatureLayout a = Layout(ours), b = Layout(theirs);
    ASSERT_EQ(a.tableOffset, b.tableOffset);  // same program, same place
    const std::string ourEntry = ours.substr(a.tableOffset, a.tableSize);
    const std::string theirEntry = theirs.substr(b.tableOffset, b.tableSize);
    ASSERT_EQ(theirEntry.size() % 8, 0u);

    std::string both = ours.substr(0, a.tableOffset) + theirEntry + ourEntry;
    SetLe32(both, a.securityEntryOffset + 4, uint32_t(theirEntry.size() + ourEntry.size()));
    EXPECT_TRUE(Verify(both));

    std::string foreignOnly = ours.substr(0, a.tableOffset) + theirEntry + theirEntry;
    SetLe32(foreignOnly, a.securityEntryOffset + 4, uint32_t(2 * theirEntry.size()));
    EXPECT_FALSE(Verify(foreignOnly));

    // An entry whose length runs past the table ends the search before ours is reached.
    std::string broken = both;
    SetLe32(broken, a.tableOffset, uint32_t(theirEntry.size() + ourEntry.size() + 8));
    sigtest::TraceRecorder trace;
    EXPECT_FALSE(Verify(broken));
    EXPECT_TRUE(trace.Saw("invalid certificate size"));
}

struct HeaderDamage {
    const char* name;
    void (*apply)(std::string& image, const tavro::ImageSignatureLayout& layout);
    const char* reason;
};

const HeaderDamage kDamagedProgramCases[] = {
    HeaderDamage{"noMZ", [](std::string& d, const tavro::ImageSignatureLayout&) { d[0] = 'X'; },
                 "can't get image nt headers"},
    HeaderDamage{"peOffsetPastEnd",
                 [](std::string& d, const tavro::ImageSignatureLayout&) {
                     SetLe32(d, 60, uint32_t(d.size() - 10));
                 },
                 "can't get image nt headers"},
    HeaderDamage{
        "badMagic",
        [](std::string& d, const tavro::ImageSignatureLayout&) { d[Le32(d, 60) + 24] = 0x0C; },
        "invalid optional header magic"},
    HeaderDamage{"fourDirectories",
                 [](std::string& d, const tavro::ImageSignatureLayout& l) {
                     SetLe32(d, l.securityEntryOffset - 36, 4);
                 },
                 "security directory not present"},
    HeaderDamage{"tablePastEnd",
                 [](std::string& d, const tavro::ImageSignatureLayout& l) {
                     SetLe32(d, l.securityEntryOffset + 4, uint32_t(l.tableSize + 8));
                 },
                 "invalid security directory size"},
    HeaderDamage{"tableOffsetHuge",
                 [](std::string& d, const tavro::ImageSignatureLayout& l) {
                     SetLe32(d, l.securityEntryOffset, 0xFFFFFFF0u);
                 },
                 "invalid security directory size"},
    HeaderDamage{
        "truncatedFile",
        [](std::string& d, const tavro::ImageSignatureLayout& l) { d.resize(l.tableOffset + 100); },
        "invalid security directory size"},
    HeaderDamage{
        "entryLengthZero",
        [](std::string& d, const tavro::ImageSignatureLayout& l) { SetLe32(d, l.tableOffset, 0); },
        "invalid certificate size"},
    HeaderDamage{
        "entryLengthShort",
        [](std::string& d, const tavro::ImageSignatureLayout& l) { SetLe32(d, l.tableOffset, 5); },
        "invalid certificate size"},
    HeaderDamage{"tableTooSmall",
                 [](std::string& d, const tavro::ImageSignatureLayout& l) {
                     SetLe32(d, l.securityEntryOffset + 4, 11);
                 },
                 "invalid certificate size"},
    HeaderDamage{
        "wrongRevision",
        [](std::string& d, const tavro::ImageSignatureLayout& l) { d[l.tableOffset + 5] = 0x01; },
        "invalid certificate revision or type"},
    HeaderDamage{"derLengthFiveBytes",
                 [](std::string& d, const tavro::ImageSignatureLayout& l) {
                     d[l.tableOffset + 9] = char(0x85);
                 },
                 "too large size"}};

TEST(DamagedProgram, FailsWithoutReadingOutside)
{
    for (const HeaderDamage& damage : kDamagedProgramCases) {
        SCOPED_TRACE(damage.name);
        std::string image = ReadData("signed64.pe");
        const tavro::ImageSignatureLayout layout = Layout(image);
        damage.apply(image, layout);
        // Copied to a buffer of its exact size, so that the sanitizers see any read beyond it.
        std::vector<uint8_t> exact(image.begin(), image.end());
        sigtest::TraceRecorder trace;
        EXPECT_FALSE(
            tavro::VerifyImageSignature(tavro::BuiltInFileAnchors(), exact.data(), exact.size()));
        EXPECT_TRUE(trace.Saw(damage.reason)) << damage.name;
    }
}

TEST(FileSignature, ImageHashLeavesOutChecksumEntryAndTable)
{
    std::string image = ReadData("signed64.pe");
    const tavro::ImageSignatureLayout layout = Layout(image);
    uint8_t before[20], after[20];
    const auto* data = reinterpret_cast<const uint8_t*>(image.data());
    tavro::ComputeImageHash(data, image.size(), layout, before);
    SetLe32(image, layout.checksumOffset, 0x12345678u);
    SetLe32(image, layout.securityEntryOffset, 0xDEADBEEFu);
    image[layout.tableOffset + layout.tableSize / 2] ^= 0x7F;
    tavro::ComputeImageHash(data, image.size(), layout, after);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(before), 20),
              std::string(reinterpret_cast<char*>(after), 20));
    image[layout.checksumOffset + 4] ^= 1;
    tavro::ComputeImageHash(data, image.size(), layout, after);
    EXPECT_NE(std::string(reinterpret_cast<char*>(before), 20),
              std::string(reinterpret_cast<char*>(after), 20));
}

}  // namespace

// Bytes hidden where the image hash does not look: inside a certificate entry beyond its DER
// data and alignment (a payload a loader could read), or after the table.
TEST(PaddedProgram, BytesInsideOrAfterTheCertificateTableFail)
{
    struct Case {
        const char* program;
        size_t extra;
        char fill;
        const char* reason;
    } cases[] = {
        {"signed64.pe", 8, 0, "invalid certificate padding"},
        {"signed64.pe", 4096, 'P', "invalid certificate padding"},
        {"signed32.pe", 64, 0, "invalid certificate padding"},
        // Not a whole alignment step: the entry's rounded length runs past the table.
        {"signed64.pe", 3, 'P', "invalid certificate size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " +" + std::to_string(c.extra));
        const std::string padded =
            tvtest::PadLastCertificateEntry(ReadData(c.program), c.extra, c.fill);
        ASSERT_FALSE(padded.empty());
        sigtest::TraceRecorder trace;
        EXPECT_FALSE(Verify(padded));
        EXPECT_TRUE(trace.Saw(c.reason));
    }

    // The table followed by other bytes (the directory size unchanged).
    const std::string image = ReadData("signed64.pe");
    sigtest::TraceRecorder trace;
    EXPECT_FALSE(Verify(image + std::string(16, '\0')));
    EXPECT_TRUE(trace.Saw("certificate table is not at the end of the file"));
    // Unpadded, the same program verifies.
    EXPECT_TRUE(Verify(image));
}
