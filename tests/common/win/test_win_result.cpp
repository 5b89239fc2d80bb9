// Results carry the system error, the failed operation and its subject to the one who logs
// them.
#include "WinResult.h"

#include <gtest/gtest.h>

#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

namespace {

// Gives either a failure with error 13, operation "ParseNumber" and subject "x.ini", or the plain
// value 42, which converts to a successful result.
tavro::WinResult<int> Parse(bool good)
{
    if (!good) return tavro::FailureOf(13, "ParseNumber", "x.ini");
    return 42;
}

TEST(WinResult, CarriesValueOrFailure)
{
    auto good = Parse(true);
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(good.value(), 42);
    // status() drops the value but keeps the outcome. For the failed result it still carries error
    // 13.
    EXPECT_TRUE(good.status().ok());

    auto bad = Parse(false);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.failure().error, 13u);
    EXPECT_EQ(bad.failure().operation, "ParseNumber");
    EXPECT_EQ(bad.failure().subject, "x.ini");
    EXPECT_FALSE(bad.status().ok());
    EXPECT_EQ(bad.status().failure().error, 13u);
}

TEST(WinResult, LastFailureTakesTheThreadsError)
{
#ifdef _WIN32
    // The thread's error (errno off Windows) is set just before LastFailure, which reads it into
    // the failure.
    SetLastError(ERROR_FILE_NOT_FOUND);
    const uint32_t expected = ERROR_FILE_NOT_FOUND;
#else
    errno = ENOENT;
    const uint32_t expected = ENOENT;
#endif
    const tavro::WinFailure f = tavro::LastFailure("CreateFileA", "C:\\missing.dll");
    EXPECT_EQ(f.error, expected);
    const std::string text = f.Describe();
    // rfind at 0 checks a prefix: the text starts with the operation, the subject in brackets,
    // then "failed: error" and the number in decimal.
    EXPECT_EQ(
        text.rfind("CreateFileA(C:\\missing.dll) failed: error " + std::to_string(expected), 0), 0u)
        << text;
    // The system's own text follows in brackets, without a line break.
    EXPECT_NE(text.find(" ("), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
}

TEST(WinResult, DescribeWithoutSubjectOrSystemText)
{
    // With no subject there are no brackets after the operation, and 0x7fffffff is written in
    // decimal as 2147483647. Only the prefix is checked, whether or not system text follows.
    EXPECT_EQ(
        tavro::FailureOf(0x7fffffff, "Step").Describe().rfind("Step failed: error 2147483647", 0),
        0u);
    // A default-built WinStatus counts as success.
    tavro::WinStatus ok;
    EXPECT_TRUE(ok.ok());
}

}  // namespace
