// The announcement's key lines and the decisions around it, on texts (natively and under Wine).
#include <gtest/gtest.h>

#include "Announcement.h"

namespace tvannounce {
namespace {

// 1'700'006'400 is 19676 × 86400, so adding whole days keeps the result on a midnight.
constexpr int64_t kMidnight = 1'700'006'400;  // a midnight, as seconds since 1970

// valid is the expected return of ReadAnnouncementText, and name only labels a failing row.
struct ReadCase {
    const char* name;
    const char* text;
    bool valid;
};

// Per these rows, any line inside [windows] that holds no known key makes the text invalid, even
// an empty line. A [signature] line must be followed by a sign= line. A second [windows] stops key
// reading, so the free text after it is accepted. Without [signature], keys may run to the end of
// the text.
const ReadCase kReadCases[] = {
    {"plain", "[windows]\nType=4\n[signature]\nsign=ABCD\n", true},
    {"text before the section is ignored", "junk line\n\n[windows]\nType=4\n[signature]\nsign=A\n",
     true},
    {"crlf lines", "[windows]\r\nType=4\r\n[signature]\r\nsign=A\r\n", true},
    {"an empty key line", "[windows]\nType=4\n\nGoLST=0\n[signature]\nsign=A\n", false},
    {"a line without key", "[windows]\nType=4\nColour=red\n[signature]\nsign=A\n", false},
    {"no section", "Type=4\nsign=A\n", false},
    {"no sign= after [signature]", "[windows]\nType=4\n[signature]\nnothing\n", false},
    {"[signature] last", "[windows]\nType=4\n[signature]\n", false},
    {"second [windows] ends the keys",
     "[windows]\nType=4\n[windows]\nfree text\n[signature]\nsign=A\n", true},
    {"keys up to the end", "[windows]\nType=4\n", true},
};

class ReadAnnouncementTable : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadAnnouncementTable, Validity)
{
    Announcement a;
    // The row name is streamed so that a failing row can be told apart in the output.
    EXPECT_EQ(ReadAnnouncementText(GetParam().text, a), GetParam().valid) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Texts, ReadAnnouncementTable, ::testing::ValuesIn(kReadCases));

// Entries with a language prefix go to the lists with the language lowercased ("RU" becomes "ru"),
// and entries without one go to the defaults. Two entries for the same language are both kept.
// isTime maps to offerPostpone and TimeX to deadline.
TEST(ReadAnnouncement, EveryKeyIsStored)
{
    const char* text =
        "[windows]\n"
        "LinkNews=http://news.example/\n"
        "LinkNews=RU|http://news.example/ru\n"
        "LinkDownload=de|http://dl.example/de\n"
        "LinkDownload=de|http://dl.example/de2\n"
        "LinkDownload=http://dl.example/\n"
        "FileName=setup.exe\n"
        "isTime=1\n"
        "TimeX=1700500000\n"
        "cmdLine=/S /quiet\n"
        "Type=12\n"
        "GoLST=0\n"
        "ExcludeOS=2k|xp64\n"
        "ExcludeDwl=ru\n"
        "ExcludeLCID=1049|1058\n"
        "[signature]\n"
        "sign=0123456789\n";
    Announcement a;
    ASSERT_TRUE(ReadAnnouncementText(text, a));
    EXPECT_EQ(a.newsDefault, "http://news.example/");
    ASSERT_EQ(a.newsLinks.size(), 1u);
    EXPECT_EQ(a.newsLinks[0].language, "ru");
    EXPECT_EQ(a.newsLinks[0].url, "http://news.example/ru");
    ASSERT_EQ(a.downloadLinks.size(), 2u);
    EXPECT_EQ(a.downloadLinks[1].url, "http://dl.example/de2");
    EXPECT_EQ(a.downloadDefault, "http://dl.example/");
    EXPECT_EQ(a.fileName, "setup.exe");
    EXPECT_TRUE(a.offerPostpone);
    EXPECT_EQ(a.deadline, 1700500000u);
    EXPECT_EQ(a.cmdLine, "/S /quiet");
    EXPECT_EQ(a.type, 12u);
    EXPECT_FALSE(a.goLst);
    EXPECT_EQ(a.excludeOs, "2k|xp64");
    EXPECT_EQ(a.excludeDwl, "ru");
    EXPECT_EQ(a.excludeLcid, "1049|1058");
    EXPECT_EQ(a.signatureText, "0123456789");
}

// The member pointer picks which string field of Announcement the row checks, so one test covers
// several fields.
struct LineCase {
    const char* line;
    std::string Announcement::*field;
    const char* value;
};

// A line takes the first key of the table order found anywhere in it, and loses every
// occurrence of that key.
const LineCase kLineCases[] = {
    {"xxFileName=a.exe", &Announcement::fileName, "xxa.exe"},
    {"FileName=a FileName=b", &Announcement::fileName, "a b"},
    {"cmdLine=-x FileName=y", &Announcement::fileName, "cmdLine=-x y"},
    {"LinkDownload=|http://a/", &Announcement::downloadDefault, "|http://a/"},
    {"LinkDownload=fr|", &Announcement::downloadDefault, "fr|"},
    {"ExcludeDwl=x ExcludeOS=y", &Announcement::excludeOs, "ExcludeDwl=x y"},
};

class KeyLineTable : public ::testing::TestWithParam<LineCase> {};

TEST_P(KeyLineTable, FirstKeyInTableOrder)
{
    Announcement a;
    // Each line is wrapped in a [windows] section with no [signature], which the read table shows
    // to be valid.
    ASSERT_TRUE(ReadAnnouncementText(std::string("[windows]\n") + GetParam().line + "\n", a));
    EXPECT_EQ(a.*GetParam().field, GetParam().value) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(Lines, KeyLineTable, ::testing::ValuesIn(kLineCases));

// A second read into the same object does not reset it. goLst is cleared, type stays 2, and the
// second news link is appended, giving two.
TEST(ReadAnnouncement, GoLstIsClearedBeforeEachReadingOthersKept)
{
    Announcement a;
    ASSERT_TRUE(ReadAnnouncementText("[windows]\nGoLST=1\nType=2\nLinkNews=en|http://n/\n", a));
    EXPECT_TRUE(a.goLst);
    ASSERT_TRUE(ReadAnnouncementText("[windows]\nLinkNews=de|http://d/\n", a));
    EXPECT_FALSE(a.goLst);
    EXPECT_EQ(a.type, 2u);
    EXPECT_EQ(a.newsLinks.size(), 2u);
}

struct FlagCase {
    const char* value;
    bool set;
};
// Per the rows, a flag is set when its first character exists and is not '0'. "yes" sets it, and
// "01" shows that later characters are ignored.
const FlagCase kFlagCases[] = {
    {"0", false}, {"1", true}, {"yes", true}, {"", false}, {"01", false}};

class FlagTable : public ::testing::TestWithParam<FlagCase> {};

TEST_P(FlagTable, FirstCharacterDecides)
{
    Announcement a;
    const std::string value = GetParam().value;
    // The same value feeds both isTime and GoLST, so one row checks both flags.
    ASSERT_TRUE(ReadAnnouncementText("[windows]\nisTime=" + value + "\nGoLST=" + value + "\n", a));
    EXPECT_EQ(a.offerPostpone, GetParam().set) << value;
    EXPECT_EQ(a.goLst, GetParam().set) << value;
}

INSTANTIATE_TEST_SUITE_P(Values, FlagTable, ::testing::ValuesIn(kFlagCases));

// Each list holds words separated by '|', compared against the SystemFacts given to IsExcluded.
struct ExclusionCase {
    const char* name;
    const char* os;
    const char* dwl;
    const char* lcid;
    bool excluded;
};

// The computer: "xp64", language "de", locale 1031.
const ExclusionCase kExclusionCases[] = {
    {"nothing listed", "", "", "", false},
    {"os listed, other case", "2K|XP64", "", "", true},
    {"os not listed", "2k", "", "", false},
    {"language listed", "", "fr|DE", "", true},
    {"locale among others", "", "", "1049|1031|1058", true},
    {"locale with leading zero", "", "", "01031", true},
    {"locale not listed", "", "", "1033|10310", false},
    {"empty words name nothing", "||", "|", "|", false},
};

class ExclusionTable : public ::testing::TestWithParam<ExclusionCase> {};

TEST_P(ExclusionTable, ListsAgainstTheComputer)
{
    Announcement a;
    a.excludeOs = GetParam().os;
    a.excludeDwl = GetParam().dwl;
    a.excludeLcid = GetParam().lcid;
    // The rows show that OS and language words are compared without regard to case. Locale words
    // are compared as numbers, so "01031" matches 1031 and "10310" does not. Empty words match
    // nothing.
    SystemFacts facts{"xp64", "de", 1031};
    EXPECT_EQ(IsExcluded(a, facts), GetParam().excluded) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Lists, ExclusionTable, ::testing::ValuesIn(kExclusionCases));

// The empty word between the two '|' signs does not match an empty OS tag, so a computer without a
// tag is not excluded by excludeOs.
TEST(Exclusion, EmptyOsTagIsNotMatchedByEmptyWords)
{
    Announcement a;
    a.excludeOs = "2k||xp64";
    EXPECT_FALSE(IsExcluded(a, SystemFacts{"", "en", 1033}));
    EXPECT_TRUE(IsExcluded(a, SystemFacts{"2k", "en", 1033}));
}

struct OsCase {
    unsigned major, minor;
    bool workstation, x64;
    const char* tag;
};
// Per the rows, only 5.0 gives "2k" and only a 5.2 workstation on x64 gives "xp64". A 5.2 server,
// 5.2 on x86, 5.1 and 6.1 all give an empty tag.
const OsCase kOsCases[] = {
    {5, 0, true, false, "2k"}, {5, 2, true, true, "xp64"}, {5, 2, false, true, ""},
    {5, 2, true, false, ""},   {5, 1, true, false, ""},    {6, 1, true, true, ""},
};

class OsTagTable : public ::testing::TestWithParam<OsCase> {};

TEST_P(OsTagTable, Tag)
{
    const OsCase& c = GetParam();
    EXPECT_EQ(OsTag(c.major, c.minor, c.workstation, c.x64), c.tag);
}

INSTANTIATE_TEST_SUITE_P(Versions, OsTagTable, ::testing::ValuesIn(kOsCases));

struct LanguageCase {
    bool loaded;
    const char* file;
    const char* word;
};
// The rows fit this rule: when a language file is loaded, the word is its name before the last
// '-', lowercased ("pt-br-x.lng" gives "pt-br"). The word falls back to "en" when nothing is
// loaded, the prefix is empty, or the name has no '-'.
const LanguageCase kLanguageCases[] = {
    {true, "DE-tavro.lng", "de"}, {true, "pt-br-x.lng", "pt-br"}, {true, "-x.lng", "en"},
    {true, "german.lng", "en"},   {false, "de-x.lng", "en"},      {true, "", "en"},
};

class LanguageWordTable : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(LanguageWordTable, Word)
{
    EXPECT_EQ(LanguageWord(GetParam().loaded, GetParam().file), GetParam().word) << GetParam().file;
}

INSTANTIATE_TEST_SUITE_P(Files, LanguageWordTable, ::testing::ValuesIn(kLanguageCases));

// IsDue takes the current time, the time postponed to, the signature already handled, and the
// current signature. The time postponed to counts as reached once now equals it. A handled
// signature that equals the current one makes the announcement not due.
TEST(IsDue, PostponedAndHandled)
{
    const std::string sig = "ABC";
    EXPECT_TRUE(IsDue(kMidnight, std::nullopt, std::nullopt, sig));
    // Postponed to tomorrow: not today, again from tomorrow on.
    const auto tomorrow = static_cast<uint32_t>(kMidnight + kSecondsPerDay);
    EXPECT_FALSE(IsDue(kMidnight, tomorrow, std::nullopt, sig));
    EXPECT_TRUE(IsDue(kMidnight + kSecondsPerDay, tomorrow, std::nullopt, sig));
    EXPECT_FALSE(IsDue(kMidnight, std::nullopt, std::string("ABC"), sig));
    EXPECT_TRUE(IsDue(kMidnight, std::nullopt, std::string("ABD"), sig));
}

// The first entry whose language matches regardless of case wins, so "DE" gives de1, not de2.
// Otherwise the default is returned, even when it is empty.
TEST(ChooseLink, LanguageEntryThenDefault)
{
    const std::vector<LanguageLink> entries = {
        {"de", "http://de1/"}, {"fr", "http://fr/"}, {"de", "http://de2/"}};
    EXPECT_EQ(ChooseLink(entries, "http://default/", "DE"), "http://de1/");
    EXPECT_EQ(ChooseLink(entries, "http://default/", "en"), "http://default/");
    EXPECT_EQ(ChooseLink(entries, "", "en"), "");
}

struct HeadlineCase {
    unsigned type;
    int message;
};
// The lowest set bit of type picks the message: bit 1 gives 404, bit 2 gives 405, bit 4 gives 406.
// So 6 (2|4) gives 405 and 12 (4|8) gives 406, while 8 and 0 give 0.
const HeadlineCase kHeadlineCases[] = {{0, 0},   {1, 404}, {3, 404}, {2, 405},
                                       {6, 405}, {4, 406}, {8, 0},   {12, 406}};

class HeadlineTable : public ::testing::TestWithParam<HeadlineCase> {};

TEST_P(HeadlineTable, LowestBitWins)
{
    EXPECT_EQ(HeadlineMessage(GetParam().type), GetParam().message) << GetParam().type;
}

INSTANTIATE_TEST_SUITE_P(Types, HeadlineTable, ::testing::ValuesIn(kHeadlineCases));

struct PostponeCase {
    int64_t secondsAhead;
    bool offered;
    std::vector<int> days;
};
// A choice of d days appears only when the deadline is at least d+1 days ahead. Eight days allows
// 7, since 8 ≥ 7+1. Fourteen needs 15 full days, so 15 days minus one second falls short. With
// offerPostpone false, or a deadline at or before now, there are no choices.
const PostponeCase kPostponeCases[] = {
    {kSecondsPerDay, true, {}},
    {2 * kSecondsPerDay, true, {1}},
    {5 * kSecondsPerDay, true, {1, 3}},
    {5 * kSecondsPerDay, false, {}},
    {8 * kSecondsPerDay, true, {1, 3, 7}},
    {15 * kSecondsPerDay - 1, true, {1, 3, 7}},
    {15 * kSecondsPerDay, true, {1, 3, 7, 14}},
    {0, true, {}},
    {-kSecondsPerDay, true, {}},
};

class PostponeTable : public ::testing::TestWithParam<PostponeCase> {};

TEST_P(PostponeTable, ChoicesByDaysLeft)
{
    Announcement a;
    a.offerPostpone = GetParam().offered;
    a.deadline = static_cast<uint32_t>(kMidnight + GetParam().secondsAhead);
    std::vector<int> days;
    for (const PostponeChoice& c : PostponeChoices(a, kMidnight)) days.push_back(c.days);
    EXPECT_EQ(days, GetParam().days) << GetParam().secondsAhead;
}

INSTANTIATE_TEST_SUITE_P(Deadlines, PostponeTable, ::testing::ValuesIn(kPostponeCases));

TEST(PostponeChoices, MessagesInOrder)
{
    Announcement a;
    a.offerPostpone = true;
    a.deadline = static_cast<uint32_t>(kMidnight + 20 * kSecondsPerDay);
    // Twenty days ahead allows all four choices, each paired with its message in the same order as
    // the days.
    const std::vector<PostponeChoice> choices = PostponeChoices(a, kMidnight);
    ASSERT_EQ(choices.size(), 4u);
    EXPECT_EQ(choices[0].message, kMsgFor1Day);
    EXPECT_EQ(choices[1].message, kMsgFor3Days);
    EXPECT_EQ(choices[2].message, kMsgFor1Week);
    EXPECT_EQ(choices[3].message, kMsgFor2Weeks);
}

}  // namespace
}  // namespace tvannounce
