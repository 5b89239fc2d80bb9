// The engine's scanning core natively under the sanitizers: deflate decoding against zlib,
// the MIME decoders and splitting, ZIP listing and extraction, base files, and the
// container walk over every truncation of a nested sample (no input may crash it).
#include "Bases.h"
#include "Inflate.h"
#include "Mime.h"
#include "SampleMail.h"
#include "Scanner.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "Zip.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>

// Nonzero while a test wants the core to see a stop request; each test that sets it puts it back
// to 0 so that later scans run to the end.
extern std::atomic<int> g_engineCoreStop;
// Collects the marks the core reports to the host as "kind:name;" text, one after another.
// ScannerMarks clears it before each case because it only grows.
extern std::string g_engineCoreReports;

namespace {

// A view of the string's own storage, not a copy: it is valid only while the string lives
// unchanged.
const unsigned char* Bytes(const std::string& s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

// The same seed always gives the same bytes, so a failing case can be repeated. Each byte is the
// low 8 bits of one mt19937 draw, so every value 0-255 can occur.
std::string RandomBytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = char(rng());
    return s;
}

// Compressible text for the deflate and ZIP cases. The fixed seed makes every call produce the
// same word sequence. Words are appended until the length reaches n, then the string is cut to
// exactly n bytes, possibly in the middle of a word.
std::string Text(size_t n)
{
    static const char* words[] = {"mail ",  "scan ",       "engine ", "base ",
                                  "tavro ", "archive\r\n", "item "};
    std::mt19937 rng(7);
    std::string s;
    while (s.size() < n) s += words[rng() % 7];
    s.resize(n);
    return s;
}

// --- Deflate ----------------------------------------------------------------------------

struct DeflateCase {
    const char* what;
    std::string data;
    // zlib compression level; 0 makes zlib emit stored blocks only, which exercises the decoder's
    // copy path.
    int level;
    // zlib strategy number as zlib defines it: 0 default, 2 Huffman only, 3 run length, 4 fixed
    // codes.
    int strategy;
};

// Lets gtest print a case by its description instead of dumping a 300000-byte string in failure
// messages.
void PrintTo(const DeflateCase& c, std::ostream* os)
{
    *os << c.what;
}

class InflateAgainstZlib : public ::testing::TestWithParam<DeflateCase> {};

TEST_P(InflateAgainstZlib, DecodesWhatZlibEncoded)
{
    const DeflateCase& c = GetParam();
    const std::string packed = samples::Deflate(c.data, c.level, c.strategy);
    // The output buffer is exactly the original size, so any byte written past it would show up as
    // a sanitizer error rather than pass unnoticed.
    std::string out(c.data.size(), '\0');
    size_t produced = 0;
    EXPECT_EQ(Inflate(Bytes(packed), packed.size(), reinterpret_cast<unsigned char*>(&out[0]),
                      out.size(), &produced),
              INFLATE_OK);
    EXPECT_EQ(produced, c.data.size());
    EXPECT_TRUE(out == c.data);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, InflateAgainstZlib,
    ::testing::Values(DeflateCase{"stored random", RandomBytes(200000, 1), 0, 0},
                      DeflateCase{"dynamic text", Text(300000), 9, 0},
                      DeflateCase{"fixed codes", Text(5000), 6, 4 /* Z_FIXED */},
                      DeflateCase{"huffman only", RandomBytes(3000, 2) + Text(3000), 6, 2},
                      DeflateCase{"run length", std::string(100000, 'r') + "tail", 6, 3},
                      DeflateCase{"incompressible", RandomBytes(70000, 3), 9, 0},
                      DeflateCase{"one byte", "x", 6, 0}),
    [](const ::testing::TestParamInfo<DeflateCase>& info) {
        // Builds a legal test name from the description: each non-alphanumeric character becomes
        // '_', so "stored random" becomes "stored_random".
        std::string n;
        for (const char* p = info.param.what; *p; ++p)
            n += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return n;
    });

TEST(Inflate, ReportsTruncationOverflowBadDataAndStop)
{
    const std::string data = Text(100000);
    const std::string packed = samples::Deflate(data);
    std::string out(data.size(), '\0');
    unsigned char* o = reinterpret_cast<unsigned char*>(&out[0]);
    size_t produced = 0;
    // Half of the input ends mid-stream, which must be reported as truncation, not as bad data.
    EXPECT_EQ(Inflate(Bytes(packed), packed.size() / 2, o, out.size(), &produced),
              INFLATE_TRUNCATED);
    // With one byte too little room, the decoder must stop with an overflow and must never claim
    // to have produced more than the room it was given.
    EXPECT_EQ(Inflate(Bytes(packed), packed.size(), o, out.size() - 1, &produced),
              INFLATE_OVERFLOW);
    EXPECT_LE(produced, out.size() - 1);
    // 0x07 is binary 111: the lowest bit sets "final" and the next two bits give block type 3,
    // which deflate reserves.
    const std::string badType = "\x07" + packed.substr(1);  // final block of type 3
    EXPECT_EQ(Inflate(Bytes(badType), badType.size(), o, out.size(), &produced), INFLATE_BAD_DATA);
    // A stop callback that always answers 1 must end decoding with INFLATE_STOPPED, even though
    // the input and the room are both complete.
    EXPECT_EQ(Inflate(
                  Bytes(packed), packed.size(), o, out.size(), &produced, [](void*) { return 1; },
                  nullptr),
              INFLATE_STOPPED);
}

TEST(Inflate, SurvivesRandomAndMutatedStreams)
{
    const std::string packed = samples::Deflate(Text(20000));
    std::mt19937 rng(11);
    std::string out(40000, '\0');
    size_t produced = 0;
    int accepted = 0;
    for (int i = 0; i < 3000; ++i) {
        // Odd rounds feed 1 to 600 random bytes seeded by the round number; even rounds flip three
        // single bits of a valid stream.
        std::string input = i % 2 ? RandomBytes(1 + rng() % 600, uint32_t(i)) : packed;
        if (i % 2 == 0)
            for (int k = 0; k < 3; ++k) input[rng() % input.size()] ^= char(1 << (rng() % 8));
        const InflateStatus status =
            Inflate(Bytes(input), input.size(), reinterpret_cast<unsigned char*>(&out[0]),
                    out.size(), &produced);
        // Whatever the input, the reported output never exceeds the buffer.
        EXPECT_LE(produced, out.size());
        if (status == INFLATE_OK) ++accepted;
    }
    // At least one damaged input must be rejected, so a decoder that accepted everything would
    // fail.
    EXPECT_LT(accepted, 3000);
}

// --- MIME -------------------------------------------------------------------------------

TEST(MimeDecoders, DecodeBase64AndQuotedPrintable)
{
    struct Case {
        std::string encoded;
        std::string decoded;
        bool base64;
    };
    // Base64 must skip whitespace, ignore what follows the padding and accept a missing pad.
    // Quoted-printable must accept lowercase hex, drop soft line breaks with trailing blanks, keep
    // an invalid escape as written and drop a lone trailing '='.
    const Case cases[] = {
        {samples::Base64("any carnal pleasure."), "any carnal pleasure.", true},
        {"YW55\r\n IGNh\tcm5hbA==\r\nignored", "any carnal", true},
        {"Zm9vYg", "foob", true},  // no padding
        {"", "", true},
        {"caf=C3=A9 =3D ok", "caf\xC3\xA9 = ok", false},
        {"soft=\r\nbreak and=  \r\nblanks", "softbreak andblanks", false},
        {"bad =ZZ escape and trailing =", "bad =ZZ escape and trailing ", false},
        {"lower =c3=a9", "lower \xC3\xA9", false},
    };
    for (const Case& c : cases) {
        // Two passes: with a null output the decoder only returns the decoded size, then the same
        // call fills a buffer of exactly that size.
        const uint32_t size =
            c.base64 ? DecodeBase64(Bytes(c.encoded), uint32_t(c.encoded.size()), nullptr)
                     : DecodeQuotedPrintable(Bytes(c.encoded), uint32_t(c.encoded.size()), nullptr);
        std::string out(size, '\0');
        if (c.base64)
            DecodeBase64(Bytes(c.encoded), uint32_t(c.encoded.size()),
                         reinterpret_cast<unsigned char*>(&out[0]));
        else
            DecodeQuotedPrintable(Bytes(c.encoded), uint32_t(c.encoded.size()),
                                  reinterpret_cast<unsigned char*>(&out[0]));
        EXPECT_EQ(out, c.decoded) << c.encoded;
    }
}

TEST(Mime, DetectsMessagesOnly)
{
    // A message needs a block of header lines closed by an empty line. An mbox "From " line may
    // come first, but a continuation line may not, and an empty header block is rejected.
    const struct {
        std::string data;
        bool message;
    } cases[] = {
        {samples::PlainMessage("s", "b"), true},
        {"From someone@example.test Mon Dec  1 00:00:00 2026\nSubject: x\n\nbody", true},
        {"Subject: folded\n\tcontinued\n\nbody", true},
        {samples::TestFile(), false},
        {samples::Zip({{"a", "b"}}), false},
        {"Subject: no empty line ends this", false},
        {" leading continuation: x\n\nbody", false},
        {"not a header line\n\nbody", false},
        {"\r\nbody only", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MimeDetect(Bytes(c.data), uint32_t(c.data.size())), c.message) << c.data;
}

TEST(Mime, SplitsMultipartIntoNamedItems)
{
    // The second attachment's name carries backslash-escaped quotes in its header, which must come
    // back unescaped.
    const std::string m =
        samples::MessageWithAttachments("text", {{"a.bin", "AAA"}, {"b \\\"q\\\".txt", "BBB"}});
    MimeMessage message;
    ASSERT_TRUE(MimeOpen(Bytes(m), uint32_t(m.size()), &message));
    // The text body counts as the first item, ahead of the two attachments.
    ASSERT_EQ(message.count, 3u);
    char name[kItemNameSize];
    MimeItemName(Bytes(m), message, 0, name, sizeof name);
    // The body part has no file name and is listed under a numbered name instead.
    EXPECT_STREQ(name, "part1");
    MimeItemName(Bytes(m), message, 1, name, sizeof name);
    EXPECT_STREQ(name, "a.bin");
    MimeItemName(Bytes(m), message, 2, name, sizeof name);
    EXPECT_STREQ(name, "b \"q\".txt");
    Blob blob;
    // The first attachment is extracted decoded; its Blob must be released, and the message
    // closed, to free what the MIME code allocated.
    ASSERT_TRUE(MimeExtract(Bytes(m), message.parts[1], &blob));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(blob.data), blob.size), "AAA");
    BlobRelease(blob);
    MimeClose(&message);
}

// --- ZIP --------------------------------------------------------------------------------

TEST(Zip, ListsAndExtractsStoredAndDeflatedEntries)
{
    const std::string big = Text(50000);
    // Fields read as name, data, then a false flag for a stored entry and a true flag for an
    // encrypted one; "dir/" is a directory entry.
    const std::string zip = samples::Zip({{"dir/", "", false},
                                          {"big.txt", big},
                                          {"s.txt", "stored", false},
                                          {"locked.bin", "x", false, true}});
    ZipArchive archive;
    ASSERT_TRUE(ZipOpen(Bytes(zip), uint32_t(zip.size()), &archive));
    // With the directory left out, entry 0 is big.txt, entry 1 is s.txt and entry 2 is locked.bin.
    ASSERT_EQ(archive.count, 3u);  // the directory entry is left out
    EXPECT_EQ(archive.entries[0].unpackedSize, big.size());
    EXPECT_EQ(ZipEntryStatus(archive.entries[2]), kZipEncrypted);
    Blob blob;
    ASSERT_EQ(ZipExtract(Bytes(zip), uint32_t(zip.size()), archive.entries[0], &blob),
              ZIP_EXTRACTED);
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(blob.data), blob.size) == big);
    BlobRelease(blob);
    ASSERT_EQ(ZipExtract(Bytes(zip), uint32_t(zip.size()), archive.entries[1], &blob),
              ZIP_EXTRACTED);
    // A null owner means the blob points into the zip bytes themselves, so those bytes must
    // outlive it.
    EXPECT_EQ(blob.owned, nullptr);  // a stored entry is a view
    ZipClose(&archive);
}

TEST(Zip, DeclaredSizeSmallerThanTheDataIsAnUnpackingError)
{
    std::string zip = samples::Zip({{"a.txt", Text(1000)}});
    ZipArchive archive;
    ASSERT_TRUE(ZipOpen(Bytes(zip), uint32_t(zip.size()), &archive));
    ASSERT_EQ(archive.count, 1u);
    // Shrinking the declared size makes the real data overflow it, which must end as bad data
    // rather than an overrun.
    archive.entries[0].unpackedSize = 10;  // a lying directory cannot make the output overflow
    Blob blob;
    EXPECT_EQ(ZipExtract(Bytes(zip), uint32_t(zip.size()), archive.entries[0], &blob),
              ZIP_BAD_DATA);
    // A packed size reaching far past the end of the archive must be refused as a bad header
    // before anything is read.
    archive.entries[0].packedSize = 0xFFFFFF;
    EXPECT_EQ(ZipExtract(Bytes(zip), uint32_t(zip.size()), archive.entries[0], &blob),
              ZIP_BAD_HEADER);
    ZipClose(&archive);
}

// --- Bases ------------------------------------------------------------------------------

TEST(Bases, LoadsTheSampleBasesAndMatchesEveryRecordKind)
{
    VirusBases* bases = BasesCreate();
    ASSERT_NE(bases, nullptr);
    const std::string main = tvtest::ReadFile(TAVRO_SAMPLE_BASES "tvrmain.vdb");
    const std::string today = tvtest::ReadFile(TAVRO_SAMPLE_BASES "tvrtoday.vdb");
    // The counts are the records each file adds; BasesFinish must follow all adds and come before
    // any match.
    EXPECT_EQ(BasesAddFile(bases, Bytes(main), uint32_t(main.size())), 5);
    EXPECT_EQ(BasesAddFile(bases, Bytes(today), uint32_t(today.size())), 3);
    ASSERT_TRUE(BasesFinish(bases));
    const struct {
        std::string data;
        const char* name;
    } cases[] = {
        {samples::TestFile(), "EICAR-Test-File"},
        {"xx" + samples::TestFile(), "EICAR-Test-File"},
        {std::string("MZ\x90\x00TVRDROP", 11), "Tavro.Sample.Dropper"},
        {std::string("xMZ\x90\x00TVRDROP", 12), nullptr},
        {"This exact text is known to the daily base by its MD5 digest.\n", "Tavro.Sample.Hashed"},
        {"This exact text is known to the daily base by its MD5 digest!\n", nullptr},
        {"...TAVRO-DIALER-SAMPLE-NUMBER", "Tavro.Dialer.Sample"},
        {"clean", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        bool stopped = false;
        const VdbRecord* r = BasesMatch(bases, Bytes(c.data), uint32_t(c.data.size()), &stopped);
        // The stop flag is never set here, so a match must never report a stop.
        EXPECT_FALSE(stopped);
        if (!c.name) {
            EXPECT_EQ(r, nullptr) << c.data;
            continue;
        }
        ASSERT_NE(r, nullptr) << c.data;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(r->name), r->nameLength), c.name);
    }
    BasesDestroy(bases);
}

TEST(Bases, EveryCorruptionOfABaseIsRejectedOrHarmless)
{
    const std::string good = tvtest::ReadFile(TAVRO_SAMPLE_BASES "tvrmain.vdb");
    ASSERT_GT(good.size(), 512u);
    std::mt19937 rng(5);
    // Every seventh length, starting at 0, cuts the file short, and each cut must fail as a whole.
    for (size_t cut = 0; cut < good.size(); cut += 7) {
        VirusBases* bases = BasesCreate();
        EXPECT_EQ(BasesAddFile(bases, Bytes(good), uint32_t(cut)), kBaseFailed);
        BasesDestroy(bases);
    }
    for (int i = 0; i < 500; ++i) {
        std::string damaged = good;
        // One byte past the first 512 is changed by XOR with a value from 1 to 255, so it always
        // differs from the original; each such change must make the load fail.
        damaged[512 + rng() % (good.size() - 512)] ^= char(1 + rng() % 255);
        VirusBases* bases = BasesCreate();
        EXPECT_EQ(BasesAddFile(bases, Bytes(damaged), uint32_t(damaged.size())), kBaseFailed);
        BasesDestroy(bases);
    }
}

// --- The container walk over damaged input ----------------------------------------------

// Walks everything the scanner finds, the way the scan runner does; returns the flags.
tvEngineValue Walk(Scanner* s, int depth)
{
    tvEngineValue flags = 0;
    char type[kArchiveTypeNameSize];
    ScannerArchiveType(s, type);
    auto item = std::make_unique<EngineItem>();
    tvEngineValue last = ScannerArchiveOpen(s, 1);
    // The depth limit of 70 bounds recursion on archives nested without end.
    while (last != -1 && !(last & RESULT_END) && depth < 70) {
        const tvEngineValue n = ScannerArchiveNext(s, item.get());
        if (n == -1 || (n & RESULT_END)) break;
        // Nonzero flags from listing, such as a password-protected item, are recorded and end this
        // level.
        if (n) {
            flags |= n;
            break;
        }
        const tvEngineValue r = ScannerArchiveScanItem(s, item.get());
        if (r == -1) break;
        // A container item is walked at once, before the next item is listed, as one more level of
        // depth.
        flags |= (r & RESULT_CONTAINER) ? Walk(s, depth + 1) : r;
    }
    // Each level opened is closed here; the fixture's TearDown checks that no level is left open.
    ScannerArchiveClose(s);
    return flags;
}

tvEngineValue ScanBlob(Scanner* s, const std::string& data)
{
    // The copy has one spare byte and is passed as its own owner, so the test never frees it
    // itself.
    unsigned char* copy = static_cast<unsigned char*>(EngineAlloc(data.size() + 1));
    memcpy(copy, data.data(), data.size());
    const tvEngineValue r = ScannerScanObject(s, Blob{copy, uint32_t(data.size()), copy});
    return (r & RESULT_CONTAINER) ? Walk(s, 1) : r;
}

class ScannerWalk : public ::testing::Test {
protected:
    void SetUp() override
    {
        bases_ = BasesCreate();
        const std::string main = tvtest::ReadFile(TAVRO_SAMPLE_BASES "tvrmain.vdb");
        // Only the main base is loaded here; its five records include the test-file record that
        // the walks expect to find.
        ASSERT_EQ(BasesAddFile(bases_, Bytes(main), uint32_t(main.size())), 5);
        ASSERT_TRUE(BasesFinish(bases_));
        ScannerReset(&scanner_);
        scanner_.bases = bases_;
    }
    void TearDown() override
    {
        EXPECT_EQ(scanner_.top, nullptr);
        BasesDestroy(bases_);
    }

    VirusBases* bases_ = nullptr;
    Scanner scanner_ = {};
};

TEST_F(ScannerWalk, EveryTruncationOfANestedSampleIsWalkedSafely)
{
    const std::string zip =
        samples::Zip({{"inner.zip", samples::Zip({{"eicar.com", samples::TestFile()}})},
                      {"text.txt", Text(3000)}});
    const std::string message = samples::NestedMultipartMessage("hello", {"docs.zip", zip});
    // The infected file sits three containers deep: message, outer zip, inner zip.
    EXPECT_EQ(ScanBlob(&scanner_, message), RESULT_INFECTED);
    // The results are ignored: only crashes and sanitizer reports count, over every third cut of
    // the message, every cut of the zip and 2000 copies with four bytes overwritten.
    for (size_t cut = 0; cut < message.size(); cut += 3)
        ScanBlob(&scanner_, message.substr(0, cut));
    for (size_t cut = 0; cut < zip.size(); ++cut) ScanBlob(&scanner_, zip.substr(0, cut));
    std::mt19937 rng(9);
    for (int i = 0; i < 2000; ++i) {
        std::string damaged = zip;
        for (int k = 0; k < 4; ++k) damaged[rng() % damaged.size()] = char(rng());
        ScanBlob(&scanner_, damaged);
    }
}

// Archives made by the zip program (data descriptors from a pipe, extra fields, real
// traditional encryption, directories) walk like the test's own.
TEST_F(ScannerWalk, ArchivesMadeByTheZipProgramAreWalked)
{
    const tvtest::TempFolder temp("tvzip");
    const std::string folder = temp.Path().string();
    ASSERT_TRUE(std::filesystem::create_directory(temp.Path() / "dir"));
    ASSERT_TRUE(tvtest::WriteFile(folder + "/dir/eicar.com", samples::TestFile()));
    ASSERT_TRUE(tvtest::WriteFile(folder + "/dir/text.txt", Text(20000)));
    // Runs the zip and cat programs through a shell, so this test needs both on the path.
    const std::string q = "cd '" + folder + "' && ";
    ASSERT_EQ(std::system((q + "zip -q -r plain.zip dir").c_str()), 0);
    // A zip password gives real traditional encryption, which the walk must report as
    // RESULT_PASSWORD without a finding.
    ASSERT_EQ(std::system((q + "zip -q -P secret locked.zip dir/eicar.com").c_str()), 0);
    ASSERT_EQ(std::system((q + "cat dir/eicar.com | zip -q piped.zip -").c_str()), 0);
    const struct {
        const char* file;
        tvEngineValue flags;
    } cases[] = {{"plain.zip", RESULT_INFECTED},
                 {"locked.zip", RESULT_PASSWORD},
                 {"piped.zip", RESULT_INFECTED}};
    for (const auto& c : cases)
        EXPECT_EQ(ScanBlob(&scanner_, tvtest::ReadFile(folder + "/" + c.file)), c.flags) << c.file;
}

TEST_F(ScannerWalk, ItemNamesCarryNoControlCharacters)
{
    const std::string zip = samples::Zip({{"evil\r\n[01/01/26 00:00:00 0000] forged\t.txt", "x"}});
    // Unlike ScanBlob, this copy has no spare byte.
    unsigned char* copy = static_cast<unsigned char*>(EngineAlloc(zip.size()));
    memcpy(copy, zip.data(), zip.size());
    ASSERT_EQ(ScannerScanObject(&scanner_, Blob{copy, uint32_t(zip.size()), copy}),
              RESULT_CONTAINER);
    ASSERT_EQ(ScannerArchiveOpen(&scanner_, 1), 0);
    auto item = std::make_unique<EngineItem>();
    ASSERT_EQ(ScannerArchiveNext(&scanner_, item.get()), 0);
    EXPECT_STREQ(item->name, "evil??[01/01/26 00:00:00 0000] forged?.txt");
    ScannerArchiveClose(&scanner_);
}

TEST_F(ScannerWalk, StopFlagEndsTheListingOfItems)
{
    const std::string zip = samples::Zip({{"a.txt", "a"}, {"b.com", samples::TestFile()}});
    // With the stop flag set, listing ends before the infected item and nothing is found.
    g_engineCoreStop = 1;
    EXPECT_EQ(ScanBlob(&scanner_, zip), 0);
    g_engineCoreStop = 0;
    // The same archive scanned after the reset is infected, which shows that the 0 came from the
    // stop alone.
    EXPECT_EQ(ScanBlob(&scanner_, zip), RESULT_INFECTED);
}

// Packer and immunizer marks are reported to the host and never make a finding; a finding in
// the same object is still found. The spill record hands its object to the host first.
TEST(ScannerMarks, MarksAreReportedAndFindingsStillFound)
{
    VirusBases* bases = BasesCreate();
    // The test base adds the spill record to the sample records.
    for (const char* file : {TAVRO_SAMPLE_BASES "tvrmain.vdb", TAVRO_TEST_BASES "tvrtest.vdb"}) {
        const std::string base = tvtest::ReadFile(file);
        ASSERT_GT(BasesAddFile(bases, Bytes(base), uint32_t(base.size())), 0) << file;
    }
    ASSERT_TRUE(BasesFinish(bases));
    Scanner scanner = {};
    ScannerReset(&scanner);
    scanner.bases = bases;
    // The reported 45 is this object's size: 3 + 18 + 21 + 3 bytes.
    const std::string spill = "xx TAVRO-TEST-MARKER:SPILL-TEMPORARY-FILES xx";
    const struct {
        std::string object;
        tvEngineValue flags;
        const char* reports;
        const char* finding;
    } cases[] = {
        {"TVRPACK! the rest of a packed program", 0, "packed:Tavro.Packer.Sample;", ""},
        {"TVRIMMU! an immunized program", 0, "immunized:Tavro.Immunizer.Sample;", ""},
        {"TVRPACK!" + samples::TestFile(), RESULT_INFECTED, "packed:Tavro.Packer.Sample;",
         "EICAR-Test-File"},
        {"a program that merely mentions TVRPACK! later", 0, "", ""},
        {spill, RESULT_INFECTED, "spill:45;", "Tavro.Test.Spill"},
    };
    for (const auto& c : cases) {
        g_engineCoreReports.clear();
        EXPECT_EQ(ScanBlob(&scanner, c.object), c.flags) << c.object;
        EXPECT_EQ(g_engineCoreReports, c.reports) << c.object;
        // The finding name is empty whenever the scan finds nothing.
        EXPECT_STREQ(scanner.findingName, c.finding) << c.object;
    }
    BasesDestroy(bases);
}

}  // namespace
