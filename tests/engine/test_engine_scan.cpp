// The whole command sequence of the engine against the sample bases and sample messages:
// plain files, MIME messages (base64, quoted-printable, nested multipart), ZIP archives
// (stored, deflated, nested, encrypted, damaged).
#include "EngineHarness.h"
#include "SampleMail.h"
#include "UniqueHandle.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using samples::MimeAttachment;
using samples::ZipItem;

// Sample patterns the bases know; kWormModified differs from kWorm only in its last character and
// is expected to be reported as a modification of the worm.
const char kWorm[] = "TAVRO-SAMPLE-WORM-A:7f3c91";
const char kWormModified[] = "TAVRO-SAMPLE-WORM-A:7f3c92";
// kSuspicious is expected as a probable finding and kAdware under a category of its own, as the
// samples below show.
const char kSuspicious[] = "TAVRO-SUSPICIOUS-MACRO-LOADER";
const char kAdware[] = "TAVRO-ADWARE-SAMPLE-BANNER";

// One engine with the sample bases for the whole suite (as the service's first instance).
class EngineScan : public ::testing::Test {
protected:
    // Runs once before the suite's first test: one library and one engine with the sample bases
    // serve every test, so the bases load only once. Both live behind static pointers because
    // gtest calls this as a static function.
    static void SetUpTestSuite()
    {
        lib_ = new PE_Lib;
        engine_ = new EngineInstance(*lib_);
        ASSERT_TRUE(engine_->Ready());
        ASSERT_NE(engine_->LoadSampleBases(), nullptr);
    }
    // Unloads the bases before deleting the engine, and deletes the engine before the library it
    // was loaded through.
    static void TearDownTestSuite()
    {
        engine_->UnloadBases();
        delete engine_;
        delete lib_;
    }

    // Scans the content as a file with a private heap, as a scan would; checks that the
    // engine left no block and no file behind.
    ScanOutcome Scan(const std::string& content, const std::string& name = "message.eml")
    {
        const std::string path = folder_.Write(name, content);
        // A heap of its own, as the service gives each scan, lets the checks below see exactly
        // what this one scan left behind.
        HostedContext context(HostedContext::ScanHeap{});
        ScanOutcome outcome = ScanFile(*engine_, context, path);
        EXPECT_EQ(context.LiveBlocks(), 0) << "blocks left after the scan";
        EXPECT_EQ(context.OpenFiles(), 0) << "files left open after the scan";
        return outcome;
    }

    static PE_Lib* lib_;
    static EngineInstance* engine_;
    // Made fresh for each test, unlike the shared engine.
    TempFolder folder_{"tvengine"};
};

// Static member definitions; they stay null until SetUpTestSuite runs.
PE_Lib* EngineScan::lib_;
EngineInstance* EngineScan::engine_;

// One case of the table below; its content is built only when the test runs.
struct Sample {
    const char* what;
    std::function<std::string()> content;
    tvEngineValue flags;            // expected ORed result
    std::vector<Finding> findings;  // expected, in order
};

// Lets gtest print a case by its description instead of dumping its fields.
void PrintTo(const Sample& s, std::ostream* os)
{
    *os << s.what;
}

class EngineSamples : public EngineScan, public ::testing::WithParamInterface<Sample> {};

// Compares the flags, then each finding's path, name and category at the same position, since the
// order of findings is part of what is expected.
TEST_P(EngineSamples, ReportsTheExpectedFlagsAndFindings)
{
    const Sample& s = GetParam();
    const ScanOutcome outcome = Scan(s.content());
    EXPECT_EQ(outcome.flags, s.flags);
    ASSERT_EQ(outcome.findings.size(), s.findings.size());
    for (size_t i = 0; i < s.findings.size(); ++i) {
        EXPECT_EQ(outcome.findings[i].path, s.findings[i].path);
        EXPECT_EQ(outcome.findings[i].name, s.findings[i].name);
        EXPECT_EQ(outcome.findings[i].category, s.findings[i].category);
    }
}

// gtest names may hold only letters, digits and underscores, so every other character becomes an
// underscore: "clean mail" gives clean_mail.
std::string SampleName(const ::testing::TestParamInfo<Sample>& info)
{
    std::string name;
    for (const char* p = info.param.what; *p; ++p)
        name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

std::string DeepPath(int levels)
{
    std::string path;
    for (int i = 0; i < levels; ++i) path += "level.zip\\";
    return path;
}

// A clean item precedes the test file, so the finding must name the second item and not the first.
std::string EicarZip()
{
    return samples::Zip({{"readme.txt", "nothing here"}, {"eicar.com", samples::TestFile()}});
}

// Each case gives the content, the ORed flags and the findings in order; a finding is path, name
// and category, with an empty path for the scanned file itself.
INSTANTIATE_TEST_SUITE_P(
    Messages, EngineSamples,
    ::testing::Values(
        Sample{
            "clean mail", [] { return samples::PlainMessage("hello", "Just text.\r\n"); }, 0, {}},
        Sample{"clean mail with a clean attachment",
               [] {
                   return samples::MessageWithAttachments("Hi", {{"notes.txt", "plain notes"}});
               },
               0,
               {}},
        Sample{"test file as a plain file",
               [] { return samples::TestFile(); },
               RESULT_INFECTED,
               {{"", "EICAR-Test-File", 1}}},
        Sample{"test file inside a plain file",
               [] { return "prefix " + samples::TestFile() + " suffix"; },
               RESULT_INFECTED,
               {{"", "EICAR-Test-File", 1}}},
        Sample{"test file as a base64 attachment",
               [] {
                   // A finding in an attachment takes the attachment's file name as its path.
                   return samples::MessageWithAttachments("see attached",
                                                          {{"eicar.com", samples::TestFile()}});
               },
               RESULT_INFECTED,
               {{"eicar.com", "EICAR-Test-File", 1}}},
        Sample{"test file in a plain text body",
               [] { return samples::PlainMessage("body", "text " + samples::TestFile() + "\r\n"); },
               RESULT_INFECTED,
               {{"body", "EICAR-Test-File", 1}}},
        Sample{"test file in a quoted-printable body",
               [] {
                   // An equals sign comes right before the test file and bytes outside ASCII
                   // follow it; the finding is still reported under the body.
                   return samples::QuotedPrintableMessage(std::string(50, 'x') + "=" +
                                                          samples::TestFile() + "\n\xE9t\xE9\n");
               },
               RESULT_INFECTED,
               {{"body", "EICAR-Test-File", 1}}},
        Sample{"test file inside a ZIP",
               [] {
                   // An item inside an archive is named by the archive's name, a backslash and the
                   // item's name.
                   return samples::MessageWithAttachments("zip", {{"docs.zip", EicarZip()}});
               },
               RESULT_INFECTED,
               {{"docs.zip\\eicar.com", "EICAR-Test-File", 1}}},
        Sample{"test file stored inside a ZIP",
               [] {
                   // A third field of false keeps the item uncompressed, matching the equal packed
                   // and unpacked sizes checked in the size test below.
                   return samples::MessageWithAttachments(
                       "zip",
                       {{"stored.zip", samples::Zip({{"eicar.com", samples::TestFile(), false}})}});
               },
               RESULT_INFECTED,
               {{"stored.zip\\eicar.com", "EICAR-Test-File", 1}}},
        Sample{
            "test file inside a ZIP inside a ZIP",
            [] {
                // Each nesting adds one more archive name to the path; other.txt beside inner.zip
                // must not change it.
                const std::string inner = EicarZip();
                const std::string outer = samples::Zip({{"inner.zip", inner}, {"other.txt", "x"}});
                return samples::MessageWithAttachments("zip", {{"outer.zip", outer}});
            },
            RESULT_INFECTED,
            {{"outer.zip\\inner.zip\\eicar.com", "EICAR-Test-File", 1}}},
        Sample{"ZIP nested twenty levels deep",
               [] {
                   // One ZIP with the test file, wrapped 19 more times for 20 archives in all; the
                   // outermost is the scanned file and adds no name, so the path holds 19
                   // level.zip parts before eicar.com.
                   std::string archive = samples::Zip({{"eicar.com", samples::TestFile()}});
                   for (int i = 0; i < 19; ++i) archive = samples::Zip({{"level.zip", archive}});
                   return archive;
               },
               RESULT_INFECTED,
               {{DeepPath(19) + "eicar.com", "EICAR-Test-File", 1}}},
        Sample{"encrypted ZIP item",
               [] {
                   // A fourth field of true encrypts the item; the expected result is
                   // RESULT_PASSWORD with no finding at all.
                   return samples::MessageWithAttachments(
                       "zip", {{"secret.zip",
                                samples::Zip({{"eicar.com", samples::TestFile(), true, true}})}});
               },
               RESULT_PASSWORD,
               {}},
        Sample{"ZIP with a damaged item",
               [] {
                   // A ZIP local header is 30 bytes, followed here by the 9-byte name eicar.com,
                   // so offset 59 lies 20 bytes into the stored data.
                   std::string zip = samples::Zip({{"eicar.com", samples::TestFile(), false}});
                   zip[30 + 9 + 20] ^= 0x20;  // a byte of the stored data: the CRC differs
                   return samples::MessageWithAttachments("zip", {{"bad.zip", zip}});
               },
               RESULT_CRC_ERROR,
               {}},
        Sample{"ZIP with a damaged directory and local headers",
               [] {
                   // An end-of-central-directory record without a comment is 22 bytes, so size
                   // minus 22 is the first byte of its signature. Local header bytes 18 to 21 hold
                   // the packed size, low byte first; with the lowest set to 0xF0 and the highest
                   // to 0x7F it is at least 0x7F0000F0, about 2.13 billion.
                   std::string zip = samples::Zip({{"eicar.com", samples::TestFile()}});
                   zip[zip.size() - 22] = 'X';  // no end-of-directory record
                   zip[18] = char(0xF0);        // local packed size past the end
                   zip[21] = char(0x7F);
                   return samples::MessageWithAttachments("zip", {{"bad.zip", zip}});
               },
               RESULT_BAD_HEADER,
               {}},
        Sample{"ZIP with damaged deflate data",
               [] {
                   // The item uses the default deflate; after the 30-byte header and the 8-byte
                   // name data.bin the stream starts at offset 38, and its first 8 bytes all
                   // become 0xFF.
                   std::string zip =
                       samples::Zip({{"data.bin", std::string(5000, 'a') + samples::TestFile()}});
                   for (int i = 0; i < 8; ++i) zip[30 + 8 + i] = char(0xFF);  // block type 3
                   return samples::MessageWithAttachments("zip", {{"bad.zip", zip}});
               },
               RESULT_UNPACK_ERROR,
               {}},
        Sample{"nested multipart with sample patterns of several categories",
               [] {
                   // Two findings from different parts and categories, yet the expected flags hold
                   // only RESULT_INFECTED.
                   return samples::NestedMultipartMessage(
                       std::string("alt text ") + kWorm,
                       {"banner.bin", std::string("ad ") + kAdware});
               },
               RESULT_INFECTED,
               {{"part1\\part1", "Tavro.Sample.Worm.A", 1},
                {"banner.bin", "Tavro.Adware.Sample.Banner", 5}}},
        Sample{"modification and probable findings from both bases",
               [] {
                   // The expected flags lack RESULT_INFECTED: a modification and a probable
                   // finding set only their own flags.
                   return samples::MessageWithAttachments(
                       "two",
                       {{"a.bin", kWormModified}, {"b.doc", std::string("macro ") + kSuspicious}});
               },
               RESULT_MODIFICATION | RESULT_PROBABLY,
               {{"a.bin", "Tavro.Sample.Worm.A.mod", 2},
                {"b.doc", "Tavro.Heur.Suspicious.Loader", 4}}},
        Sample{"pattern at a fixed offset only matches there",
               [] {
                   // Explicit lengths keep the embedded zero byte: 11 bytes in drop.exe, 13 with
                   // the two leading x characters in late.exe, whose pattern lies two bytes later
                   // and so must not match.
                   return samples::MessageWithAttachments(
                       "drop", {{"drop.exe", std::string("MZ\x90\x00TVRDROP", 11) + "rest"},
                                {"late.exe", std::string("xxMZ\x90\x00TVRDROP", 13)}});
               },
               RESULT_INFECTED,
               {{"drop.exe", "Tavro.Sample.Dropper", 1}}},
        Sample{"attached message holding the test file",
               [] {
                   // The forwarded message is the outer message's second part, so its attachment
                   // is reported as part2 followed by its own name.
                   const std::string inner = samples::MessageWithAttachments(
                       "inner", {{"eicar.com", samples::TestFile()}});
                   std::string m = samples::Headers("fwd", "multipart/mixed; boundary=outer");
                   m += "--outer\r\nContent-Type: text/plain\r\n\r\nsee below\r\n";
                   m += "--outer\r\nContent-Type: message/rfc822\r\n\r\n" + inner +
                        "\r\n--outer--\r\n";
                   return m;
               },
               RESULT_INFECTED,
               {{"part2\\eicar.com", "EICAR-Test-File", 1}}}),
    SampleName);

TEST_F(EngineScan, ItemRecordsCarryTheRealPackedAndUnpackedSizes)
{
    const std::string big(100000, 'z');
    // big.txt is deflated and small.txt stored, so the two records test both ways of packing.
    const std::string zip = samples::Zip({{"big.txt", big}, {"small.txt", "abc", false}});
    const ScanOutcome outcome = Scan(zip, "sizes.zip");
    ASSERT_EQ(outcome.records.size(), 2u);
    EXPECT_STREQ(outcome.records[0].name, "big.txt");
    EXPECT_EQ(outcome.records[0].unpackedSize, big.size());
    // The packed size must be the deflated stream's length, and 100000 repeated bytes must shrink
    // more than a hundredfold.
    EXPECT_EQ(outcome.records[0].packedSize, samples::Deflate(big).size());
    EXPECT_LT(outcome.records[0].packedSize * 100, outcome.records[0].unpackedSize);
    EXPECT_EQ(outcome.records[1].unpackedSize, 3u);
    EXPECT_EQ(outcome.records[1].packedSize, 3u);

    const std::string payload(3000, '\x01');
    // A mail yields two records, and the second is the attachment, whose packed size is its base64
    // text.
    const ScanOutcome mail = Scan(samples::MessageWithAttachments("s", {{"p.bin", payload}}));
    ASSERT_EQ(mail.records.size(), 2u);
    EXPECT_EQ(mail.records[1].unpackedSize, payload.size());
    // The line break before the closing delimiter belongs to the delimiter.
    EXPECT_EQ(mail.records[1].packedSize, samples::Base64(payload).size() - 2);
    // The MIME message is the only container opened during this scan.
    EXPECT_EQ(mail.containerTypes, std::vector<std::string>({"MIME"}));
}

TEST_F(EngineScan, ContainerTypesAreNamedAndUnpackFlagZeroListsNothing)
{
    const std::string path = folder_.Write("a.zip", EicarZip());
    HostedContext c;
    // A ZIP scanned as a file answers RESULT_CONTAINER and stays open for the archive commands
    // that follow.
    ASSERT_EQ(
        engine_->Call(c, CMD_SCAN_FILE, 0, 0, reinterpret_cast<tvEngineValue>(path.c_str()), 0),
        RESULT_CONTAINER);
    char type[kArchiveTypeNameSize] = {};
    // The type name is written into the caller's buffer of kArchiveTypeNameSize bytes.
    EXPECT_EQ(engine_->Call(c, CMD_ARCHIVE_TYPE, reinterpret_cast<tvEngineValue>(type)), 2);
    EXPECT_STREQ(type, "ZIP");
    // Opening with 0 lists no items, so the first CMD_ARCHIVE_NEXT already answers RESULT_END.
    EXPECT_EQ(engine_->Call(c, CMD_ARCHIVE_OPEN, 0), RESULT_END);
    EngineItem item;
    EXPECT_EQ(engine_->Call(c, CMD_ARCHIVE_NEXT, reinterpret_cast<tvEngineValue>(&item), 0),
              RESULT_END);
    // Closing releases everything the scan and open made, so no block stays live.
    engine_->Call(c, CMD_ARCHIVE_CLOSE, reinterpret_cast<tvEngineValue>(&item));
    EXPECT_EQ(c.LiveBlocks(), 0);
    // Without an open container the archive commands fail.
    EXPECT_EQ(engine_->Call(c, CMD_ARCHIVE_TYPE, reinterpret_cast<tvEngineValue>(type)), -1);
    EXPECT_EQ(engine_->Call(c, CMD_ARCHIVE_SCAN_ITEM, reinterpret_cast<tvEngineValue>(&item), 0),
              -1);
}

// A host that cannot give the engine what it asks for: a file that is not there, a scan heap
// too small for the object, or (the tests' stand-in table) every allocation refused.
struct HostShortage {
    const char* what;
    HostTable table;
    SIZE_T scanHeapBytes;  // the service's table: the scan heap's most bytes (0: growable)
    // When false, the scan gets a path where no file was ever written.
    bool fileExists;
    size_t padding;          // bytes of filler before the message, so that it outgrows a small heap
    tvEngineValue expected;  // the scan's ORed flags, containers walked
};

// 64 KiB; the padding of 256 KiB is four times that, so the padded message cannot fit in the small
// heap.
constexpr SIZE_T kSmallScanHeap = 64 * 1024;
constexpr size_t kLargerThanTheSmallHeap = 256 * 1024;

// Only the missing file answers -1; the small heap still finds the test file in a small message,
// while a message outgrowing the heap and refused allocations both report RESULT_NO_MEMORY.
const HostShortage kHostShortages[] = {
    {"file not there", HostTable::Service, 0, false, 0, -1},
    {"small fixed scan heap, small message", HostTable::Service, kSmallScanHeap, true, 0,
     RESULT_INFECTED},
    {"small fixed scan heap, message larger than the heap", HostTable::Service, kSmallScanHeap,
     true, kLargerThanTheSmallHeap, RESULT_NO_MEMORY},
    {"stand-in host refusing every allocation", HostTable::FailingStandIn, 0, true, 0,
     RESULT_NO_MEMORY},
};

TEST_F(EngineScan, MissingFileFailsAndMemoryShortageIsReported)
{
    // The stand-in's instance loads the bases through the stand-in's own, working, allocations.
    EngineInstance standIn(*lib_, nullptr, nullptr, HostTable::FailingStandIn);
    ASSERT_TRUE(standIn.Ready());
    ASSERT_NE(standIn.LoadSampleBases(), nullptr);

    for (const HostShortage& row : kHostShortages) {
        SCOPED_TRACE(row.what);
        // The filler and a line break go ahead of the message's headers.
        const std::string filler = row.padding ? std::string(row.padding, 'p') + "\r\n" : "";
        const std::string message =
            filler + samples::MessageWithAttachments("x", {{"e.com", samples::TestFile()}});
        const std::string path =
            row.fileExists ? folder_.Write("m.eml", message) : folder_.File("absent.eml");
        if (row.table == HostTable::Service) {
            // A fresh context for each row, so open files and live blocks are counted for that row
            // alone.
            HostedContext context(HostedContext::ScanHeap{row.scanHeapBytes, ""});
            EXPECT_EQ(ScanFile(*engine_, context, path).flags, row.expected);
            EXPECT_EQ(context.OpenFiles(), 0);
            EXPECT_EQ(context.LiveBlocks(), 0);
        } else {
            TestScanContext starved;
            starved.failAllocationsAfter = 0;
            EXPECT_EQ(ScanFile(standIn, starved.AsContext(), path).flags, row.expected);
            EXPECT_EQ(starved.openFiles, 0);
        }
    }
    standIn.UnloadBases();
}

TEST_F(EngineScan, StopFlagEndsTheSearchOfALargeObjectEarly)
{
    // The test file sits after 8 MiB of filler, so the search runs a long way before reaching it.
    const std::string big = std::string(8 * 1024 * 1024, 'q') + samples::TestFile();
    const std::string path = folder_.Write("big.bin", big);
    HostedContext running;
    // Without a stop request the pattern is found, so the empty result below comes from the stop
    // and not from the file.
    EXPECT_EQ(ScanFile(*engine_, running, path).flags, RESULT_INFECTED);
    HostedContext stopped;
    // The stop is requested before the scan begins; the scan then answers flags 0 with no findings
    // and still frees all its blocks.
    stopped.RequestStop();
    const ScanOutcome outcome = ScanFile(*engine_, stopped, path);
    EXPECT_EQ(outcome.flags, 0);
    EXPECT_TRUE(outcome.findings.empty());
    EXPECT_EQ(stopped.LiveBlocks(), 0);
}

}  // namespace
