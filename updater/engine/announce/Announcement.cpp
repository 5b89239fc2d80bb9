// Reading of the announcement's key lines and the decisions that need no system call.
#include "Announcement.h"

#include <cctype>
#include <cstdlib>

namespace tvannounce {
namespace {

constexpr const char* kSectionStart = "[windows]";
constexpr const char* kSectionSignature = "[signature]";
constexpr const char* kSignMark = "sign=";
constexpr char kListSeparator = '|';
constexpr char kLineFeed = '\n';
constexpr char kCarriageReturn = '\r';

enum class Key {
    LinkNews,
    LinkDownload,
    FileName,
    IsTime,
    TimeX,
    CmdLine,
    Type,
    GoLst,
    ExcludeOs,
    ExcludeDwl,
    ExcludeLcid
};

struct KeyName {
    const char* text;
    Key key;
};

// In matching order: a line takes the first key that occurs anywhere in it.
constexpr KeyName kKeys[] = {
    {"LinkNews=", Key::LinkNews},
    {"LinkDownload=", Key::LinkDownload},
    {"FileName=", Key::FileName},
    {"isTime=", Key::IsTime},
    {"TimeX=", Key::TimeX},
    {"cmdLine=", Key::CmdLine},
    {"Type=", Key::Type},
    {"GoLST=", Key::GoLst},
    {"ExcludeOS=", Key::ExcludeOs},
    {"ExcludeDwl=", Key::ExcludeDwl},
    {"ExcludeLCID=", Key::ExcludeLcid},
};

std::string Lower(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool Contains(const std::string& line, const char* part)
{
    return line.find(part) != std::string::npos;
}

// line with every occurrence of part removed.
std::string RemoveAll(std::string line, const std::string& part)
{
    for (size_t at = line.find(part); at != std::string::npos; at = line.find(part, at))
        line.erase(at, part.size());
    return line;
}

// The lines of text without their line ends; a final line end opens no further line.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(kLineFeed, start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        while (!line.empty() && line.back() == kCarriageReturn) line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// A decimal value: leading digits only, wrapping like the 32-bit field it fills; no digits: 0.
uint32_t DecimalValue(const std::string& value)
{
    uint32_t result = 0;
    for (char c : value) {
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        result = result * 10u + static_cast<uint32_t>(c - '0');
    }
    return result;
}

// A flag value is set when its first character is other than "0"; an empty value is not set.
bool FlagValue(const std::string& value)
{
    return !value.empty() && value[0] != '0';
}

// A link value: "language|url" with the bar neither first nor last makes a language entry,
// anything else the default link.
void StoreLink(const std::string& value, std::vector<LanguageLink>& entries, std::string& fallback)
{
    const size_t bar = value.find(kListSeparator);
    if (bar != std::string::npos && bar + 1 < value.size() && bar > 0) {
        entries.push_back({Lower(value.substr(0, bar)), value.substr(bar + 1)});
        return;
    }
    fallback = value;
}

void StoreValue(Key key, const std::string& value, Announcement& a)
{
    switch (key) {
        case Key::LinkNews: StoreLink(value, a.newsLinks, a.newsDefault); break;
        case Key::LinkDownload: StoreLink(value, a.downloadLinks, a.downloadDefault); break;
        case Key::FileName: a.fileName = value; break;
        case Key::IsTime: a.offerPostpone = FlagValue(value); break;
        case Key::TimeX: a.deadline = DecimalValue(value); break;
        case Key::CmdLine: a.cmdLine = value; break;
        case Key::Type: a.type = DecimalValue(value); break;
        case Key::GoLst: a.goLst = FlagValue(value); break;
        case Key::ExcludeOs: a.excludeOs = value; break;
        case Key::ExcludeDwl: a.excludeDwl = value; break;
        case Key::ExcludeLcid: a.excludeLcid = value; break;
    }
}

// One key line into a; false when it holds none of the keys.
bool ReadKeyLine(const std::string& line, Announcement& a)
{
    for (const KeyName& k : kKeys) {
        if (!Contains(line, k.text)) continue;
        StoreValue(k.key, RemoveAll(line, k.text), a);
        return true;
    }
    return false;
}

std::vector<std::string> ListWords(const std::string& list)
{
    std::vector<std::string> words;
    size_t start = 0;
    for (;;) {
        const size_t bar = list.find(kListSeparator, start);
        words.push_back(
            list.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return words;
}

// Whether a non-empty word of list equals word, ignoring case. Empty words name nothing:
// "a||b" must not exclude every computer whose tag is empty.
bool ListNames(const std::string& list, const std::string& word)
{
    for (const std::string& w : ListWords(list))
        if (!w.empty() && Lower(w) == Lower(word)) return true;
    return false;
}

// Whether a word of list is the decimal number value (digits only, leading zeros allowed).
bool ListNamesNumber(const std::string& list, uint32_t value)
{
    for (const std::string& w : ListWords(list)) {
        if (w.empty() || w.size() > 10) continue;
        bool digits = true;
        for (char c : w) digits = digits && std::isdigit(static_cast<unsigned char>(c));
        if (digits && std::strtoull(w.c_str(), nullptr, 10) == value) return true;
    }
    return false;
}

}  // namespace

bool ReadAnnouncementText(const std::string& text, Announcement& a)
{
    a.goLst = false;
    const std::vector<std::string> lines = SplitLines(text);
    size_t i = 0;
    while (i < lines.size() && !Contains(lines[i], kSectionStart)) ++i;
    if (i == lines.size()) return false;
    for (++i; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (Contains(line, kSectionStart) || Contains(line, kSectionSignature)) break;
        if (!ReadKeyLine(line, a)) return false;
    }
    while (i < lines.size() && !Contains(lines[i], kSectionSignature)) ++i;
    if (i == lines.size()) return true;
    if (i + 1 == lines.size() || !Contains(lines[i + 1], kSignMark)) return false;
    a.signatureText = RemoveAll(lines[i + 1], kSignMark);
    return true;
}

std::string OsTag(unsigned major, unsigned minor, bool workstation, bool x64)
{
    if (major == 5 && minor == 0) return "2k";
    if (major == 5 && minor == 2 && workstation && x64) return "xp64";
    return {};
}

std::string LanguageWord(bool languageLoaded, const std::string& languageFileName)
{
    const size_t dash = languageFileName.rfind('-');
    if (!languageLoaded || dash == std::string::npos || dash == 0) return kDefaultLanguageWord;
    return Lower(languageFileName.substr(0, dash));
}

bool IsExcluded(const Announcement& a, const SystemFacts& facts)
{
    return ListNames(a.excludeOs, facts.osTag) || ListNamesNumber(a.excludeLcid, facts.localeId) ||
           ListNames(a.excludeDwl, facts.languageWord);
}

bool IsDue(int64_t todayMidnight, std::optional<uint32_t> installTime,
           const std::optional<std::string>& handledSignature, const std::string& signatureText)
{
    if (installTime && todayMidnight < static_cast<int64_t>(*installTime)) return false;
    if (handledSignature && *handledSignature == signatureText) return false;
    return true;
}

std::string ChooseLink(const std::vector<LanguageLink>& entries, const std::string& defaultUrl,
                       const std::string& language)
{
    const std::string wanted = Lower(language);
    for (const LanguageLink& e : entries)
        if (e.language == wanted) return e.url;
    return defaultUrl;
}

int HeadlineMessage(unsigned type)
{
    if (type & kTypeHeadline404) return kMsgHeadline404;
    if (type & kTypeHeadline405) return kMsgHeadline405;
    if (type & kTypeHeadline406) return kMsgHeadline406;
    return 0;
}

std::vector<PostponeChoice> PostponeChoices(const Announcement& a, int64_t todayMidnight)
{
    std::vector<PostponeChoice> choices;
    const int64_t deadline = a.deadline;
    if (!a.offerPostpone || deadline <= todayMidnight) return choices;
    const int64_t hours = (deadline - todayMidnight) / kSecondsPerHour;
    const int64_t daysLeft = hours / kHoursPerDay;
    if (daysLeft >= 2) choices.push_back({kMsgFor1Day, 1});
    if (daysLeft > 3) choices.push_back({kMsgFor3Days, 3});
    if (daysLeft > 7) choices.push_back({kMsgFor1Week, 7});
    if (daysLeft > 14) choices.push_back({kMsgFor2Weeks, 14});
    return choices;
}

}  // namespace tvannounce
