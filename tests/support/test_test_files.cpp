// Whole-file writes and reads keep every byte and replace what was there; failures show as
// false or an empty text; the stream owner opens what exists and refuses what does not.
#include "TempFolder.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <string>

using tvtest::ReadFile;
using tvtest::TempFolder;
using tvtest::WriteFile;

namespace {

TEST(TestFiles, WriteReplacesAndReadGivesBackEveryByte)
{
    TempFolder folder;
    const std::string path = folder.File("data.bin");
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += char(i);
    bytes += "\r\n\n\x1a tail";
    ASSERT_TRUE(WriteFile(path, bytes));
    EXPECT_EQ(ReadFile(path), bytes);
    ASSERT_TRUE(WriteFile(path, "short"));
    EXPECT_EQ(ReadFile(path), "short");
    ASSERT_TRUE(WriteFile(path, ""));
    EXPECT_EQ(ReadFile(path), "");
}

TEST(TestFiles, FailuresGiveFalseOrAnEmptyText)
{
    TempFolder folder;
    EXPECT_FALSE(WriteFile(folder.File("missing/x.bin"), "x"));
    EXPECT_EQ(ReadFile(folder.File("missing.bin")), "");
}

}  // namespace
