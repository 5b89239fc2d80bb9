// The timestamp files and the freshness rule that skips a server older than what is installed.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ServerTimestamp.h"
#include "TempFolder.h"

namespace {

// Each row pairs the bytes written to the file with the value ReadTimestampFile must return for
// them.
struct TimestampCase {
    std::string content;
    std::int64_t value;
};

// Leading spaces and a trailing CR LF are accepted, as is a sign. Digits are read up to the first
// non-digit, so "123abc" gives 123, and text with no digits gives 0. Values past the range clamp
// to INT64_MAX. 63 spaces plus "7" is exactly 64 bytes and reads 7; one more space makes 65 bytes
// and reads 0, as does a missing file.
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
        // An empty path marks a failed write, and the assertion ends the test instead of reading a
        // file that was never written.
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(tavro::ReadTimestampFile(path), c.value);
    }
    EXPECT_EQ(tavro::ReadTimestampFile(folder.File("missing")), 0);
}

// Only a strictly smaller server value is older. A server value of 0, the result of an unreadable
// file, is older than a local 100, and even INT64_MIN against INT64_MAX must come out older.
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

// The comparison is made only when the local value is nonzero and the server file was fetched.
// When a server is not skipped, the log line must stay as the caller left it.
TEST(ServerTimestamp, AnOlderServerIsSkippedWithItsLogLineOnlyWhenBothValuesCount)
{
    struct Case {
        std::int64_t local;
        bool fetched;
        std::int64_t server;
        bool skip;
    } cases[] = {
        {0, true, -7, false},     // no local timestamp: no test
        {500, false, 0, false},   // the server's file was not fetched: no test
        {500, true, 500, false},  // equal is used
        {500, true, 501, false}, {500, true, 0, true},  // unreadable server file counts as 0
        {500, true, 499, true},
    };
    for (const Case& c : cases) {
        std::string line = "untouched";
        EXPECT_EQ(
            tavro::SkipOlderServer("http://s.example/windows/", c.local, c.fetched, c.server, line),
            c.skip)
            << c.local << " " << c.fetched << " " << c.server;
        if (!c.skip) {
            EXPECT_EQ(line, "untouched");
        }
    }
    std::string line;
    // A server value of -1 is smaller than the local value, so the server is skipped. The line
    // carries the URL and both values in decimal, word for word.
    ASSERT_TRUE(tavro::SkipOlderServer("http://s.example/windows/", 1700000000, true, -1, line));
    EXPECT_EQ(line,
              "Server http://s.example/windows/ contain old timestamp ( user timestamp = "
              "1700000000, server timestamp = -1 ), skip this server...");
}

}  // namespace
