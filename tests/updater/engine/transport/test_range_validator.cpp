// The validator of a partial download: which answer header becomes it (a strong ETag, else
// Last-Modified, never a weak ETag or a value that could end a header line), and its store
// beside the partial file (written, read back, removed; an unusable stored value is not used).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "RangeValidator.h"
#include "TempFolder.h"

namespace {

using transport::ChooseValidator;
using transport::KeepValidator;
using transport::ReadValidator;

constexpr char kDate[] = "Fri, 02 Jan 2026 03:04:05 GMT";

TEST(ChooseValidator, StrongETagElseLastModifiedElseNothing)
{
    const std::string tooLong(transport::kMaxValidatorLength + 1, 'a');
    const struct {
        std::string etag, lastModified, chosen;
        const char* label;
    } cases[] = {
        {"\"5f1-2a\"", kDate, "\"5f1-2a\"", "strong ETag"},
        {"W/\"5f1-2a\"", kDate, kDate, "weak ETag: the date"},
        {"", kDate, kDate, "no ETag"},
        {"W/\"x\"", "", "", "weak ETag, no date"},
        {"", "", "", "neither"},
        {"\"a\"\r\nX-Injected: 1", kDate, kDate, "line break in the ETag"},
        {"", std::string(kDate) + "\nRange: bytes=0-", "", "line break in the date"},
        {tooLong, "", "", "too long"},
        {std::string("\"a\0b\"", 5), "", "", "NUL byte"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChooseValidator(c.etag, c.lastModified), c.chosen) << c.label;
}

TEST(ValidatorStore, KeptReadBackAndRemoved)
{
    tvtest::TempFolder folder{"tvvalid"};
    const std::string partial = folder.File("f.bin");
    EXPECT_EQ(ReadValidator(partial), "");
    ASSERT_TRUE(KeepValidator(partial, "\"5f1-2a\""));
    EXPECT_EQ(ReadValidator(partial), "\"5f1-2a\"");
    ASSERT_TRUE(KeepValidator(partial, kDate));
    EXPECT_EQ(ReadValidator(partial), kDate);
    ASSERT_TRUE(KeepValidator(partial, ""));
    EXPECT_EQ(ReadValidator(partial), "");
    std::ifstream gone(partial + transport::kValidatorSuffix);
    EXPECT_FALSE(gone.good());
}

TEST(ValidatorStore, AStoredValueThatCouldEndAHeaderLineIsNotUsed)
{
    tvtest::TempFolder folder{"tvvalid"};
    const std::string partial = folder.File("f.bin");
    std::ofstream(partial + transport::kValidatorSuffix, std::ios::binary)
        << "\"a\"\r\nX-Injected: 1";
    EXPECT_EQ(ReadValidator(partial), "");
}

}  // namespace
