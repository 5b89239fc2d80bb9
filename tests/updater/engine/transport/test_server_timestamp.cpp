// The timestamp files and the freshness rule that skips a server older than what is installed.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ServerTimestamp.h"
#include "TempFolder.h"

namespace {

struct TimestampCase {
    std::string content;
    std::int64_t value;
};

TEST(ServerTimestamp, TheFileIsASigned64BitDecimalOfAtMost64Bytes)
{
    tvtest::TempFolder folder{"tvstamp"};
    const TimestampCase cases[] = {
        {"1700000000", 1700000000},
        {"  20261214\r\n", 20261214},
        {"-5", -5},
        {"+42", 42},
        {"123abc", 123},
        {"abc", 0},
        {"", 0},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"99999999999999999999", INT64_MAX},
        {std::string(63, ' ') + "7", 7},  // 64 bytes
        {std::string(64, ' ') + "7", 0},  // 65 bytes: too long
    };
    for (const TimestampCase& c : cases) {
        SCOPED_TRACE("'" + c.content + "'");
        const std::string path = folder.Write("timestamp", c.content);
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(tavro::ReadTimestampFile(path), c.value);
    }
    EXPECT_EQ(tavro::ReadTimestampFile(folder.File("missing")), 0);
}

TEST(ServerTimestamp, OnlyAStrictlySmallerServerValueIsOlder)
{
    struct Case {
        std::int64_t local, server;
        bool older;
    } cases[] = {
        {100, 99, true},
        {100, 100, false},
        {100, 101, false},
        {100, 0, true},
        {-1, -2, true},
        {0, -5, true},
        {INT64_MAX, INT64_MIN, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tavro::IsServerOlder(c.local, c.server), c.older) << c.local << " " << c.server;
}

}  // namespace
