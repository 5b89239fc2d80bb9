// Reading a response for the transport: the step for each status code, the header-line check,
// Content-Length, Content-Range and where a 206 body goes, and the three HTTP date forms.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "ResponseHeaders.h"

namespace {

using transport::ContentRange;
using transport::HttpDate;
using transport::PartialBody;
using transport::StatusAction;

// Only 200 and 206 lead to reading a body; 401 and 407 ask for server or proxy login, 416 means
// the range was refused, and 301, 302, 303, 307 and 308 redirect. Every other code becomes
// ServerError, including 304, 201, 0 and 2060, so a code is matched as a whole number and not by
// its leading digits.
TEST(ResponseHeaders, EachStatusCodeGivesItsStep)
{
    const struct {
        unsigned long code;
        StatusAction action;
    } cases[] = {
        {200, StatusAction::Whole},        {206, StatusAction::ContinuePartial},
        {401, StatusAction::ServerLogin},  {407, StatusAction::ProxyLogin},
        {416, StatusAction::RangeRefused}, {301, StatusAction::Redirect},
        {302, StatusAction::Redirect},     {303, StatusAction::Redirect},
        {307, StatusAction::Redirect},     {308, StatusAction::Redirect},
        {304, StatusAction::ServerError},  {404, StatusAction::ServerError},
        {500, StatusAction::ServerError},  {0, StatusAction::ServerError},
        {2060, StatusAction::ServerError}, {201, StatusAction::ServerError},
    };
    for (const auto& c : cases) {
        // Names the code in any failure report; EXPECT_EQ lets the loop go on, so one run reports
        // every wrong row.
        SCOPED_TRACE(c.code);
        EXPECT_EQ(transport::ActionForStatus(c.code), c.action);
    }
}

// An answer counts only when a CRLF-ended status line is followed by a line holding a colon. A
// bare status line, a colon inside the status line, or text with no line end all fail. The second
// row shows that the closing blank line is not required.
TEST(ResponseHeaders, AnAnswerNeedsAHeaderLineAfterItsStatusLine)
{
    const struct {
        const char* raw;
        bool answer;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", true},
        {"HTTP/1.1 200 OK\r\nServer:x\r\n", true},
        {"HTTP/1.1 200 OK\r\n\r\n", false},
        {"HTTP/1.1 200 OK: no header\r\n\r\n", false},
        {"garbage: with a colon but no line end", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(transport::HasHeaderLines(c.raw), c.answer);
    }
}

// Blanks and tabs around the digits are trimmed and leading zeros are allowed ("000100" gives
// 100). Signs, a hex prefix, inner blanks, letters and empty or blank-only text give nullopt.
TEST(ResponseHeaders, ContentLengthIsDigitsOnlyWithinSixtyFourBits)
{
    // 18446744073709551615 is the largest accepted value; the row one above it checks that
    // overflow is refused rather than wrapped.
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    const struct {
        const char* text;
        std::optional<std::uint64_t> length;
    } cases[] = {
        {"0", 0},
        {"1234", 1234},
        {" 42 ", 42},
        {"\t7", 7},
        {"000100", 100},
        {"99999999999999999", 99999999999999999ull},
        {"18446744073709551615", kMax},
        {"18446744073709551616", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"-1", std::nullopt},
        {"+5", std::nullopt},
        {"12a", std::nullopt},
        {"1 2", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        EXPECT_EQ(transport::ParseContentLength(c.text), c.length);
    }
}

TEST(ResponseHeaders, ContentRangeNamesAnOrderedRangeInsideItsTotal)
{
    const struct {
        const char* text;
        bool read;
        std::uint64_t first, last;
        std::optional<std::uint64_t> total;
    } cases[] = {
        {"bytes 9000-17999/18000", true, 9000, 17999, 18000},
        {"BYTES 0-0/1", true, 0, 0, 1},
        {"  bytes 5-9/*  ", true, 5, 9, std::nullopt},
        {"bytes 0-18446744073709551614/18446744073709551615", true, 0, 18446744073709551614ull,
         18446744073709551615ull},
        {"bytes 10-9/100", false, 0, 0, std::nullopt},
        {"bytes 0-100/100", false, 0, 0, std::nullopt},
        {"bytes */18000", false, 0, 0, std::nullopt},
        {"bytes 1-2", false, 0, 0, std::nullopt},
        {"bytes=1-2/3", false, 0, 0, std::nullopt},
        {"items 1-2/3", false, 0, 0, std::nullopt},
        {"bytes 1-2/3x", false, 0, 0, std::nullopt},
        {"bytes -1-2/3", false, 0, 0, std::nullopt},
        {"bytes 0-1/18446744073709551616", false, 0, 0, std::nullopt},
        {"", false, 0, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        const std::optional<ContentRange> range = transport::ParseContentRange(c.text);
        // ASSERT, because the fields below can only be read when a range exists; a mismatch ends
        // the whole test at this row.
        ASSERT_EQ(range.has_value(), c.read);
        // For refused rows the first, last and total columns are only filler and are not compared.
        if (!range) continue;
        EXPECT_EQ(range->first, c.first);
        EXPECT_EQ(range->last, c.last);
        EXPECT_EQ(range->total, c.total);
    }
}

// Rows are Continue when there is no Content-Range or the range starts at the partial size and
// ends at total-1, with an unknown total allowed. For 9000, "9000-17999/18000" continues, since
// 17999 = 18000-1. A range from 0 to the end gives Whole, except when the partial is 0, where it
// simply continues. Anything else is Unusable.
TEST(ResponseHeaders, APartialBodyIsWrittenOnlyWhereItsRangeSaysItBelongs)
{
    const struct {
        const char* contentRange;
        std::uint64_t partial;
        PartialBody place;
    } cases[] = {
        // No Content-Range: the answer continues the partial file at its size.
        {"", 9000, PartialBody::Continue},
        {"bytes 9000-17999/18000", 9000, PartialBody::Continue},
        {"bytes 9000-17999/*", 9000, PartialBody::Continue},
        {"bytes 0-17999/18000", 0, PartialBody::Continue},
        // The server sent the file from its start.
        {"bytes 0-17999/18000", 9000, PartialBody::Whole},
        // Elsewhere than the partial file's end: a hole or an overlap.
        {"bytes 8000-17999/18000", 9000, PartialBody::Unusable},
        {"bytes 9500-17999/18000", 9000, PartialBody::Unusable},
        {"bytes 100-17999/18000", 0, PartialBody::Unusable},
        // A range that stops before the end of the file leaves it short.
        {"bytes 9000-9499/18000", 9000, PartialBody::Unusable},
        {"bytes 0-99/18000", 9000, PartialBody::Unusable},
        {"bytes */18000", 9000, PartialBody::Unusable},
        {"not a range", 9000, PartialBody::Unusable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("'") + c.contentRange + "' after " + std::to_string(c.partial));
        EXPECT_EQ(transport::PlacePartialBody(c.contentRange, c.partial), c.place);
    }
}

// Three forms are accepted: comma form with a four-digit year, hyphen form with a two-digit year
// (24 gives 2024, 69 gives 2069, 70 gives 1970), and the form without commas with the year last.
// Day numbers may be space-padded or zero-padded there. Case and outer blanks are ignored, only
// GMT or UTC is taken, and the weekday is not checked. Leap years follow the century rule (2000
// yes, 1900 no), second 60 is read as 59, and years start at 1601.
TEST(ResponseHeaders, HttpDatesAreReadInTheirThreeForms)
{
    const HttpDate nov6{1994, 11, 6, 8, 49, 37};
    const struct {
        const char* text;
        std::optional<HttpDate> date;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", nov6},
        {"Sunday, 06-Nov-94 08:49:37 GMT", nov6},
        {"Sun Nov  6 08:49:37 1994", nov6},
        {"Sun Nov 06 08:49:37 1994", nov6},
        {"  sun, 06 nov 1994 08:49:37 gmt ", nov6},
        {"Mon, 06 Nov 1994 08:49:37 GMT", nov6},  // the day name is not checked
        {"Sun, 06 Nov 1994 08:49:37 UTC", nov6},
        {"Thursday, 29-Feb-24 23:59:59 GMT", HttpDate{2024, 2, 29, 23, 59, 59}},
        {"Tue, 29 Feb 2000 00:00:00 GMT", HttpDate{2000, 2, 29, 0, 0, 0}},
        {"Wed, 31 Dec 2036 23:59:60 GMT", HttpDate{2036, 12, 31, 23, 59, 59}},
        {"Mon, 01 Jan 1601 00:00:00 GMT", HttpDate{1601, 1, 1, 0, 0, 0}},
        {"Mon, 05-Jan-69 10:00:00 GMT", HttpDate{2069, 1, 5, 10, 0, 0}},
        {"Mon, 05-Jan-70 10:00:00 GMT", HttpDate{1970, 1, 5, 10, 0, 0}},
        {"Wed, 29 Feb 2023 12:00:00 GMT", std::nullopt},
        {"Thu, 29 Feb 1900 12:00:00 GMT", std::nullopt},
        {"Sun, 31 Apr 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 00 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:60:00 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:61 GMT", std::nullopt},
        {"Sun, 06 Nov 1600 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 PST", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 GMT x", std::nullopt},
        {"Sun, 06 Nov 199 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Xyz 1994 08:49:37 GMT", std::nullopt},
        {"Funday, 06 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 8:49:37 GMT", std::nullopt},
        {"Sun Nov  6 08:49:37 94", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        const std::optional<HttpDate> date = transport::ParseHttpDate(c.text);
        // Comparing presence first makes the dereference of c.date below valid only for rows that
        // expect a date.
        ASSERT_EQ(date.has_value(), c.date.has_value());
        if (date) {
            // On a mismatch the parsed value is printed in the comma form, so the failure shows
            // readable fields.
            EXPECT_TRUE(*date == *c.date) << transport::FormatHttpDate(*date);
        }
    }
}

// Formatting always writes the comma form with a weekday taken from the date, zero-padded fields
// and GMT. Parsing that text must give the same fields back across the years 1601 to 9999.
TEST(ResponseHeaders, AFormattedDateCarriesItsWeekdayAndReadsBackTheSame)
{
    const struct {
        HttpDate date;
        const char* text;
    } cases[] = {
        {{1994, 11, 6, 8, 49, 37}, "Sun, 06 Nov 1994 08:49:37 GMT"},
        {{2024, 2, 29, 0, 0, 0}, "Thu, 29 Feb 2024 00:00:00 GMT"},
        {{1601, 1, 1, 0, 0, 0}, "Mon, 01 Jan 1601 00:00:00 GMT"},
        {{2000, 3, 1, 12, 30, 5}, "Wed, 01 Mar 2000 12:30:05 GMT"},
        {{9999, 12, 31, 23, 59, 59}, "Fri, 31 Dec 9999 23:59:59 GMT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(transport::FormatHttpDate(c.date), c.text);
        const std::optional<HttpDate> back = transport::ParseHttpDate(c.text);
        ASSERT_TRUE(back.has_value());
        EXPECT_TRUE(*back == c.date);
    }
}

}  // namespace
