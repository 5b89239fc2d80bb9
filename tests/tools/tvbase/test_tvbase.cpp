// The base compiler: the header fields and records it writes, and the errors it reports
// (with the source line) for bad sources.
#include "TempFolder.h"
#include "TestFiles.h"
#include "format/Checksums.h"
#include "format/VdbFormat.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Each test gets a new fixture and so its own temp folder, which holds the source, out.vdb and
// errors.txt; every Compile writes over the previous out.vdb and errors.txt.
class Tvbase : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const std::string& content)
    {
        return folder_.Write(name, content);
    }

    // Runs the compiler; returns its exit code and fills the error output.
    int Compile(const std::string& source, std::string* errors)
    {
        const std::string out = folder_.File("out.vdb");
        const std::string log = folder_.File("errors.txt");
        // Both paths sit in single quotes so that a space in the temp folder does not split them;
        // only stderr is redirected, into errors.txt.
        const std::string command =
            std::string(TAVRO_TVBASE) + " '" + source + "' '" + out + "' 2>'" + log + "'";
        const int status = std::system(command.c_str());
        *errors = tvtest::ReadFile(log);
        // A compiler killed by a signal yields -1, an exit code no test expects, so a crash fails
        // the check instead of passing as 0 or 1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string Output() { return folder_.Read("out.vdb"); }

    tvtest::TempFolder folder_{"tvbase"};
};

TEST_F(Tvbase, WritesTheHeaderFieldsAndRecords)
{
    // The file record reads this file when the source is compiled; its seven bytes give the size 7
    // and the digest checked below.
    Write("sample.bin", "hash me");
    const std::string source =
        Write("base.txt",
              "# a comment\n"
              "title \"Test base\"\n"
              "kind main\n"
              "number 0\n"
              "sort 300 8193 7\n"
              "created 1796083200\n"
              "record 1 \"Text.Name\" text \"ab\\x00\\\\c\"   # trailing comment\n"
              "record 4 \"Hex.Name\" hex 4D5A at 0\n"
              "record 9 \"Hash.Name\" file \"sample.bin\"\n"
              "record 2 \"Hang.Name\" text \"zz\" action hang\n"
              "record 1 \"Packer.Name\" text \"PK1\" at 2 action packed\n");
    std::string errors;
    ASSERT_EQ(Compile(source, &errors), 0) << errors;
    const std::string vdb = Output();
    ASSERT_GT(vdb.size(), kVdbHeaderSize);
    const unsigned char* h = reinterpret_cast<const unsigned char*>(vdb.data());
    EXPECT_EQ(vdb.substr(0, 4), "ITVR");
    EXPECT_EQ(vdb.substr(44, 4), "nayk");
    // Only the five record lines count; the comment, title and other header lines add none.
    EXPECT_EQ(VdbGet32(h + vdb::kRecordCountOffset), 5u);
    EXPECT_EQ(VdbGet16(h + vdb::kSortKey1Offset), 300);
    EXPECT_EQ(VdbGet16(h + vdb::kSortKey2Offset), 8193);
    EXPECT_EQ(VdbGet16(h + vdb::kSortKey3Offset), 7);
    // The source's "kind main" is expected as 0x8000 in this field.
    EXPECT_EQ(VdbGet16(h + vdb::kKindOffset), 0x8000);
    EXPECT_EQ(VdbGet32(h + vdb::kCreatedOffset), 1796083200u);
    // The area size and the CRC both cover every byte after the header, and the CRC starts from 0.
    EXPECT_EQ(VdbGet32(h + vdb::kAreaSizeOffset), vdb.size() - kVdbHeaderSize);
    EXPECT_EQ(VdbGet32(h + vdb::kAreaCrcOffset),
              Crc32Update(0, h + kVdbHeaderSize, vdb.size() - kVdbHeaderSize));
    // First record: type anywhere, category 1, the escaped bytes.
    const unsigned char* r = h + kVdbHeaderSize;
    EXPECT_EQ(r[2], VDB_PATTERN_ANYWHERE);
    EXPECT_EQ(r[3], 1);
    // Record layout as read here: a 16-bit total length at 0, type at 2, category at 3, action at
    // 4, name length at 5, data length at 6, a 32-bit value at 8, then the name from 12 and the
    // data after it.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 12), r[5]), "Text.Name");
    // The source's escapes give five bytes: a, b, NUL, backslash, c. The explicit length keeps the
    // NUL in the expected string.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 12 + r[5]), VdbGet16(r + 6)),
              std::string("ab\0\\c", 5));
    // Records follow in source order, and each record's leading length steps to the next one.
    r += VdbGet16(r);
    EXPECT_EQ(r[2], VDB_PATTERN_AT);
    r += VdbGet16(r);
    EXPECT_EQ(r[2], VDB_HASH);
    // For a file record, the 32-bit value holds the file's size and the data holds its 16-byte
    // MD5.
    EXPECT_EQ(VdbGet32(r + 8), 7u);
    unsigned char digest[16];
    Md5::Digest(reinterpret_cast<const unsigned char*>("hash me"), 7, digest);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 12 + r[5]), 16),
              std::string(reinterpret_cast<const char*>(digest), 16));
    r += VdbGet16(r);
    EXPECT_EQ(r[4], VDB_HANG);
    r += VdbGet16(r);
    EXPECT_EQ(r[2], VDB_PATTERN_AT);
    EXPECT_EQ(r[4], VDB_PACKED);
    EXPECT_EQ(VdbGet32(r + 8), 2u);
}

TEST_F(Tvbase, Md5MatchesKnownDigests)
{
    const struct {
        const char* text;
        const char* hex;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"}};
    for (const auto& c : cases) {
        unsigned char digest[16];
        Md5::Digest(reinterpret_cast<const unsigned char*>(c.text), strlen(c.text), digest);
        char hex[33];
        // Each byte becomes two lowercase hex digits. The size 3 leaves room for the NUL, which
        // the next byte overwrites and the last byte leaves at hex[32].
        for (int i = 0; i < 16; ++i) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
        EXPECT_STREQ(hex, c.hex);
    }
}

TEST_F(Tvbase, BadSourcesFailWithTheLineNumber)
{
    const struct {
        const char* line;
        const char* message;
    } cases[] = {
        {"bogus 1", "unknown keyword"},
        {"record 3 \"N\" text \"x\"", "category"},
        {"record 1 \"N\" hex 4D5", "bad hex"},
        {"record 1 \"N\" text \"open", "unterminated"},
        {"record 1 \"N\" md5 00ff size 3", "32 hex digits"},
        {"record 1 \"N\" text \"\"", "1-4096 bytes"},
        {"record 1 \"N\" text \"x\" action explode", "action"},
        {"record 1 \"N\" text \"x\" action packed", "needs 'at OFFSET'"},
        {"record 1 \"N\" file \"absent.bin\"", "cannot read"},
        {"number 40000", "bad number"},
        {"kind daily", "main or extra"},
    };
    for (const auto& c : cases) {
        const std::string source = Write("bad.txt", std::string("title \"t\"\n") + c.line + "\n");
        std::string errors;
        // A rejected source must end with exit code 1 exactly, and its stderr must carry file:line
        // plus the case's message part.
        EXPECT_EQ(Compile(source, &errors), 1) << c.line;
        EXPECT_NE(errors.find("bad.txt:2:"), std::string::npos) << errors;
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    }
}

}  // namespace
