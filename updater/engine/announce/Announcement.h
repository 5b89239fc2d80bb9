// The new-version announcement "tavro32.flg": its key lines read into an Announcement, and
// the pure decisions around it (exclusions, whether it is due, links, headline, postpone
// choices). Portable: no system call here; the Windows side supplies the facts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tvannounce {

constexpr const char* kAnnouncementName = "tavro32.flg";
constexpr std::size_t kMaxAnnouncementBytes = 4096;
constexpr const char* kDefaultLanguageWord = "en";

// Type bits.
constexpr unsigned kTypeHeadline404 = 1u << 0;
constexpr unsigned kTypeHeadline405 = 1u << 1;
constexpr unsigned kTypeHeadline406 = 1u << 2;
constexpr unsigned kTypeRunHidden = 1u << 3;

// Headline and window texts (message numbers).
constexpr int kMsgKnowMore = 402;
constexpr int kMsgDownload = 403;
constexpr int kMsgHeadline404 = 404;
constexpr int kMsgHeadline405 = 405;
constexpr int kMsgHeadline406 = 406;
constexpr int kMsgPostpone = 409;
constexpr int kMsgFor1Day = 410;
constexpr int kMsgFor3Days = 411;
constexpr int kMsgFor1Week = 412;
constexpr int kMsgFor2Weeks = 413;
constexpr int kMsgClose = 414;
constexpr int kMsgTitle = 415;

constexpr int64_t kSecondsPerHour = 60 * 60;
constexpr int64_t kHoursPerDay = 24;
constexpr int64_t kSecondsPerDay = kHoursPerDay * kSecondsPerHour;

struct LanguageLink {
    std::string language;  // lower-cased
    std::string url;
};

// The values of the last reading. Language-specific links accumulate in file order; every
// other value keeps the last one read; only goLst is cleared before each reading.
struct Announcement {
    std::vector<LanguageLink> newsLinks;
    std::vector<LanguageLink> downloadLinks;
    std::string newsDefault;
    std::string downloadDefault;
    std::string fileName;
    std::string cmdLine;
    bool offerPostpone = false;  // isTime
    uint32_t deadline = 0;       // TimeX, seconds since 1970
    unsigned type = 0;
    bool goLst = false;
    std::string excludeOs;
    std::string excludeDwl;
    std::string excludeLcid;
    std::string signatureText;  // the "sign=" line without its "sign=" parts
};

// Reads the key lines of text into a; false when there is no "[windows]" section, a key line
// holds none of the keys, or the line after "[signature]" holds no "sign=".
bool ReadAnnouncementText(const std::string& text, Announcement& a);

// The facts of this computer the exclusions are tested against.
struct SystemFacts {
    std::string osTag;         // "2k", "xp64" or empty
    std::string languageWord;  // lower-case
    uint32_t localeId = 0;
};

// "2k" on 5.0; "xp64" on 5.2 workstation with x64 processors; empty otherwise.
std::string OsTag(unsigned major, unsigned minor, bool workstation, bool x64);
// The part of the language file name before its last "-", lower-cased, when a language file
// was loaded and "-" stands past the first character; "en" otherwise.
std::string LanguageWord(bool languageLoaded, const std::string& languageFileName);
// Whether one of the announcement's exclusion lists names this computer.
bool IsExcluded(const Announcement& a, const SystemFacts& facts);

// Whether the announcement may be shown: not postponed past today's midnight and not the
// one already handled. Missing values (or an unreadable settings key) never stop it.
bool IsDue(int64_t todayMidnight, std::optional<uint32_t> installTime,
           const std::optional<std::string>& handledSignature, const std::string& signatureText);

// The link to show: the first language-specific entry for language, else the default (may
// be empty: the link is hidden).
std::string ChooseLink(const std::vector<LanguageLink>& entries, const std::string& defaultUrl,
                       const std::string& language);
// The headline message of a Type value, 0 for none.
int HeadlineMessage(unsigned type);

struct PostponeChoice {
    int message;  // 410..413
    int days;     // 1, 3, 7, 14
};
// The postpone entries offered for the announcement at todayMidnight (empty: none).
std::vector<PostponeChoice> PostponeChoices(const Announcement& a, int64_t todayMidnight);

}  // namespace tvannounce
