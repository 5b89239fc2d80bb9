// Reading a response's status and header texts for the HTTP transport.
#include "ResponseHeaders.h"

#include <cstddef>
#include <cstdio>
#include <limits>

namespace transport {

namespace {

constexpr unsigned long kStatusOk = 200;
constexpr unsigned long kStatusPartial = 206;
constexpr unsigned long kStatusUnauthorized = 401;
constexpr unsigned long kStatusProxyAuth = 407;
constexpr unsigned long kStatusRangeNotSatisfiable = 416;
// ActionForStatus checks this list only after its switch, so any code found in neither place is a
// server error.
constexpr unsigned long kRedirectStatuses[] = {301, 302, 303, 307, 308};

// The earliest year a Windows file time holds.
constexpr unsigned kFirstYear = 1601;
// Two-digit years below this are 20yy, the others 19yy.
constexpr unsigned kTwoDigitYearPivot = 70;
// A seconds value of 60 passes IsPossible and is stored as 59.
constexpr unsigned kLeapSecond = 60;

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};
const char* const kZones[] = {"GMT", "UTC"};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The whole word must match, ignoring ASCII case: "SUN" matches "Sun", but "Sunday" does not,
// because the lengths must also be equal.
bool SameWord(const std::string& word, const char* name)
{
    size_t i = 0;
    for (; name[i] != '\0'; ++i)
        if (i >= word.size() || Lower(word[i]) != Lower(name[i])) return false;
    return i == word.size();
}

// The text without blanks at either end.
std::string Trimmed(const std::string& text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// A left-to-right reader over one text; every step leaves the position unchanged when it
// fails, and none reads past the end.
class Cursor {
public:
    // The cursor holds a reference, so the text must outlive it; each caller here passes a local
    // string that does.
    explicit Cursor(const std::string& text) : text_(text) {}

    bool AtEnd() const { return pos_ == text_.size(); }
    bool Take(char c)
    {
        if (AtEnd() || text_[pos_] != c) return false;
        ++pos_;
        return true;
    }
    // One blank or more.
    bool Blanks()
    {
        const size_t start = pos_;
        while (!AtEnd() && IsBlank(text_[pos_])) ++pos_;
        return pos_ > start;
    }
    // A run of letters.
    std::string Word()
    {
        const size_t start = pos_;
        while (!AtEnd() && ((text_[pos_] >= 'a' && text_[pos_] <= 'z') ||
                            (text_[pos_] >= 'A' && text_[pos_] <= 'Z')))
            ++pos_;
        // Returns empty when no letter is at the position, which leaves the position unchanged;
        // callers then fail their name lookup.
        return text_.substr(start, pos_ - start);
    }
    // A decimal number of minDigits..maxDigits digits (the run of digits must end there).
    std::optional<unsigned> Number(size_t minDigits, size_t maxDigits, size_t* digits = nullptr)
    {
        size_t end = pos_;
        while (end < text_.size() && IsDigit(text_[end])) ++end;
        const size_t count = end - pos_;
        // A longer run fails instead of being split, so "123" with at most 2 digits is refused.
        // Callers ask for at most 4 digits, which keeps the value below 10000.
        if (count < minDigits || count > maxDigits) return std::nullopt;
        unsigned value = 0;
        for (; pos_ < end; ++pos_) value = value * 10 + unsigned(text_[pos_] - '0');
        if (digits) *digits = count;
        return value;
    }
    // A decimal number of up to 64 bits.
    std::optional<std::uint64_t> Number64()
    {
        constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
        size_t at = pos_;
        std::uint64_t value = 0;
        while (at < text_.size() && IsDigit(text_[at])) {
            const unsigned digit = unsigned(text_[at] - '0');
            // Refuses a value above 2^64 - 1. At the last digit of 18446744073709551615 the value
            // is 1844674407370955161, which equals (kMax - 5) / 10, so the 5 is taken; for a 6 the
            // bound is one less, and the number is refused.
            if (value > (kMax - digit) / 10) return std::nullopt;
            value = value * 10 + digit;
            ++at;
        }
        // When there is no digit at all, such as a sign or '*', there is no number, and the
        // position stays where it was.
        if (at == pos_) return std::nullopt;
        pos_ = at;
        return value;
    }

private:
    const std::string& text_;
    size_t pos_ = 0;
};

bool IsLeapYear(unsigned year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned DaysInMonth(unsigned month, unsigned year)
{
    static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// 0 = Sunday, for a valid date of the Gregorian calendar.
unsigned DayOfWeek(unsigned year, unsigned month, unsigned day)
{
    // Worked for Sun, 06 Nov 1994: 1994 + 498 - 19 + 4 + kOffsets[10] (2) + 6 = 2485, and 2485 % 7
    // = 0, which is Sunday.
    static const unsigned kOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (month < 3) --year;
    return (year + year / 4 - year / 100 + year / 400 + kOffsets[month - 1] + day) % 7;
}

// The month number (1..12) of a three-letter month name; 0 when it is none.
unsigned MonthOf(const std::string& word)
{
    for (unsigned i = 0; i < 12; ++i)
        if (SameWord(word, kMonths[i])) return i + 1;
    return 0;
}

bool IsDayName(const std::string& word)
{
    for (unsigned i = 0; i < 7; ++i)
        if (SameWord(word, kShortDays[i]) || SameWord(word, kLongDays[i])) return true;
    return false;
}

bool IsZone(const std::string& word)
{
    for (const char* zone : kZones)
        if (SameWord(word, zone)) return true;
    return false;
}

// "HH:MM:SS" into date.
bool ReadTimeOfDay(Cursor& in, HttpDate& date)
{
    const auto hour = in.Number(2, 2);
    if (!hour || !in.Take(':')) return false;
    const auto minute = in.Number(2, 2);
    if (!minute || !in.Take(':')) return false;
    const auto second = in.Number(2, 2);
    if (!second) return false;
    date.hour = *hour;
    date.minute = *minute;
    date.second = *second;
    return true;
}

// A year of four digits as it stands, of two digits by the pivot.
bool ReadYear(Cursor& in, HttpDate& date)
{
    size_t digits = 0;
    const auto year = in.Number(2, 4, &digits);
    // Three digits fit neither form and are refused. "94" becomes 1994 and "05" becomes 2005.
    if (!year || digits == 3) return false;
    date.year = digits == 4 ? *year : *year + (*year < kTwoDigitYearPivot ? 2000 : 1900);
    return true;
}

// After "Day, ": "DD Mon YYYY HH:MM:SS GMT" or "DD-Mon-YY HH:MM:SS GMT".
bool ReadDayFirstForm(Cursor& in, HttpDate& date)
{
    const auto day = in.Number(1, 2);
    if (!day) return false;
    // The separator after the day decides the form, and the same separator must follow the month,
    // so "06-Nov 94" is refused.
    const bool dashed = in.Take('-');
    if (!dashed && !in.Blanks()) return false;
    date.day = *day;
    date.month = MonthOf(in.Word());
    if (date.month == 0) return false;
    if (dashed ? !in.Take('-') : !in.Blanks()) return false;
    if (!ReadYear(in, date) || !in.Blanks() || !ReadTimeOfDay(in, date) || !in.Blanks())
        return false;
    // Only the zone word is checked here; ParseHttpDate's end test refuses anything that follows
    // it.
    return IsZone(in.Word());
}

// After "Day ": "Mon DD HH:MM:SS YYYY" (the day padded with a blank or a zero).
bool ReadMonthFirstForm(Cursor& in, HttpDate& date)
{
    date.month = MonthOf(in.Word());
    if (date.month == 0 || !in.Blanks()) return false;
    // Blanks accepts one or more blanks and Number takes 1 or 2 digits, so "Nov  6" and "Nov 06"
    // both read as day 6.
    const auto day = in.Number(1, 2);
    if (!day || !in.Blanks()) return false;
    date.day = *day;
    if (!ReadTimeOfDay(in, date) || !in.Blanks()) return false;
    size_t digits = 0;
    const auto year = in.Number(4, 4, &digits);
    if (!year) return false;
    date.year = *year;
    return true;
}

bool IsPossible(HttpDate& date)
{
    // Four digits give at most 9999, so only the lower bound of the year needs a test.
    if (date.year < kFirstYear || date.month < 1 || date.month > 12) return false;
    // "29 Feb 1900" fails and "29 Feb 2000" passes, because 1900 is a century year that is not
    // divisible by 400.
    if (date.day < 1 || date.day > DaysInMonth(date.month, date.year)) return false;
    if (date.hour > 23 || date.minute > 59 || date.second > kLeapSecond) return false;
    // This step changes the caller's date in place, which is why the function takes a non-const
    // reference.
    if (date.second == kLeapSecond) date.second = kLeapSecond - 1;
    return true;
}

}  // namespace

StatusAction ActionForStatus(unsigned long code)
{
    switch (code) {
        case kStatusPartial: return StatusAction::ContinuePartial;
        case kStatusOk: return StatusAction::Whole;
        case kStatusUnauthorized: return StatusAction::ServerLogin;
        case kStatusProxyAuth: return StatusAction::ProxyLogin;
        case kStatusRangeNotSatisfiable: return StatusAction::RangeRefused;
        default: break;
    }
    for (unsigned long redirect : kRedirectStatuses)
        if (code == redirect) return StatusAction::Redirect;
    return StatusAction::ServerError;
}

bool HasHeaderLines(const std::string& raw)
{
    const size_t firstEnd = raw.find("\r\n");
    // The colon search starts at the end of the status line, so a colon in the status line does
    // not count. "HTTP/1.1 200 OK\r\n\r\n" gives false, and a block with "\r\nServer: x\r\n" gives
    // true.
    return firstEnd != std::string::npos && raw.find(':', firstEnd) != std::string::npos;
}

std::optional<std::uint64_t> ParseContentLength(const std::string& text)
{
    const std::string value = Trimmed(text);
    Cursor in(value);
    const auto length = in.Number64();
    // The end test refuses trailing text such as "12abc" or "1 2"; "\t42 " gives 42.
    if (!length || !in.AtEnd()) return std::nullopt;
    return length;
}

std::optional<ContentRange> ParseContentRange(const std::string& text)
{
    const std::string value = Trimmed(text);
    Cursor in(value);
    // An empty text gives an empty word and fails here, so a missing header yields no range.
    if (!SameWord(in.Word(), "bytes") || !in.Blanks()) return std::nullopt;
    ContentRange range;
    const auto first = in.Number64();
    if (!first || !in.Take('-')) return std::nullopt;
    const auto last = in.Number64();
    if (!last || !in.Take('/')) return std::nullopt;
    range.first = *first;
    range.last = *last;
    if (!in.Take('*')) {
        range.total = in.Number64();
        if (!range.total) return std::nullopt;
    }
    if (!in.AtEnd() || range.first > range.last) return std::nullopt;
    // "bytes 0-99/100" is kept, but "bytes 0-0/0" is refused, because the last byte must lie
    // inside the file.
    if (range.total && range.last >= *range.total) return std::nullopt;
    return range;
}

PartialBody PlacePartialBody(const std::string& contentRange, std::uint64_t partial)
{
    if (contentRange.empty()) return PartialBody::Continue;
    const auto range = ParseContentRange(contentRange);
    if (!range) return PartialBody::Unusable;
    if (range->total && range->last + 1 != *range->total) return PartialBody::Unusable;
    if (range->first == partial) return PartialBody::Continue;
    // When partial is 0, a range starting at 0 has already matched above as Continue, which writes
    // to the same place.
    if (range->first == 0) return PartialBody::Whole;
    return PartialBody::Unusable;
}

std::optional<HttpDate> ParseHttpDate(const std::string& text)
{
    const std::string value = Trimmed(text);
    Cursor in(value);
    if (!IsDayName(in.Word())) return std::nullopt;
    HttpDate date;
    bool read = false;
    // A comma after the day name selects the day-first forms, and no comma selects the
    // asctime-style form, so "Sun 06 Nov 1994 08:49:37 GMT" is refused.
    if (in.Take(',')) {
        read = in.Blanks() && ReadDayFirstForm(in, date);
    } else {
        read = in.Blanks() && ReadMonthFirstForm(in, date);
    }
    // The end test refuses trailing text. IsPossible then rejects dates such as 31 Apr and may
    // turn second 60 into 59.
    if (!read || !in.AtEnd() || !IsPossible(date)) return std::nullopt;
    return date;
}

std::string FormatHttpDate(const HttpDate& d)
{
    // This guards the table lookups: the month indexes kMonths and the weekday offsets, so it must
    // be 1..12; a day of 0 is refused as well.
    if (d.month < 1 || d.month > 12 || d.day < 1) return {};
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02u %s %04u %02u:%02u:%02u GMT",
                  kShortDays[DayOfWeek(d.year, d.month, d.day)], d.day, kMonths[d.month - 1],
                  d.year, d.hour, d.minute, d.second);
    return text;
}

}  // namespace transport
