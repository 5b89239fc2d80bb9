// Object checks against a statement, for files and for bytes in memory: a matching object,
// one the statement does not name, one of another size, one of the same size with other
// bytes, and a file that cannot be read.
#include <gtest/gtest.h>

#include <string>

#include "ObjectCheck.h"
#include "Sha256.h"
#include "TempFolder.h"

namespace {

const std::string kContent = "the signed bytes of tvrtoday.vdb\n";

tvarea::AreaStatement StatementNaming(const std::string& name, const std::string& content)
{
    tvarea::AreaStatement statement;
    tvarea::AreaObject object;
    object.name = name;
    object.size = content.size();
    tavro::Sha256Digest(content.data(), content.size(), object.sha256);
    statement.objects.push_back(object);
    return statement;
}

struct Case {
    const char* what;
    const char* askedName;
    std::string fileContent;  // what the file (or the bytes) holds
    bool writeFile;
    tvarea::ObjectVerdict verdict;
    const char* describePart;
};

const Case kCases[] = {
    {"matches", "tvrtoday.vdb", kContent, true, tvarea::ObjectVerdict::kMatches, "matches"},
    {"matches whatever the case of the name", "TVRToday.VDB", kContent, true,
     tvarea::ObjectVerdict::kMatches, "matches"},
    {"not named", "tvrdaily.vdb", kContent, true, tvarea::ObjectVerdict::kNotNamed, "not named"},
    {"size differs", "tvrtoday.vdb", kContent + "x", true, tvarea::ObjectVerdict::kSizeDiffers,
     "size differs"},
    {"hash differs", "tvrtoday.vdb", "THE signed bytes of tvrtoday.vdb\n", true,
     tvarea::ObjectVerdict::kHashDiffers, "SHA-256 differs"},
    {"unreadable", "tvrtoday.vdb", kContent, false, tvarea::ObjectVerdict::kUnreadable,
     "cannot be read"},
};

TEST(ObjectCheck, FilesAgainstTheStatement)
{
    const tvarea::AreaStatement statement = StatementNaming("tvrtoday.vdb", kContent);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        tvtest::TempFolder folder("objcheck");
        const std::string path =
            c.writeFile ? folder.Write("object.bin", c.fileContent) : folder.File("absent.bin");
        ASSERT_FALSE(path.empty());
        const tvarea::ObjectCheckResult result =
            tvarea::CheckObjectFile(statement, c.askedName, path);
        EXPECT_EQ(result.verdict, c.verdict);
        EXPECT_EQ(bool(result), c.verdict == tvarea::ObjectVerdict::kMatches);
        EXPECT_NE(result.Describe(c.askedName).find(c.describePart), std::string::npos)
            << result.Describe(c.askedName);
        if (c.verdict == tvarea::ObjectVerdict::kUnreadable) {
            EXPECT_FALSE(result.cause);
        }
    }
}

TEST(ObjectCheck, BytesAgainstTheStatement)
{
    const tvarea::AreaStatement statement = StatementNaming("tvrtoday.vdb", kContent);
    for (const Case& c : kCases) {
        if (!c.writeFile) continue;  // bytes in memory are always readable
        SCOPED_TRACE(c.what);
        const tvarea::ObjectCheckResult result =
            tvarea::CheckObjectBytes(statement, c.askedName, c.fileContent);
        EXPECT_EQ(result.verdict, c.verdict);
    }
}

TEST(ObjectCheck, FileSha256IsTheDigestOfTheWholeFile)
{
    tvtest::TempFolder folder("objcheck");
    // Larger than one read block, so that the loop runs more than once.
    std::string big(600 * 1024, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 131 + (i >> 11));
    const std::string path = folder.Write("big.bin", big);
    uint8_t fromFile[tvarea::kSha256Size], fromBytes[tvarea::kSha256Size];
    uint64_t size = 0;
    ASSERT_TRUE(tvarea::FileSha256(path, fromFile, size));
    tavro::Sha256Digest(big.data(), big.size(), fromBytes);
    EXPECT_EQ(size, big.size());
    EXPECT_EQ(std::string(fromFile, fromFile + 32), std::string(fromBytes, fromBytes + 32));
}

}  // namespace
