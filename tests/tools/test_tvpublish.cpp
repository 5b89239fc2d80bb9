// The publisher: patch generation round trips, and an update area built from a release and
// two earlier releases, read back with the updater's own list reader, unpacker and patcher.
#include "BinaryPatch.h"
#include "BsdiffMaker.h"
#include "Crc32.h"
#include "Publisher.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "UniqueHandle.h"
#include "UpdateListReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

using tvtest::ReadFile;
using tvtest::WriteFile;

// Deterministic for a seed, so two calls with the same seed give equal strings, which the
// Identical and Shrunk cases rely on. About one character in seven is a random byte; the rest are
// a to d, leaving repeats that the differ can match.
std::string Random(size_t n, unsigned seed)
{
    std::mt19937 g(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = char(g() % 7 == 0 ? g() & 0xFF : 'a' + g() % 4);
    return s;
}

std::string Mutate(std::string s, unsigned seed)
{
    std::mt19937 g(seed);
    // Twenty random bytes are overwritten at random places first.
    for (int i = 0; i < 20 && !s.empty(); ++i) s[g() % s.size()] = char(g());
    // Longer strings also get a 26-byte insertion and a 50-byte cut, so the differ meets shifted
    // content: 80000 bytes become 80026 after the insertion at 26666, then 79976 after the cut at
    // 40013.
    if (s.size() > 100) {
        s.insert(s.size() / 3, "inserted block of new text");
        s.erase(s.size() / 2, 50);
    }
    return s;
}

uint32_t Crc(const std::string& s)
{
    // Every CRC in these tests uses this one form, begun from 0, so values compare across the
    // generator, the list and the patches.
    return Crc32Update(0, s.data(), s.size());
}

std::string Apply(const std::string& oldData, const std::string& patch, int& rc)
{
    // The file is declared after the folder, so it is closed before the folder and the old file in
    // it are removed.
    const tvtest::TempFolder folder("tvpub");
    const std::string path = folder.File("old");
    WriteFile(path, oldData);
    const tavro::UniqueStdioFile f(std::fopen(path.c_str(), "rb"));
    std::string out;
    // rc is the patcher's own result code; out holds the rebuilt data.
    rc = ApplyBinaryPatch(f.get(), patch, out);
    return out;
}

struct PairCase {
    const char* name;
    std::string oldData, newData;
};

class BsdiffRoundTrip : public ::testing::TestWithParam<PairCase> {};

// Ignores everything the list reader reports.
struct NullReporter : UpdateReporter {
    void LogLine(const std::string&) override {}
    void StatusLine(int, int, const std::string&) override {}
    void PlayErrorSound() override {}
    void InternalError(const std::string&) override {}
};
// Texts pass through unexpanded, every folder counts as present and none can be made, so reading
// the list does not depend on this machine's folders.
struct NoFolders : UpdateFolderOps {
    std::string ExpandEnvironment(const std::string& t) override { return t; }
    bool IsDirectory(const std::string&) override { return true; }
    bool CreateFolderPath(const std::string&) override { return false; }
};

}  // namespace

TEST_P(BsdiffRoundTrip, PatchRebuildsTheNewFile)
{
    const PairCase& c = GetParam();
    std::string patch;
    // The patch must begin with the eight-byte BSDIFF40 magic.
    ASSERT_TRUE(MakeBsdiff40(c.oldData, c.newData, patch));
    ASSERT_EQ(patch.compare(0, 8, "BSDIFF40"), 0);
    // Starts as a value that is not kPatchOk, so a patcher that never set rc could not pass.
    int rc = 99;
    std::string out = Apply(c.oldData, patch, rc);
    ASSERT_EQ(rc, kPatchOk);
    EXPECT_EQ(out, c.newData);
}

// Empty inputs on either side, identical data, small edits, unrelated data and a cut-out slice;
// each case's name becomes its test name.
INSTANTIATE_TEST_SUITE_P(
    Pairs, BsdiffRoundTrip,
    ::testing::Values(PairCase{"BothEmpty", "", ""}, PairCase{"EmptyOld", "", Random(3000, 1)},
                      PairCase{"EmptyNew", Random(3000, 2), ""},
                      PairCase{"Identical", Random(50000, 3), Random(50000, 3)},
                      PairCase{"SmallEdits", Random(80000, 4), Mutate(Random(80000, 4), 5)},
                      PairCase{"Unrelated", Random(20000, 6), Random(25000, 7)},
                      PairCase{"Shrunk", Random(40000, 8), Random(40000, 8).substr(5000, 20000)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BsdiffMaker, SimilarFilesGiveASmallDifference)
{
    std::string oldData = Random(200000, 9), newData = Mutate(oldData, 10);
    std::string patch;
    ASSERT_TRUE(MakeBsdiff40(oldData, newData, patch));
    // Few extra bytes: nearly everything is matched against the old file.
    int64_t ctrl = ReadPatchNumber(reinterpret_cast<const unsigned char*>(patch.data()) + 8);
    // The lengths of the control and difference blocks follow the magic; the bytes left after the
    // 32-byte header and those two blocks are the extra block.
    int64_t diff = ReadPatchNumber(reinterpret_cast<const unsigned char*>(patch.data()) + 16);
    size_t extra = patch.size() - 32 - size_t(ctrl) - size_t(diff);
    EXPECT_LT(extra, 1000u);
}

class UpdateAreaTest : public ::testing::Test {
protected:
    // Declared before root, which is set from its path, so the folder must be made first.
    tvtest::TempFolder folder{"tvpub"};
    fs::path root = folder.Path();
    void SetUp() override
    {
        // Three release folders: r3 is published, r1 and r2 are the earlier releases that patches
        // are made from.
        for (const char* d : {"r1", "r2", "r3"}) fs::create_directories(root / d);
    }
};

TEST_F(UpdateAreaTest, BuildsAListCopiesAndPatchesThatApplyToCrcIdenticalFiles)
{
    // Each release's library changes the one before it a little, so patches from r1 and from r2
    // both have something to match.
    std::string mod1 = Random(60000, 11), mod2 = Mutate(mod1, 12), mod3 = Mutate(mod2, 13);
    WriteFile(root / "r1" / "tavro32.dll", mod1);
    WriteFile(root / "r2" / "tavro32.dll", mod2);
    WriteFile(root / "r3" / "tavro32.dll", mod3);
    WriteFile(root / "r1" / "daily.vdb", "base one");
    WriteFile(root / "r3" / "daily.vdb", "base three");
    WriteFile(root / "r3" / "setup.exe", "MZ program");
    WriteFile(root / "r3" / "guard.sys", "driver");
    // The manifest mixes a comment, three + entries, a ! entry with arguments, an x64-only entry
    // under a folder variable, a - pattern and a blank line.
    WriteFile(root / "r3" / "MANIFEST",
              "# release 3\n+tavro32.dll\n+daily.vdb\n!setup.exe|/quiet\n"
              "+<x64>%SYSDIR64%drivers\\guard.sys\n-*.tmp\n\n");

    // The release to publish, the earlier releases, the area folder to build and the text written
    // verbatim to the area's timestamp file.
    PublishRequest req{(root / "r3").string(),
                       {(root / "r1").string(), (root / "r2").string()},
                       (root / "area").string(),
                       "20261213120000"};
    PublishReport report;
    std::string error;
    ASSERT_TRUE(BuildUpdateArea(req, report, error)) << error;
    // Four files come from the manifest's + and ! entries; the - pattern adds none.
    EXPECT_EQ(report.files, 4);
    EXPECT_EQ(report.compressed, 3);  // not the virus base
    EXPECT_EQ(report.patches, 2);     // tavro32.dll from r1 and r2; no patch for the base
    fs::path area = root / "area";
    EXPECT_EQ(ReadFile(area / "timestamp"), "20261213120000");
    // The virus base is stored uncompressed, so it has no .lzma copy.
    EXPECT_FALSE(fs::exists(area / "daily.vdb.lzma"));

    // The list reads back with the updater's reader and carries the right CRCs.
    UpdateSelectionSettings s;
    s.updateFolder = "C:\\upd\\";
    s.systemFolder = "C:\\windows\\system32\\";
    // The test expects the x64-only guard.sys entry to appear in the list read with these
    // settings.
    s.onWin64 = true;
    NullReporter rep;
    NoFolders folders;
    UpdateListReader reader(s, rep, folders);
    CUpdateElementList list;
    ASSERT_TRUE(reader.ReadFile((area / "tavro32.lst").string(), list));
    std::map<std::string, uint32_t> crcs;
    // Keyed by name; should a name occur twice, the later entry's CRC is kept.
    for (CUpdateElement* e : list.Items()) crcs[e->name] = e->checksum;
    EXPECT_EQ(crcs["tavro32.dll"], Crc(mod3));
    EXPECT_EQ(crcs["daily.vdb"], Crc("base three"));
    EXPECT_EQ(crcs["setup.exe"], Crc("MZ program"));
    EXPECT_EQ(crcs["guard.sys"], Crc("driver"));
    // The - pattern names no file, so its entry carries kNoChecksum.
    EXPECT_EQ(crcs["*.tmp"], kNoChecksum);

    // Every patch applies to its earlier release's file.
    char name[64];
    for (const std::string* old : {&mod1, &mod2}) {
        // Patch names carry the old and new CRCs as eight hex digits each, so the name alone says
        // which base a patch fits.
        std::snprintf(name, sizeof name, "tavro32.dll.patch_%08x_%08x", Crc(*old), Crc(mod3));
        fs::path patch = area / name;
        ASSERT_TRUE(fs::exists(patch)) << name;
        // The pointer tells which earlier release the content came from.
        fs::path oldFile = root / (old == &mod1 ? "r1" : "r2") / "tavro32.dll";
        ASSERT_TRUE(
            ApplyPublishedPatch(oldFile.string(), patch.string(), (root / "out").string(), error))
            << error;
        EXPECT_EQ(Crc(ReadFile(root / "out")), Crc(mod3));
    }
    // Applied to the wrong base the patch is refused or gives another CRC.
    std::snprintf(name, sizeof name, "tavro32.dll.patch_%08x_%08x", Crc(mod1), Crc(mod3));
    // Either outcome is accepted: the patch may be refused outright or produce data whose CRC
    // differs from the release's.
    if (ApplyPublishedPatch((root / "r2" / "tavro32.dll").string(), (area / name).string(),
                            (root / "out").string(), error)) {
        EXPECT_NE(Crc(ReadFile(root / "out")), Crc(mod3));
    }
}

// Four bytes that, appended to data, make its CRC-32 zero. The CRC of data followed by x is
// affine in the 32 bits of x, so the bits are found by elimination over GF(2).
std::string SuffixForZeroCrc(const std::string& data)
{
    // The CRC of data followed by x as four bytes, lowest byte first.
    auto crcWith = [&](uint32_t x) {
        std::string d = data;
        for (int i = 0; i < 4; ++i) d += char(x >> (8 * i));
        return Crc(d);
    };
    // The CRC with a zero suffix is the constant part; XOR with it leaves the linear part of each
    // image.
    const uint32_t offset = crcWith(0);
    // Rows: the image of each unit vector, with the vector itself beside it.
    std::vector<std::pair<uint32_t, uint32_t>> rows;
    for (int bit = 0; bit < 32; ++bit) rows.push_back({crcWith(1u << bit) ^ offset, 1u << bit});
    uint32_t wanted = offset, x = 0;  // solve image(x) = offset
    // Elimination from the high bit down: a pivot row with the current bit is removed and XORed
    // out of the rows left, so no later pivot has this bit again.
    for (int bit = 31; bit >= 0; --bit) {
        const uint32_t mask = 1u << bit;
        auto pivot = std::find_if(rows.begin(), rows.end(),
                                  [&](const auto& r) { return (r.first & mask) != 0; });
        // No row has this bit; the bit is skipped and x gets no unit vector for it.
        if (pivot == rows.end()) continue;
        const auto p = *pivot;
        rows.erase(pivot);
        for (auto& r : rows)
            if (r.first & mask) r = {r.first ^ p.first, r.second ^ p.second};
        // When the target still has this bit, the pivot's image is removed from it and its vector
        // added to x; once every bit has been taken out, the image of x equals the constant part
        // and the CRC becomes zero.
        if (wanted & mask) {
            wanted ^= p.first;
            x ^= p.second;
        }
    }
    std::string suffix;
    for (int i = 0; i < 4; ++i) suffix += char(x >> (8 * i));
    return suffix;
}

TEST_F(UpdateAreaTest, FileWithCrcZeroFailsThePublishNamingIt)
{
    // Both calls use seed 21, so the suffix is computed for exactly the bytes it is appended to.
    const std::string data = Random(5000, 21) + SuffixForZeroCrc(Random(5000, 21));
    ASSERT_EQ(Crc(data), 0u);
    WriteFile(root / "r1" / "zero.dll", data);
    WriteFile(root / "r1" / "a.vdb", "base");
    WriteFile(root / "r1" / "MANIFEST", "+a.vdb\n+zero.dll\n");
    PublishRequest req{(root / "r1").string(), {}, (root / "area").string(), "1"};
    PublishReport report;
    std::string error;
    EXPECT_FALSE(BuildUpdateArea(req, report, error));
    EXPECT_NE(error.find("line 2: the CRC-32 of zero.dll is 00000000"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(root / "area" / "tavro32.lst"));
    // One byte more and it publishes.
    WriteFile(root / "r1" / "zero.dll", data + "!");
    EXPECT_TRUE(BuildUpdateArea(req, report, error)) << error;
}

TEST_F(UpdateAreaTest, BadManifestsAreReported)
{
    WriteFile(root / "r1" / "a.dll", "a");
    struct {
        const char* manifest;
        const char* reason;
    } cases[] = {
        {"+missing.dll\n", "cannot read missing.dll"},
        {"*a.dll\n", "unknown action"},
        {"+a.dll,1234\n", "no comma allowed"},
        {"+sub\\*.dll\n", "bad file name"},
    };
    // Each manifest must fail, with its own reason in the error text.
    for (const auto& c : cases) {
        WriteFile(root / "r1" / "MANIFEST", c.manifest);
        PublishRequest req{(root / "r1").string(), {}, (root / "area").string(), "1"};
        PublishReport report;
        std::string error;
        EXPECT_FALSE(BuildUpdateArea(req, report, error)) << c.manifest;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    // With the manifest gone altogether, the publish fails and names the missing MANIFEST.
    fs::remove(root / "r1" / "MANIFEST");
    PublishRequest req{(root / "r1").string(), {}, (root / "area").string(), "1"};
    PublishReport report;
    std::string error;
    EXPECT_FALSE(BuildUpdateArea(req, report, error));
    EXPECT_NE(error.find("no MANIFEST"), std::string::npos);
}
