// Fuzz target of the transport's reading of response headers. The first 8 bytes give a status
// code and a partial-file size, the rest is one header text read as every kind of value. Each
// answer is judged by rules written here apart from the reader: a length is the text's digits
// (compared as digit strings), a range is ordered and reads back from its own formatting, a 206
// body is placed only where its range says, a date is a real calendar date (checked against
// the C library's calendar) that reads back from its formatting, and any date the input
// chooses is read back from each of its three forms.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "ResponseHeaders.h"

namespace {

using namespace transport;

// Bytes taken from the front of the input for the status code and the partial size.
constexpr size_t kPrefix = 8;
// The largest 64-bit value in decimal.
const std::string kMaxDigits = "18446744073709551615";

void Require(bool condition)
{
    if (!condition) std::abort();
}

bool Blank(char c)
{
    return c == ' ' || c == '\t';
}

std::string Trim(const std::string& text)
{
    size_t b = 0, e = text.size();
    while (b < e && Blank(text[b])) ++b;
    while (e > b && Blank(text[e - 1])) --e;
    return text.substr(b, e - b);
}

void JudgeStatus(unsigned long code)
{
    const StatusAction action = ActionForStatus(code);
    const bool redirect = code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
    Require((action == StatusAction::Redirect) == redirect);
    Require((action == StatusAction::Whole) == (code == 200));
    Require((action == StatusAction::ContinuePartial) == (code == 206));
    Require((action == StatusAction::RangeRefused) == (code == 416));
}

void JudgeHeaderLines(const std::string& text)
{
    const size_t end = text.find("\r\n");
    const bool expected = end != std::string::npos &&
                          std::memchr(text.data() + end, ':', text.size() - end) != nullptr;
    Require(HasHeaderLines(text) == expected);
}

// A length is read exactly when the trimmed text is digits whose value fits 64 bits.
void JudgeContentLength(const std::string& text)
{
    const std::string digits = Trim(text);
    bool allDigits = !digits.empty();
    for (char c : digits) allDigits = allDigits && c >= '0' && c <= '9';
    std::string significant = digits.substr(std::min(digits.find_first_not_of('0'), digits.size()));
    if (allDigits && significant.empty()) significant = "0";
    const bool fits =
        allDigits && (significant.size() < kMaxDigits.size() ||
                      (significant.size() == kMaxDigits.size() && significant <= kMaxDigits));
    const auto length = ParseContentLength(text);
    Require(length.has_value() == fits);
    if (length) Require(std::to_string(*length) == significant);
}

std::string FormatRange(const ContentRange& r)
{
    return "bytes " + std::to_string(r.first) + "-" + std::to_string(r.last) + "/" +
           (r.total ? std::to_string(*r.total) : std::string("*"));
}

void JudgeContentRange(const std::string& text, std::uint64_t partial)
{
    const auto range = ParseContentRange(text);
    if (range) {
        Require(range->first <= range->last);
        if (range->total) Require(range->last < *range->total);
        const auto again = ParseContentRange(FormatRange(*range));
        Require(again && again->first == range->first && again->last == range->last &&
                again->total == range->total);
    }
    const PartialBody place = PlacePartialBody(text, partial);
    if (text.empty()) {
        Require(place == PartialBody::Continue);
        return;
    }
    if (!range) {
        Require(place == PartialBody::Unusable);
        return;
    }
    const bool toTheEnd = !range->total || range->last + 1 == *range->total;
    if (place == PartialBody::Continue) Require(toTheEnd && range->first == partial);
    if (place == PartialBody::Whole) Require(toTheEnd && range->first == 0 && partial != 0);
    if (place == PartialBody::Unusable)
        Require(!toTheEnd || (range->first != partial && range->first != 0));
}

// Whether the C library's calendar has this date as it stands.
bool CalendarHas(const HttpDate& d, int* weekday)
{
    std::tm tm = {};
    tm.tm_year = int(d.year) - 1900;
    tm.tm_mon = int(d.month) - 1;
    tm.tm_mday = int(d.day);
    tm.tm_hour = int(d.hour);
    tm.tm_min = int(d.minute);
    tm.tm_sec = int(d.second);
    const std::time_t t = ::timegm(&tm);
    std::tm back = {};
    if (!::gmtime_r(&t, &back)) return false;
    *weekday = back.tm_wday;
    // timegm normalises its argument: compare with the date itself.
    return back.tm_year == int(d.year) - 1900 && back.tm_mon == int(d.month) - 1 &&
           back.tm_mday == int(d.day) && back.tm_hour == int(d.hour) &&
           back.tm_min == int(d.minute) && back.tm_sec == int(d.second);
}

const char* const kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};
const char* const kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void JudgeDate(const std::string& text)
{
    const auto date = ParseHttpDate(text);
    if (!date) return;
    Require(date->year >= 1601 && date->year <= 9999);
    int weekday = 0;
    Require(CalendarHas(*date, &weekday));
    const std::string formatted = FormatHttpDate(*date);
    Require(formatted.compare(0, 3, kDayNames[weekday]) == 0);
    const auto again = ParseHttpDate(formatted);
    Require(again && *again == *date);
}

// A date chosen by the input, written in each of the three forms, reads back as itself. Half
// the years are century years and half the days the last days of a month, where calendars err.
void JudgeChosenDate(const uint8_t* b)
{
    constexpr unsigned kFirstCentury = 17, kCenturies = 83;  // 1700..9900
    HttpDate d;
    if (b[0] & 0x80)
        d.year = 100 * (kFirstCentury + b[1] % kCenturies);
    else
        d.year = 1601 + (unsigned(b[0]) | unsigned(b[1]) << 8) % (9999 - 1601 + 1);
    d.month = 1 + b[2] % 12;
    d.day = (b[3] & 0x80) ? 28 + b[3] % 4 : 1 + b[3] % 31;
    d.hour = b[4] % 24;
    d.minute = b[5] % 60;
    d.second = b[6] % 60;
    int weekday = 0;
    if (!CalendarHas(d, &weekday)) {
        Require(!ParseHttpDate(FormatHttpDate(d)).has_value());
        return;
    }
    char text[96];
    std::snprintf(text, sizeof text, "%s, %02u %s %04u %02u:%02u:%02u GMT", kDayNames[weekday],
                  d.day, kMonthNames[d.month - 1], d.year, d.hour, d.minute, d.second);
    Require(ParseHttpDate(text) == d);
    std::snprintf(text, sizeof text, "%s %s %2u %02u:%02u:%02u %04u", kDayNames[weekday],
                  kMonthNames[d.month - 1], d.day, d.hour, d.minute, d.second, d.year);
    Require(ParseHttpDate(text) == d);
    if (d.year >= 1970 && d.year <= 2069) {
        std::snprintf(text, sizeof text, "%s, %02u-%s-%02u %02u:%02u:%02u GMT",
                      kLongDayNames[weekday], d.day, kMonthNames[d.month - 1], d.year % 100, d.hour,
                      d.minute, d.second);
        Require(ParseHttpDate(text) == d);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kPrefix) return 0;
    const unsigned long code = unsigned(data[0]) | unsigned(data[1]) << 8;
    std::uint64_t partial = 0;
    for (size_t i = 2; i < kPrefix; ++i) partial = partial << 8 | data[i];
    const std::string text(reinterpret_cast<const char*>(data) + kPrefix, size - kPrefix);

    JudgeStatus(code);
    JudgeHeaderLines(text);
    JudgeContentLength(text);
    JudgeContentRange(text, partial);
    JudgeDate(text);
    JudgeChosenDate(data + 1);
    return 0;
}
