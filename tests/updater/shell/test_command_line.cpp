// Command-line splitting, the option word list and the option table of the updater.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CommandLine.h"

using namespace tvupd;

namespace {

struct SplitCase {
    const char* raw;
    std::vector<std::string> words;  // after word 0
};

class SplitCommandLineTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineTest, SplitsIntoWordsAfterTheModulePath)
{
    const SplitCase& c = GetParam();
    // The module path goes in separately from the raw tail, so word 0 must come back unchanged and
    // only the words after it are compared with the case.
    std::vector<std::string> words = SplitCommandLine("C:\\Tavro\\tavroupw.exe", c.raw);
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words[0], "C:\\Tavro\\tavroupw.exe");
    EXPECT_EQ(std::vector<std::string>(words.begin() + 1, words.end()), c.words);
}

// The cases show how splitting works. Blanks and tabs separate words, and runs of them give no
// empty words. Quotes may start in the middle of a word and are removed. A closing quote ends the
// word, so "next" becomes a word of its own. A pair of empty quotes gives one empty word. An
// unterminated quote takes everything up to the end. Backslashes are kept as they are.
INSTANTIATE_TEST_SUITE_P(Cases, SplitCommandLineTest,
                         ::testing::Values(SplitCase{"", {}}, SplitCase{"   \t ", {}},
                                           SplitCase{"/GO /ST", {"/GO", "/ST"}},
                                           SplitCase{"  /GO\t\t/QU  ", {"/GO", "/QU"}},
                                           SplitCase{"\"/DIR:C:\\Program Files\\Tavro\"",
                                                     {"/DIR:C:\\Program Files\\Tavro"}},
                                           SplitCase{"/DIR:\"C:\\Program Files\\Tavro\" /GO",
                                                     {"/DIR:C:\\Program Files\\Tavro", "/GO"}},
                                           SplitCase{"/URL:\"a b\"next", {"/URL:a b", "next"}},
                                           SplitCase{"\"\" /GO", {"", "/GO"}},
                                           SplitCase{"\"unterminated quote with blanks",
                                                     {"unterminated quote with blanks"}},
                                           SplitCase{"C:\\bare\\path", {"C:\\bare\\path"}}));

// Seventy words /W0 to /W69 go in. Only the module path and 63 more come back, so the last word
// kept is /W62 and the rest are dropped.
TEST(SplitCommandLine, TakesAtMostSixtyThreeWordsAfterTheModulePath)
{
    std::string raw;
    for (int i = 0; i < 70; ++i) raw += "/W" + std::to_string(i) + " ";
    std::vector<std::string> words = SplitCommandLine("prog.exe", raw);
    ASSERT_EQ(words.size(), 64u);
    EXPECT_EQ(words[63], "/W62");
}

// Word 0 is skipped. A word that does not start with "/" goes to rejected with its text unchanged,
// so a leading dash does not work as a prefix. Accepted words lose their "/".
TEST(CollectOptionWords, WordsWithoutSlashAreRejectedAtOnce)
{
    UpdateOptions o;
    OptionWords w = CollectOptionWords({"prog.exe", "/GO", "C:\\bare", "-go", "/ST"}, o);
    EXPECT_EQ(w.options, (std::vector<std::string>{"GO", "ST"}));
    EXPECT_EQ(w.rejected, (std::vector<std::string>{"C:\\bare", "-go"}));
}

// The early scan matches NI in any case and lets the later of /NI and /INI: decide noIni. /INI:
// after /NI clears it, and /Ni after /INI: sets it again while keeping the file name.
TEST(CollectOptionWords, EarlyScanFindsNoIniAndIniFileInOrder)
{
    UpdateOptions a;
    CollectOptionWords({"p", "/ni"}, a);
    EXPECT_TRUE(a.noIni);

    UpdateOptions b;
    CollectOptionWords({"p", "/NI", "/INI:D:\\my.ini"}, b);
    EXPECT_FALSE(b.noIni);
    EXPECT_EQ(b.iniFile, "D:\\my.ini");

    UpdateOptions c;
    CollectOptionWords({"p", "/INI:x.ini", "/Ni"}, c);
    EXPECT_TRUE(c.noIni);
    EXPECT_EQ(c.iniFile, "x.ini");
}

// Rows are counted up to the first compareLength of 0. That gives 62 option rows, and the
// terminator makes 63 in kOptionTableRows; its name is null.
TEST(OptionTable, HasSixtyThreeRowsEndingWithTheTerminator)
{
    const OptionRow* t = OptionTable();
    int rows = 0;
    while (t[rows].compareLength != 0) ++rows;
    EXPECT_EQ(rows, 62) << "option rows before the terminator";
    EXPECT_EQ(kOptionTableRows, 63);
    EXPECT_EQ(t[rows].name, nullptr);
}

// Only the first 30 rows are pinned here, in order, each with its name, compare length and maximum
// length. The other 32 option rows are left to the parsing cases below.
TEST(OptionTable, RowsWithEffectComeFirstWithTheirLengths)
{
    struct Row {
        const char* name;
        int compare;
        int max;
    };
    const Row expected[] = {
        {"INI:", 4, 255},  {"LNG", 3, 255},    {"DBG", 3, 255},  {"OLD", 3, 3},
        {"NI", 2, 2},      {"RP", 2, 255},     {"NR", 2, 2},     {"QU", 2, 2},
        {"?", 1, 1},       {"help", 4, 4},     {"GO", 2, 2},     {"SO", 2, 3},
        {"ST", 5, 5},      {"UA", 2, 3},       {"UVB", 3, 4},    {"ULNG", 4, 4},
        {"URL", 3, 255},   {"USER", 4, 255},   {"PASS", 4, 255}, {"PURL", 4, 255},
        {"PUSER", 5, 255}, {"PPASS", 5, 255},  {"DIR", 3, 255},  {"MDEF", 4, 255},
        {"UPM", 3, 255},   {"URM", 3, 255},    {"REBOOT", 6, 6}, {"NOPATCH", 8, 8},
        {"NOLZMA", 8, 8},  {"SETTINGS", 8, 8},
    };
    const OptionRow* t = OptionTable();
    for (std::size_t i = 0; i < sizeof expected / sizeof expected[0]; ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_STREQ(t[i].name, expected[i].name);
        EXPECT_EQ(t[i].compareLength, expected[i].compare);
        EXPECT_EQ(t[i].maxLength, expected[i].max);
    }
}

// One command line through the parser: which words are refused and what they changed.
struct ParseCase {
    // The title becomes the test name through ParseCaseName, so it must be unique and made only of
    // letters, digits and underscores.
    const char* title;
    std::vector<std::string> words;     // option words, without "/"
    std::vector<std::string> rejected;  // as shown ("/" + word)
    // This is a plain function pointer, which the captureless lambdas in the cases convert to.
    void (*check)(const UpdateOptions&);
};

class ParseOptionsTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseOptionsTest, AcceptsOrRejectsAndSetsFields)
{
    const ParseCase& c = GetParam();
    UpdateOptions o;
    std::vector<std::string> rejected;
    // ParseOptions returns true only when no word was refused. Refused words come back with their
    // "/" restored, in the order they were given.
    bool ok = ParseOptions(c.words, o, rejected);
    EXPECT_EQ(rejected, c.rejected);
    EXPECT_EQ(ok, c.rejected.empty());
    c.check(o);
}

std::string ParseCaseName(const ::testing::TestParamInfo<ParseCase>& info)
{
    return info.param.title;
}

// kLongest fills a field exactly and must be accepted. kLong is one character over and must be
// refused, leaving the field as it was.
const std::string kLong(kOptionFieldMax + 1, 'x');
const std::string kLongest(kOptionFieldMax, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseOptionsTest,
    ::testing::Values(
        ParseCase{
            "GoAnyCase", {"go"}, {}, [](const UpdateOptions& o) { EXPECT_TRUE(o.autoStart); }},
        ParseCase{"StealthBothCases",
                  {"ST", "st"},
                  {},
                  [](const UpdateOptions& o) { EXPECT_TRUE(o.stealth); }},
        ParseCase{"StealthWithSuffixMatchesNoRow",
                  {"STx"},
                  {"/STx"},
                  [](const UpdateOptions& o) { EXPECT_FALSE(o.stealth); }},
        ParseCase{"UnknownProxyModeKeepsIEProxy",
                  {"UPM:UserProxy", "UPM:bad"},
                  {"/UPM:bad"},
                  [](const UpdateOptions& o) { EXPECT_EQ(o.proxyMode, kProxyIE); }},
        ParseCase{"ProxyModeAnyCase",
                  {"upm:direct"},
                  {},
                  [](const UpdateOptions& o) { EXPECT_EQ(o.proxyMode, kProxyDirect); }},
        ParseCase{"UnknownRebootModeKeepsPrompt",
                  {"URM:force", "URM:bad"},
                  {"/URM:bad"},
                  [](const UpdateOptions& o) { EXPECT_EQ(o.rebootMode, kRebootPrompt); }},
        ParseCase{"RebootModeDisable",
                  {"URM:Disable"},
                  {},
                  [](const UpdateOptions& o) { EXPECT_EQ(o.rebootMode, kRebootDisable); }},
        ParseCase{"EmptyUrlEmptiesTheAddress",
                  {"URL:http://a/", "URL:"},
                  {},
                  [](const UpdateOptions& o) { EXPECT_EQ(o.cmdUrl, ""); }},
        ParseCase{"UrlWithoutColonRejected",
                  {"URLhttp://a/"},
                  {"/URLhttp://a/"},
                  [](const UpdateOptions& o) { EXPECT_EQ(o.cmdUrl, ""); }},
        ParseCase{"QuotedDirKeepsItsBlank",
                  {"DIR:C:\\Program Files\\Tavro"},
                  {},
                  [](const UpdateOptions& o) {
                      // The blank inside the value survives because the word arrives already
                      // split, so the parser does not split on blanks again.
                      EXPECT_EQ(o.dirOverride, "C:\\Program Files\\Tavro");
                      EXPECT_TRUE(o.dirGiven);
                  }},
        ParseCase{"CredentialsAndProxy",
                  {"USER:u", "PASS:p w", "PURL:proxy:3128", "PUSER:pu", "PPASS:pp"},
                  {},
                  [](const UpdateOptions& o) {
                      // The password keeps its blank, and the proxy value may hold its own colon
                      // after the one that follows the option name.
                      EXPECT_EQ(o.cmdUser, "u");
                      EXPECT_EQ(o.cmdPassword, "p w");
                      EXPECT_EQ(o.cmdProxy, "proxy:3128");
                      EXPECT_EQ(o.cmdProxyUser, "pu");
                      EXPECT_EQ(o.cmdProxyPassword, "pp");
                  }},
        ParseCase{"ValueLongerThanItsFieldRejected",
                  {"URL:" + kLong, "PASS:" + kLong},
                  {"/URL:" + kLong, "/PASS:" + kLong},
                  [](const UpdateOptions& o) {
                      EXPECT_EQ(o.cmdUrl, "");
                      EXPECT_EQ(o.cmdPassword, "");
                  }},
        ParseCase{"ValueFillingItsFieldAccepted",
                  {"DIR:" + kLongest},
                  {},
                  [](const UpdateOptions& o) { EXPECT_EQ(o.dirOverride, kLongest); }},
        ParseCase{"ExplicitlyClearedBasesOnlySurvivesUpdateAll",
                  {"UVB-", "UVB", "UA"},
                  {},
                  [](const UpdateOptions& o) {
                      // An explicit UVB- early in the line changes the later outcome. Here
                      // basesOnly survives UA and updateAll stays false, unlike the next case,
                      // where UA clears basesOnly.
                      EXPECT_TRUE(o.basesOnly);
                      EXPECT_FALSE(o.updateAll);
                  }},
        ParseCase{"UpdateAllClearsBasesOnly",
                  {"UVB", "UA"},
                  {},
                  [](const UpdateOptions& o) {
                      EXPECT_FALSE(o.basesOnly);
                      EXPECT_TRUE(o.updateAll);
                  }},
        ParseCase{"UpdateAllDashClears",
                  {"UA", "UA-"},
                  {},
                  [](const UpdateOptions& o) { EXPECT_FALSE(o.updateAll); }},
        ParseCase{"WrongSuffixesRejected",
                  {"UAx", "UVBx", "SOx", "NRx", "GO-"},
                  {"/UAx", "/UVBx", "/SOx", "/NRx", "/GO-"},
                  [](const UpdateOptions& o) { EXPECT_FALSE(o.updateAll); }},
        ParseCase{"LanguagesOnlyRunsHiddenAndAtOnce",
                  {"UA", "ULNG"},
                  {},
                  [](const UpdateOptions& o) {
                      // ULNG after UA sets languagesOnly and forces stealth and autoStart. It also
                      // clears both updateAll and basesOnly, whatever came before.
                      EXPECT_TRUE(o.languagesOnly);
                      EXPECT_TRUE(o.stealth);
                      EXPECT_TRUE(o.autoStart);
                      EXPECT_FALSE(o.updateAll);
                      EXPECT_FALSE(o.basesOnly);
                  }},
        ParseCase{"ReportOverwriteAppendAndFile",
                  {"NR", "RP+C:\\x.log"},
                  {},
                  [](const UpdateOptions& o) {
                      // RP after NR switches logging back on, so the later word wins. A "+" after
                      // RP gives append instead of overwrite, and the file name follows it.
                      EXPECT_TRUE(o.loggingEnabled);
                      EXPECT_FALSE(o.logOverwrite);
                      EXPECT_EQ(o.logFile, "C:\\x.log");
                  }},
        ParseCase{"ReportFileRightAfterName",
                  {"RPC:\\y.log"},
                  {},
                  [](const UpdateOptions& o) {
                      // With no "+", the file name follows RP directly and overwrite stays on.
                      EXPECT_TRUE(o.logOverwrite);
                      EXPECT_EQ(o.logFile, "C:\\y.log");
                  }},
        ParseCase{"NoReport",
                  {"RP", "NR"},
                  {},
                  [](const UpdateOptions& o) { EXPECT_FALSE(o.loggingEnabled); }},
        ParseCase{"DebugLevels",
                  {"DBG", "DBG:12", "DBG:x", "DBGx"},
                  {"/DBG:x", "/DBGx"},
                  [](const UpdateOptions& o) { EXPECT_EQ(o.debugLevel, 12); }},
        ParseCase{"LanguageFileSetAndCleared",
                  {"LNG:de.lng", "LNGx"},
                  {"/LNGx"},
                  [](const UpdateOptions& o) { EXPECT_EQ(o.languageFile, "de.lng"); }},
        ParseCase{"IniNeedsAName",
                  {"INI:", "INI:a.ini"},
                  {"/INI:"},
                  [](const UpdateOptions& o) { EXPECT_EQ(o.iniFile, "a.ini"); }},
        ParseCase{"ExactCaseNiSkippedNiWithSuffixRejected",
                  {"NI", "NIx"},
                  {"/NIx"},
                  [](const UpdateOptions& o) { EXPECT_FALSE(o.noIni); }},
        ParseCase{"LowerCaseNiGoesThroughTheTable",
                  {"ni"},
                  {},
                  [](const UpdateOptions& o) { EXPECT_TRUE(o.noIni); }},
        ParseCase{"HelpAndSettingsAndSwitches",
                  {"?", "HELP", "SETTINGS", "NOPATCH", "nolzma", "OLD", "QU", "SO", "REBOOT"},
                  {},
                  [](const UpdateOptions& o) {
                      // The table row is "help", yet HELP is accepted, so matching ignores case.
                      // OLD sets fetchNotInstalled and SO sets playSounds. REBOOT is accepted,
                      // though no field is checked for it.
                      EXPECT_TRUE(o.showHelp);
                      EXPECT_TRUE(o.showSettings);
                      EXPECT_TRUE(o.noPatch);
                      EXPECT_TRUE(o.noLzma);
                      EXPECT_TRUE(o.fetchNotInstalled);
                      EXPECT_TRUE(o.quitAfterUpdate);
                      EXPECT_TRUE(o.playSounds);
                  }},
        ParseCase{"NopatchWithSuffixRejected",
                  {"NOPATCHx", "helpx"},
                  {"/NOPATCHx", "/helpx"},
                  [](const UpdateOptions& o) { EXPECT_FALSE(o.noPatch); }},
        ParseCase{"MacrosWellFormedAddedMalformedIgnored",
                  {"MDEF:%APP%=C:\\App", "MDEF:%A%B%=x", "MDEF:APP%=x", "MDEF:%X%=", "MDEF:%%=v"},
                  {},
                  [](const UpdateOptions& o) {
                      ASSERT_EQ(o.userMacros.size(), 1u);
                      EXPECT_EQ(o.userMacros[0].name, "%APP%");
                      EXPECT_EQ(o.userMacros[0].value, "C:\\App");
                  }},
        ParseCase{"ScannerRowsAcceptedWithoutEffect",
                  {"ARdmn-", "CUdmpr", "MWi", "ADWi-", "HA", "HA-", "NM", "DVS", "DVS-", "CFG",
                   "DA", "DA:3", "@list.txt"},
                  {},
                  [](const UpdateOptions& o) { EXPECT_FALSE(o.autoStart); }},
        ParseCase{"ScannerRowsCheckTheirLetters",
                  {"ARx", "CUn", "ADWz", "HAx", "NMx", "DA:0", "DA:", "@"},
                  {"/ARx", "/CUn", "/ADWz", "/HAx", "/NMx", "/DA:0", "/DA:", "/@"},
                  [](const UpdateOptions& o) { EXPECT_FALSE(o.autoStart); }},
        ParseCase{"UnknownWordRejected", {"XYZ"}, {"/XYZ"}, [](const UpdateOptions&) {}}),
    ParseCaseName);

TEST(AppendFlagParameter, CollectsFlagsAndHidesPasswords)
{
    std::string collected;
    // Only words starting with "-" or "/" are appended, each after a single blank. The PASS and
    // PPASS values are replaced, matched in any case: by <present> when a value is given and by
    // <empty> when it is not, so the secret never reaches the string.
    for (const char* a : {"-go", "/ST", "bare", "/PASS:secret", "/ppass:", "/USER:u"})
        AppendFlagParameter(collected, a);
    EXPECT_EQ(collected, "/go /ST /PASS:<present> /ppass:<empty> /USER:u");
    EXPECT_EQ(collected.find("secret"), std::string::npos);
}

}  // namespace
