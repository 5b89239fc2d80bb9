// ApplyBinaryPatch: the three formats, the number encoding, old positions outside the old
// file, the size rules and every error result.
#include "BinaryPatch.h"
#include "Crc32.h"
#include "UnpackTestFiles.h"

#include <gtest/gtest.h>

#include <vector>

using namespace unpacktest;

namespace {

struct Entry {
    std::string add;   // new bytes of the add run (the builder stores new - old)
    std::string copy;  // extra bytes (three-number format only)
    int64_t adjust;    // third number, or for the two-number formats the pre-add adjustment
};

// Builds a patch the way a generator would: for each add run the stored byte is the new byte
// minus the old byte at the same old position, where that position lies inside the old file.
std::string BuildPatch(const char* magic, const std::string& old, const std::vector<Entry>& entries,
                       int64_t newLenOverride = -1)
{
    bool three = std::string(magic) == "BSDIFF40";
    std::string ctrl, diff, extra;
    int64_t oldpos = 0, newLen = 0;
    unsigned char num[8];
    auto put = [&](int64_t v) {
        WritePatchNumber(v, num);
        ctrl.append(reinterpret_cast<char*>(num), 8);
    };
    for (const Entry& e : entries) {
        if (!three) oldpos += e.adjust;
        put(int64_t(e.add.size()));
        if (three) {
            put(int64_t(e.copy.size()));
            put(e.adjust);
        } else {
            put(e.adjust);
        }
        for (size_t i = 0; i < e.add.size(); ++i) {
            int64_t op = oldpos + int64_t(i);
            unsigned char o = (op >= 0 && op < int64_t(old.size())) ? old[size_t(op)] : 0;
            diff += char((unsigned char)e.add[i] - o);
        }
        oldpos += int64_t(e.add.size());
        newLen += int64_t(e.add.size());
        if (three) {
            extra += e.copy;
            newLen += int64_t(e.copy.size());
            oldpos += e.adjust;
        }
    }
    std::string header(magic, 8);
    for (int64_t v : {int64_t(ctrl.size()), int64_t(diff.size()),
                      newLenOverride >= 0 ? newLenOverride : newLen}) {
        WritePatchNumber(v, num);
        header.append(reinterpret_cast<char*>(num), 8);
    }
    return header + ctrl + diff + extra;
}

class BinaryPatchTest : public ::testing::Test {
protected:
    TempFolder dir;
    int Apply(const std::string& old, const std::string& patch, std::string& out)
    {
        WriteFile(dir.File("old"), old);
        StdioFile f(std::fopen(dir.File("old").c_str(), "rb"));
        return ApplyBinaryPatch(f.get(), patch, out);
    }
};

struct FormatCase {
    const char* magic;
};
class PatchFormats : public BinaryPatchTest, public ::testing::WithParamInterface<FormatCase> {};

}  // namespace

TEST(PatchNumbers, SignAndMagnitudeWithThirtyOneBitMagnitude)
{
    struct {
        unsigned char bytes[8];
        int64_t value;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {{5, 0, 0, 0, 0, 0, 0, 0}, 5},
        {{5, 0, 0, 0, 0, 0, 0, 0x80}, -5},
        {{0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0}, 0x12345678},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, 0x7FFFFFFF},  // bit 31 is not magnitude
        {{1, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0}, 1},              // bytes 4..6 ignored
        {{1, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0x81}, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadPatchNumber(c.bytes), c.value);
    unsigned char buf[8];
    for (int64_t v :
         {int64_t(0), int64_t(77), int64_t(-77), int64_t(0x7FFFFFFF), int64_t(-0x7FFFFFFF)}) {
        WritePatchNumber(v, buf);
        EXPECT_EQ(ReadPatchNumber(buf), v);
    }
}

TEST_P(PatchFormats, RebuildsTheNewFile)
{
    const std::string magic = GetParam().magic;
    std::string old = "The quick brown fox jumps over the lazy dog, twice over.";
    std::string expect = "The quick brown cat jumps over the lazy dog, twice. Extra";
    std::vector<Entry> entries;
    if (magic == "BSDIFF40") {
        entries = {{expect.substr(0, 50), "", 0}, {"", expect.substr(50), 0}};
    } else {
        entries = {{expect.substr(0, 30), "", 0}, {expect.substr(30), "", 0}};
    }
    std::string out;
    ASSERT_EQ(Apply(old, BuildPatch(magic.c_str(), old, entries), out), kPatchOk);
    EXPECT_EQ(out, expect);
}

INSTANTIATE_TEST_SUITE_P(All, PatchFormats,
                         ::testing::Values(FormatCase{"BSDIFF40"}, FormatCase{"BSDIFF30"},
                                           FormatCase{"QSUFDIFF"}),
                         [](const auto& info) { return std::string(info.param.magic); });

TEST_F(BinaryPatchTest, OldPositionsPastTheEndTakeDifferenceBytesUnchanged)
{
    std::string old = "\x10\x20\x30";
    // Stored difference bytes, with the old file only three bytes long.
    std::string patch = BuildPatch("BSDIFF40", "", {{"\x01\x02\x03\x04\x05\x06", "", 0}});
    std::string out;
    ASSERT_EQ(Apply(old, patch, out), kPatchOk);
    EXPECT_EQ(out, std::string("\x11\x22\x33\x04\x05\x06"));
}

TEST_F(BinaryPatchTest, NegativeOldPositionIsLegalAndLeavesThoseBytesUnchanged)
{
    std::string old = "\x01\x01\x01\x01";
    // Two-number format: oldpos moves to -2 before the add run of four bytes.
    std::string diff = "\x10\x10\x10\x10";
    std::string patch = BuildPatch("BSDIFF30", "", {{diff, "", -2}});
    std::string out;
    ASSERT_EQ(Apply(old, patch, out), kPatchOk);
    EXPECT_EQ(out, std::string("\x10\x10\x11\x11"));

    // Three-number format: the adjustment after the first run moves oldpos below zero.
    patch = BuildPatch("BSDIFF40", "", {{"\x10", "", -5}, {"\x10\x10\x10\x10\x10", "", 0}});
    ASSERT_EQ(Apply(old, patch, out), kPatchOk);
    // First run at oldpos 0; second run at oldpos 1 - 5 = -4: positions -4..0 → only 0 adds.
    EXPECT_EQ(out, std::string("\x11\x10\x10\x10\x10\x11"));
}

TEST_F(BinaryPatchTest, ByteArithmeticWrapsModulo256)
{
    std::string old = "\xF0";
    std::string patch = BuildPatch("BSDIFF40", "", {{"\x20", "", 0}});
    std::string out;
    ASSERT_EQ(Apply(old, patch, out), kPatchOk);
    EXPECT_EQ(out, std::string("\x10"));
}

TEST_F(BinaryPatchTest, TwoBlockFormatWithOneTrailingByteIsRejected)
{
    std::string old = "abcdef";
    for (const char* magic : {"BSDIFF30", "QSUFDIFF"}) {
        std::string patch = BuildPatch(magic, old, {{"abcxyz", "", 0}});
        std::string out;
        ASSERT_EQ(Apply(old, patch, out), kPatchOk) << magic;
        EXPECT_EQ(Apply(old, patch + "!", out), kPatchCorrupt) << magic;
    }
}

TEST_F(BinaryPatchTest, UnusedBytesInAnyBlockAreRejected)
{
    std::string old = "abcdef";
    std::string out;
    // Unused extra bytes: the new length covers only part of the extra block.
    std::string patch = BuildPatch("BSDIFF40", old, {{"abc", "XYZ", 0}}, 5);
    EXPECT_EQ(Apply(old, patch, out), kPatchCorrupt);
    // A second control entry that is never reached.
    patch = BuildPatch("BSDIFF40", old, {{"abc", "", 0}, {"", "", 0}});
    EXPECT_EQ(Apply(old, patch, out), kPatchCorrupt);
    // The extra block's bytes after a complete patch.
    patch = BuildPatch("BSDIFF40", old, {{"abc", "X", 0}}) + "tail";
    EXPECT_EQ(Apply(old, patch, out), kPatchCorrupt);
}

TEST_F(BinaryPatchTest, MalformedPatchesAreCorrupt)
{
    std::string old = "abcdef";
    std::string good = BuildPatch("BSDIFF40", old, {{"abcd", "XY", 1}});
    std::string out;
    ASSERT_EQ(Apply(old, good, out), kPatchOk);
    ASSERT_EQ(out, "abcdXY");

    auto withNumber = [&](size_t offset, int64_t value) {
        std::string p = good;
        WritePatchNumber(value, reinterpret_cast<unsigned char*>(&p[offset]));
        return p;
    };
    struct {
        const char* name;
        std::string patch;
    } cases[] = {
        {"shorter than the header", good.substr(0, 31)},
        {"unknown magic", "BSDIFF41" + good.substr(8)},
        {"negative control length", withNumber(8, -24)},
        {"negative difference length", withNumber(16, -4)},
        {"negative new length", withNumber(24, -6)},
        {"blocks longer than the patch", withNumber(16, 1000)},
        {"new length beyond the blocks", withNumber(24, 7)},
        {"add run past the new length", withNumber(32, 7)},
        {"negative add length", withNumber(32, -1)},
        {"copy run past the new length", withNumber(40, 5)},
        {"negative copy length", withNumber(40, -2)},
        {"control block cut short", withNumber(8, 16)},
    };
    for (const auto& c : cases) {
        out = "untouched";
        EXPECT_EQ(Apply(old, c.patch, out), kPatchCorrupt) << c.name;
        EXPECT_EQ(out, "untouched") << c.name;
    }
}

TEST_F(BinaryPatchTest, MissingOldFileGivesMinusOne)
{
    std::string out;
    EXPECT_EQ(ApplyBinaryPatch(nullptr, BuildPatch("BSDIFF40", "", {{"a", "", 0}}), out),
              kPatchNoArgument);
}

TEST_F(BinaryPatchTest, UnreadableOldFileGivesMinusFour)
{
    WriteFile(dir.File("w"), "abc");
    StdioFile f(std::fopen(dir.File("w").c_str(), "wb"));  // open for writing only: reading fails
    ASSERT_NE(f.get(), nullptr);
    std::fputs("abc", f.get());
    std::string out;
    EXPECT_EQ(ApplyBinaryPatch(f.get(), BuildPatch("BSDIFF40", "abc", {{"abd", "", 0}}), out),
              kPatchOldUnreadable);
}

TEST_F(BinaryPatchTest, WrongBaseAppliesCleanlyButGivesADifferentCrc)
{
    std::string base = "version one of the module";
    std::string expect = "version two of the module";
    std::string patch = BuildPatch("BSDIFF40", base, {{expect, "", 0}});
    std::string out;
    ASSERT_EQ(Apply("VERSION ONE OF THE MODULE", patch, out), kPatchOk);
    EXPECT_NE(Crc32Update(0, out.data(), out.size()), Crc32Update(0, expect.data(), expect.size()));
    ASSERT_EQ(Apply(base, patch, out), kPatchOk);
    EXPECT_EQ(out, expect);
}
