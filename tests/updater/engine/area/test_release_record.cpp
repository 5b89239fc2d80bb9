// The release record of the update folder: absent reads as none, a damaged record is a
// failure (never taken as zero, which would let any older area in), a written record reads back.
#include <gtest/gtest.h>

#include <string>

#include "CaseNames.h"
#include "ReleaseRecord.h"
#include "TempFolder.h"

namespace {

TEST(ReleaseRecord, AbsentReadsAsNoneAndAWrittenOneReadsBack)
{
    tvtest::TempFolder folder("tvrelease");
    const tavro::WinResult<uint64_t> none = tvarea::ReadReleaseRecord(folder.Dir());
    ASSERT_TRUE(none) << none.failure().Describe();
    EXPECT_EQ(none.value(), 0u);
    for (uint64_t release : {uint64_t(20261214213000), uint64_t(7), uint64_t(20261214213001)}) {
        ASSERT_TRUE(tvarea::WriteReleaseRecord(folder.Dir(), release));
        const tavro::WinResult<uint64_t> read = tvarea::ReadReleaseRecord(folder.Dir());
        ASSERT_TRUE(read) << read.failure().Describe();
        EXPECT_EQ(read.value(), release);
    }
    EXPECT_EQ(folder.Read(tvarea::kReleaseRecordName), "20261214213001\r\n");
}

struct DamagedCase {
    const char* what;
    std::string text;
};

class DamagedRecords : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedRecords, ReadAsAFailure)
{
    tvtest::TempFolder folder("tvrelease");
    ASSERT_FALSE(folder.Write(tvarea::kReleaseRecordName, GetParam().text).empty());
    EXPECT_FALSE(tvarea::ReadReleaseRecord(folder.Dir()));
}

INSTANTIATE_TEST_SUITE_P(
    Area, DamagedRecords,
    ::testing::Values(DamagedCase{"empty", ""}, DamagedCase{"letters", "abc\r\n"},
                      DamagedCase{"leading_zero", "0100\r\n"}, DamagedCase{"sign", "-5\r\n"},
                      DamagedCase{"twenty_digits", "12345678901234567890\r\n"},
                      DamagedCase{"longer_than_a_record", std::string(40, '1')},
                      DamagedCase{"inner_space", "12 34\r\n"}),
    tvtest::NameOfRow());

}  // namespace
