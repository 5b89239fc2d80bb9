// What the HTTP transport makes of a response: the send loop's step for a status code, whether
// the raw header block holds any header line, and the values of Content-Length, Content-Range
// and Last-Modified. Pure text work apart from WinInet (which only hands the texts over), so it
// runs natively and under the fuzzer. Every text is the server's, untrusted: nothing here reads
// outside it or fails other than by answering "no value".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace transport {

// The send loop's step for a status code.
enum class StatusAction {
    ContinuePartial,  // 206: the body continues the partial file (see PlacePartialBody)
    Whole,            // 200: the body is the whole file
    ServerLogin,      // 401: send again with the server credentials
    ProxyLogin,       // 407: send again with the proxy credentials
    RangeRefused,     // 416: the partial file is unusable
    Redirect,         // 301, 302, 303, 307, 308: follow the Location on the same server
    ServerError,      // any other code: the transfer fails with the server's status text
};
StatusAction ActionForStatus(unsigned long code);

// Whether a raw response header block (status line first, lines ending in CRLF) has at least
// one header line ("name: value") after its status line. Bytes without one are not an HTTP
// answer (WinInet takes them as an old-style body).
bool HasHeaderLines(const std::string& raw);

// The Content-Length value: decimal digits with optional blanks (space, tab) around them.
// Nothing for an empty text (no header), any other character, a sign, or a value beyond 64 bits.
std::optional<std::uint64_t> ParseContentLength(const std::string& text);

// A byte range the server says its body holds: bytes first..last (both included) of a file of
// `total` bytes, when the total is given.
struct ContentRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::optional<std::uint64_t> total;
};
// "bytes FIRST-LAST/TOTAL" or "bytes FIRST-LAST/*" (unit in any case, blanks around the text),
// with FIRST <= LAST < TOTAL. Nothing for anything else, including "bytes */TOTAL" (no range).
std::optional<ContentRange> ParseContentRange(const std::string& text);

// Where the body of a 206 answer belongs, for a transfer holding `partial` bytes already.
enum class PartialBody {
    Continue,  // after the partial file: no Content-Range, or one starting at `partial`
    Whole,     // from the start: the range starts at 0 (the partial file is rewritten)
    Unusable,  // anywhere else, a range that stops before the file's end, or an unreadable
               // Content-Range: writing it would leave a file with a hole or a seam
};
PartialBody PlacePartialBody(const std::string& contentRange, std::uint64_t partial);

// A date and time of day in UTC as an HTTP date gives it.
struct HttpDate {
    unsigned year = 0;    // 1601..9999
    unsigned month = 0;   // 1..12
    unsigned day = 0;     // 1..length of the month
    unsigned hour = 0;    // 0..23
    unsigned minute = 0;  // 0..59
    unsigned second = 0;  // 0..59 (a leap second 60 is read as 59)

    bool operator==(const HttpDate& o) const
    {
        return year == o.year && month == o.month && day == o.day && hour == o.hour &&
               minute == o.minute && second == o.second;
    }
};
// An HTTP date (Last-Modified) in any of its three forms, blanks around it allowed:
//   "Sun, 06 Nov 1994 08:49:37 GMT"   "Sunday, 06-Nov-94 08:49:37 GMT"   "Sun Nov  6 08:49:37 1994"
// Day and month names in any case; the day name is not checked against the date; a two-digit
// year below 70 is 20yy, otherwise 19yy. Nothing for any other text or an impossible date.
std::optional<HttpDate> ParseHttpDate(const std::string& text);

// "Sun, 06 Nov 1994 08:49:37 GMT" for a date ParseHttpDate gives.
std::string FormatHttpDate(const HttpDate& date);

}  // namespace transport
