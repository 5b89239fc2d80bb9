// The update-list reader: formats and passes, entry lines, modes, filter databases, platform
// tags, folders and macros, overriding, the daily base, and refused target folders.
#include "UpdateListReader.h"
#include "UpdateNameMatch.h"
#include "UpdateTestSeams.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

UpdateSelectionSettings BaseSettings()
{
    UpdateSelectionSettings s;
    s.updateFolder = "C:\\upd\\";
    s.downloadFolder = "C:\\upd\\Tavro32.tmp\\";
    s.systemFolder = "C:\\windows\\system32\\";
    s.windowsFolder = "C:\\windows\\";
    s.appPath = "C:\\prog";
    s.filterFolder = "C:\\data\\Velmora\\tws\\";
    return s;
}

// One record written as "action|folder|name|checksum|arguments".
std::string Describe(const CUpdateElement& e)
{
    char sum[16];
    std::snprintf(sum, sizeof sum, "%08X", e.checksum);
    return std::string(1, e.action) + "|" + e.folder + "|" + e.name + "|" + sum + "|" + e.arguments;
}

struct ListRun {
    bool ok;
    std::vector<std::string> records;
};

ListRun Read(const std::string& body, const UpdateSelectionSettings& s, RecordingReporter& rep,
             TableFolderOps& ops, bool wrap = true)
{
    std::string text = wrap ? "[TavroUpdateList]\n" + body + "[TavroUpdateListEnd]\n" : body;
    UpdateListReader reader(s, rep, ops);
    CUpdateElementList list;
    ListRun run;
    run.ok = reader.ReadText(text, list);
    for (CUpdateElement* e : list.Items()) run.records.push_back(Describe(*e));
    return run;
}

ListRun Read(const std::string& body, const UpdateSelectionSettings& s = BaseSettings())
{
    RecordingReporter rep;
    TableFolderOps ops;
    return Read(body, s, rep, ops);
}

using Records = std::vector<std::string>;

struct EntryCase {
    const char* name;
    const char* lines;
    Records expect;
};

class EntryLines : public ::testing::TestWithParam<EntryCase> {};

}  // namespace

TEST_P(EntryLines, ProduceTheseRecords)
{
    const EntryCase& c = GetParam();
    ListRun run = Read(c.lines);
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.records, c.expect);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EntryLines,
    ::testing::Values(
        EntryCase{"ZeroAndMissingChecksumMeanNone",
                  "+a.vdb,0\n+b.vdb\n",
                  {"+|C:\\upd\\|a.vdb|FFFFFFFF|", "+|C:\\upd\\|b.vdb|FFFFFFFF|"}},
        EntryCase{"ChecksumIsHexWithLeadingBlanksUpToNonHex",
                  "+a.dll,  1a2B3c4Dzz\n",
                  {"+|C:\\upd\\|a.dll|1A2B3C4D|"}},
        EntryCase{"LaterDuplicateReplacesEarlier",
                  "+a.dll,1\n+A.DLL,2\n",
                  {"+|C:\\upd\\|A.DLL|00000002|"}},
        EntryCase{"DeleteMaskRemovesEarlierMatches",
                  "+x.tmp,1\n+y.tmp,2\n+z.dll,3\n-*.tmp\n",
                  {"+|C:\\upd\\|z.dll|00000003|", "-|C:\\upd\\|*.tmp|FFFFFFFF|"}},
        EntryCase{"OtherFolderIsNotOverridden",
                  "+sub\\a.dll,1\n+a.dll,2\n",
                  {"+|C:\\upd\\sub\\|a.dll|00000001|", "+|C:\\upd\\|a.dll|00000002|"}},
        EntryCase{"ProgramArgumentsAfterBar",
                  "!setup.exe|/q,1A2B3C4D\n",
                  {"!|C:\\upd\\|setup.exe|1A2B3C4D| /q"}},
        EntryCase{"ProgramsNeverRemoveEachOther",
                  "!run.exe|/a,1\n!run.exe|/b,2\n",
                  {"!|C:\\upd\\|run.exe|00000001| /a", "!|C:\\upd\\|run.exe|00000002| /b"}},
        EntryCase{"BarOnlySplitsProgramLines", "+a|b.dll,5\n", {"+|C:\\upd\\|a|b.dll|00000005|"}},
        EntryCase{"FirstCommaEndsTheSpecification",
                  "!p.exe|/x,y,12\n",
                  {"!|C:\\upd\\|p.exe|FFFFFFFF| /x"}},
        EntryCase{"SpecificationIsTrimmedAndEmptyIgnored",
                  "+   a.vdb  ,7\n+  ,5\n=b.dll\n",
                  {"+|C:\\upd\\|a.vdb|00000007|", "=|C:\\upd\\|b.dll|FFFFFFFF|"}},
        EntryCase{"DailyBaseGoesLast",
                  "+tvrtoday.vdb,9\n+a.vdb,1\n+b.dll,2\n",
                  {"+|C:\\upd\\|a.vdb|00000001|", "+|C:\\upd\\|b.dll|00000002|",
                   "+|C:\\upd\\|tvrtoday.vdb|00000009|"}},
        EntryCase{"LaterDailyBaseReplacesTheHeldOne",
                  "+tvrtoday.vdb,9\n+tvrtoday.vdb,8\n+TVRTODAY.VDB,7\n",
                  {"+|C:\\upd\\|TVRTODAY.VDB|00000007|", "+|C:\\upd\\|tvrtoday.vdb|00000008|"}},
        EntryCase{"W95TagSkippedOnNT",
                  "+<w95>a.dll,1\n+<wnt>b.dll,2\n+<w2k>c.dll,3\n",
                  {"+|C:\\upd\\|b.dll|00000002|", "+|C:\\upd\\|c.dll|00000003|"}},
        EntryCase{"X64TagSkippedUnder32BitWindows",
                  "+<x64>%SYSDIR64%drivers\\x.sys,1\n+<zz>a.dll\n+<x64b.dll\n",
                  {}},
        EntryCase{"OtherLineKindsIgnored",
                  "#comment\n x.dll\n*a\n[12]\n\n+a.dll\n",
                  {"+|C:\\upd\\|a.dll|FFFFFFFF|"}},
        EntryCase{"FilterDatabasesNeedAComponent", "+twfmlw1.tws,1\n+a.tws,2\n", {}},
        EntryCase{"EmptyNameAfterFolderSkipped", "+sub\\,1\n", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Whole list texts as they arrive: accepted or not, and the records read.
struct FormatCase {
    const char* what;
    const char* text;
    bool ok;
    Records expect;
};

const FormatCase kFormatCases[] = {
    {"truncated list without end marker", "[TavroUpdateList]\n+a.vdb,1\n+b.vdb,2\n", false, {}},
    // A section for a newer program sends pass one on; without the end marker the list is
    // still rejected, the entries read so far stay.
    {"end marker missing after a newer section",
     "[TavroUpdateList]\n+a.vdb,1\n[700]\n+b.vdb,2\n",
     false,
     {"+|C:\\upd\\|a.vdb|00000001|", "+|C:\\upd\\|b.vdb|00000002|"}},
    // Pass one met no end marker and no section for this version: no entries read.
    {"old format, no section for this version", "[5]\n+a.vdb,1\n[---]\n+b.vdb,2\n", true, {}},
    {"old format, this version's section up to the separator",
     "\r\n[600]\r\n+a.vdb,1\r\n[---]\r\n+b.vdb,2\r\n",
     true,
     {"+|C:\\upd\\|a.vdb|00000001|"}},
    {"empty text", "", false, {}},
    {"blank lines only", "\n\n", false, {}},
    {"first line not a bracket line", "+a.vdb,1\n[TavroUpdateListEnd]\n", false, {}},
    {"a web page", "<html>\n", false, {}},
};

TEST(UpdateListFormat, ListTextsAreAcceptedOrRejectedAsListed)
{
    for (const FormatCase& c : kFormatCases) {
        RecordingReporter rep;
        TableFolderOps ops;
        const ListRun run = Read(c.text, BaseSettings(), rep, ops, false);
        EXPECT_EQ(run.ok, c.ok) << c.what;
        EXPECT_EQ(run.records, c.expect) << c.what;
    }
}

TEST(UpdateListFormat, LinesAfterSeparatorMakeNoRecordsButEndMarkerIsRequired)
{
    RecordingReporter rep;
    TableFolderOps ops;
    UpdateSelectionSettings s = BaseSettings();
    UpdateListReader reader(s, rep, ops);
    CUpdateElementList list;
    EXPECT_TRUE(
        reader.ReadText("\n\n[TavroUpdateList]\n+a.vdb,1\n[---]\n+b.vdb,2\n[---]\n+c.vdb\n"
                        "[TavroUpdateListEnd]\n+d.vdb\n",
                        list));
    EXPECT_TRUE(reader.SeparatorSeen());
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Items()[0]->name, "a.vdb");

    CUpdateElementList list2;
    EXPECT_FALSE(reader.ReadText("[TavroUpdateList]\n+a.vdb,1\n[---]\n+b.vdb,2\n", list2));
}

// The selection modes and configured folders: the settings changed from BaseSettings(), the
// list's lines, and the records kept.
struct ModeCase {
    const char* what;
    void (*settings)(UpdateSelectionSettings& s);
    const char* lines;
    Records expect;
};

const ModeCase kModeCases[] = {
    {"bases only keeps bases, engine, time stamp and deletions",
     [](UpdateSelectionSettings& s) { s.basesOnly = true; },
     "+a.vdb,1\n+tavro32.dll,2\n+timestamp,3\n+x.exe,4\n-old.dll\n+en.twl\n",
     {"+|C:\\upd\\|a.vdb|00000001|", "+|C:\\upd\\|tavro32.dll|00000002|",
      "+|C:\\upd\\|timestamp|00000003|", "-|C:\\upd\\|old.dll|FFFFFFFF|"}},
    {"languages only keeps language files",
     [](UpdateSelectionSettings& s) { s.languagesOnly = true; },
     "+a.vdb,1\n+en.twl,2\n-old.twl\n-x.dll\n",
     {"+|C:\\upd\\|en.twl|00000002|", "-|C:\\upd\\|old.twl|FFFFFFFF|"}},
    {"all files go to the update folder, untested",
     [](UpdateSelectionSettings& s) {
         s.updateAll = true;
         s.baseFolder = "D:\\bases\\";
     },
     "+a.vdb,1\n+%SYSDIR%x\\x.dll,2\n+<w95>y.dll,3\n-<wnt>z.dll\n+f.tws,4\n!p.exe,5\n!p.exe,6\n",
     {"+|C:\\upd\\|a.vdb|00000001|", "+|C:\\upd\\|x.dll|00000002|", "+|C:\\upd\\|y.dll|00000003|",
      "+|C:\\upd\\|f.tws|00000004|", "!|C:\\upd\\|p.exe|00000006|"}},
    {"bases and engine go to their configured folders",
     [](UpdateSelectionSettings& s) {
         s.baseFolder = "D:\\bases\\";
         s.engineFolder = "D:\\engine\\";
     },
     "+a.VDB,1\n+readme.txt,2\n+Tavro32.dll,3\n+other.dll,4\n+sub\\b.vdb,5\n",
     {"+|D:\\bases\\|a.VDB|00000001|", "+|D:\\bases\\|readme.txt|00000002|",
      "+|D:\\engine\\|Tavro32.dll|00000003|", "+|C:\\upd\\|other.dll|00000004|",
      "+|C:\\upd\\sub\\|b.vdb|00000005|"}},
};

TEST(UpdateListModes, EachModeKeepsAndPlacesTheListedRecords)
{
    for (const ModeCase& c : kModeCases) {
        UpdateSelectionSettings s = BaseSettings();
        c.settings(s);
        EXPECT_EQ(Read(c.lines, s).records, c.expect) << c.what;
    }
}

TEST(UpdateListModes, FilterDatabasesFollowTheInstalledComponents)
{
    const char* lines = "+twfmlw1.tws,1\n+white_twffse2.tws,2\n+other.tws,3\n+x\\twffse3.tws,4\n";
    struct {
        bool parental, gate;
        Records expect;
    } cases[] = {
        {false, false, {}},
        {false,
         true,
         {"+|C:\\data\\Velmora\\tws\\|twfmlw1.tws|00000001|",
          "+|C:\\data\\Velmora\\tws\\|white_twffse2.tws|00000002|"}},
        {true,
         false,
         {"+|C:\\data\\Velmora\\tws\\|twfmlw1.tws|00000001|",
          "+|C:\\data\\Velmora\\tws\\|white_twffse2.tws|00000002|",
          "+|C:\\data\\Velmora\\tws\\|other.tws|00000003|",
          "+|C:\\data\\Velmora\\tws\\|twffse3.tws|00000004|"}},
    };
    for (const auto& c : cases) {
        UpdateSelectionSettings s = BaseSettings();
        s.parentalControl = c.parental;
        s.webGate = c.gate;
        EXPECT_EQ(Read(lines, s).records, c.expect) << c.parental << c.gate;
    }
    // Without a filter folder the file is placed like any other name.
    UpdateSelectionSettings s = BaseSettings();
    s.parentalControl = true;
    s.filterFolder.clear();
    EXPECT_EQ(Read("+a.tws,1\n", s).records, Records{"+|C:\\upd\\|a.tws|00000001|"});
}

TEST(UpdateListPlatform, TagsFollowThePlatform)
{
    const char* lines =
        "+<w95>a.dll\n+<wnt>b.dll\n+<w2k>c.dll\n+<x64>%SYSDIR64%drivers\\x.sys\n+<W95>d.dll\n";
    UpdateSelectionSettings nt64 = BaseSettings();
    nt64.onWin64 = true;
    EXPECT_EQ(Read(lines, nt64).records,
              (Records{"+|C:\\upd\\|b.dll|FFFFFFFF|", "+|C:\\upd\\|c.dll|FFFFFFFF|",
                       "+|%SYSDIR64%drivers\\|x.sys|FFFFFFFF|"}));
    UpdateSelectionSettings w9x = BaseSettings();
    w9x.platform9x = true;
    w9x.platformNT = false;
    w9x.osMajor = 4;
    w9x.osMinor = 10;
    EXPECT_EQ(Read(lines, w9x).records,
              (Records{"+|C:\\upd\\|a.dll|FFFFFFFF|", "+|C:\\upd\\|d.dll|FFFFFFFF|"}));
}

TEST(UpdateListFolders, MacrosAreReplaced)
{
    UpdateSelectionSettings s = BaseSettings();
    s.userMacros = {{"%DATA%", "E:\\data"}, {"%SUB%", "inner"}};
    RecordingReporter rep;
    TableFolderOps ops;
    ops.environment["PROGRAMFILES"] = "C:\\Program Files";
    ops.environment["SYSDIR64"] = "C:\\hijack\\";
    ops.existing = {"E:\\data\\inner\\", "C:\\Program Files\\Tv\\"};
    ListRun run = Read(
        "+%SYSDIR%drivers\\a.dll\n+%WINDIR%inf\\b.dll\n+%SYSDIR%n.dll\n+%TWUPDATER_APP_PATH%\\c."
        "dll\n"
        "+%PROGRAMFILES%\\Tv\\d.dll\n+%DATA%\\%SUB%\\e.dll\n"
        "+%SYSDIR64%drivers\\f.sys\n+%sysdir%\\g.dll\n",
        s, rep, ops);
    // Environment variables (and a list macro in the wrong case, which would be one) are
    // refused: they could lead anywhere.
    EXPECT_EQ(
        run.records,
        (Records{"+|C:\\windows\\system32\\drivers\\|a.dll|FFFFFFFF|",
                 "+|C:\\windows\\inf\\|b.dll|FFFFFFFF|", "+|C:\\upd\\|%SYSDIR%n.dll|FFFFFFFF|",
                 "+|C:\\prog\\|c.dll|FFFFFFFF|", "+|E:\\data\\inner\\|e.dll|FFFFFFFF|",
                 "+|%SYSDIR64%drivers\\|f.sys|FFFFFFFF|"}));
    for (const char* line : {"+%PROGRAMFILES%\\Tv\\d.dll", "+%sysdir%\\g.dll"})
        EXPECT_EQ(std::count(rep.log.begin(), rep.log.end(),
                             UpdateListReader::kRefusedEntry + std::string(line)),
                  1)
            << line;
    EXPECT_TRUE(ops.created.empty());
}

TEST(UpdateListFolders, MissingMacroFolderIsCreatedAndReported)
{
    UpdateSelectionSettings s = BaseSettings();
    s.userMacros = {{"%DATA%", "E:\\data"}};
    RecordingReporter rep;
    TableFolderOps ops;
    ops.creatable = {"E:\\data\\new\\"};
    ListRun run =
        Read("+%DATA%\\new\\a.dll\n+%DATA%\\bad\\b.dll\n+%UNKNOWN%\\c.dll\n", s, rep, ops);
    EXPECT_EQ(run.records.size(), 2u);
    EXPECT_EQ(ops.created, std::vector<std::string>{"E:\\data\\new\\"});
    EXPECT_EQ(rep.log,
              (std::vector<std::string>{
                  "Folder created - E:\\data\\new\\", "Unable to create folder - E:\\data\\bad\\",
                  UpdateListReader::kRefusedEntry + std::string("+%UNKNOWN%\\c.dll")}));
}

// Target folders of hostile and harmless lines, one line per list: the record made, or the
// line refused and logged. Literal folders stay below the update folder; only macros lead
// elsewhere, and what they expand to is checked as well.
using namespace std::string_literals;

struct TargetCase {
    std::string line;
    const char* record;  // "" when refused
};

const TargetCase kTargetCases[] = {
    // Harmless neighbours: a plain name, relative subfolders, each kind of macro.
    {"+a.dll,5", "+|C:\\upd\\|a.dll|00000005|"},
    {"+sub\\a.dll", "+|C:\\upd\\sub\\|a.dll|FFFFFFFF|"},
    {"+sub\\..name\\ok.dll", "+|C:\\upd\\sub\\..name\\|ok.dll|FFFFFFFF|"},
    {"-sub\\*.tmp", "-|C:\\upd\\sub\\|*.tmp|FFFFFFFF|"},
    {"+<wnt>sub\\w.dll", "+|C:\\upd\\sub\\|w.dll|FFFFFFFF|"},
    {"+%SYSDIR%drivers\\a.sys", "+|C:\\windows\\system32\\drivers\\|a.sys|FFFFFFFF|"},
    {"+%WINDIR%inf\\b.inf", "+|C:\\windows\\inf\\|b.inf|FFFFFFFF|"},
    {"+%TWUPDATER_APP_PATH%\\c.dll", "+|C:\\prog\\|c.dll|FFFFFFFF|"},
    {"+%SYSDIR64%drivers\\f.sys", "+|%SYSDIR64%drivers\\|f.sys|FFFFFFFF|"},
    {"+%DATA%\\inner\\e.dll", "+|E:\\data\\inner\\|e.dll|FFFFFFFF|"},
    {"+%SUB%\\g.dll", "+|C:\\upd\\inner\\|g.dll|FFFFFFFF|"},
    {"-%SYSDIR%drivers\\old*.sys", "-|C:\\windows\\system32\\drivers\\|old*.sys|FFFFFFFF|"},
    // Absolute, root-relative, drive-relative and NT-prefixed literal folders.
    {"+C:\\Windows\\System32\\x.dll", ""},
    {"+\\Windows\\x.dll", ""},
    {"+/Windows/x.dll", ""},
    {"+C:..\\x.dll", ""},
    {"+C:x.dll", ""},
    {"+\\??\\C:\\x.dll", ""},
    {"+\\\\?\\C:\\x.dll", ""},
    {"+\\\\server\\share\\evil.dll", ""},
    // Streams in a folder or a name.
    {"+x.dll:ads", ""},
    {"+sub\\x.dll::$DATA", ""},
    {"+sub:ads\\x.dll", ""},
    // Delete masks in those places.
    {"-C:\\Windows\\System32\\*", ""},
    {"-\\Windows\\*", ""},
    {"-C:..\\*", ""},
    {"-sub\\*:s", ""},
    {"-..\\*.*", ""},
    // Nothing left after a platform tag.
    {"+<wnt>", ""},
    {"-<wnt>", ""},
    {"+<wnt>C:\\x.dll", ""},
    // Parent steps, written or hidden.
    {"+..\\evil.dll,1", ""},
    {"+sub\\..\\..\\evil.dll", ""},
    {"+../evil.dll", ""},
    {"+a/../../evil.dll", ""},
    {"!..\\run.exe|/x", ""},
    {"+sub\\...\\evil.dll", ""},
    {"+sub\\. .\\evil.dll", ""},
    {"+..", ""},
    // Control characters, which cut or bend the path.
    {"+sub\tdir\\x.dll", ""},
    {"+%WINDIR%\0\\x.dll"s, ""},
    // Environment variables, which reach any folder of the machine.
    {"+%PROGRAMFILES%\\Tv\\d.dll", ""},
    {"+%ALLUSERSPROFILE%\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp\\evil.bat", ""},
    {"-%PROGRAMFILES%\\*.*", ""},
    {"+%SYSDIR%%PROGRAMFILES%\\x.dll", ""},
    {"+%SYSDIR64%%PROGRAMFILES%\\x.sys", ""},
    // Macros that expand to what a literal folder may not be.
    {"+%WINDIR%..\\x.dll", ""},
    {"+%UP%\\evil.dll", ""},
    {"+%SHARE%\\evil.dll", ""},
    {"+%SHARE2%\\x.dll", ""},
    {"+%NTPATH%\\x.dll", ""},
    {"+%DEVICE%\\x.dll", ""},
    {"+%DRIVEREL%\\x.dll", ""},
    {"+%ROOTREL%\\x.dll", ""},
    {"+%SYSDIR64%..\\x.sys", ""},
    {"+%SYSDIR%drivers:s\\x.sys", ""},
};

TEST(UpdateListFolders, HostileTargetsAreRefusedAndLoggedHarmlessOnesKept)
{
    UpdateSelectionSettings s = BaseSettings();
    s.userMacros = {{"%UP%", ".."}, {"%DATA%", "E:\\data"}, {"%SUB%", "inner"}};
    for (const TargetCase& c : kTargetCases) {
        SCOPED_TRACE(c.line);
        RecordingReporter rep;
        TableFolderOps ops;
        ops.environment = {{"PROGRAMFILES", "C:\\Program Files"},
                           {"ALLUSERSPROFILE", "C:\\ProgramData"},
                           {"SHARE", "\\\\server\\share"},
                           {"SHARE2", "//server/share"},
                           {"NTPATH", "\\??\\C:\\x"},
                           {"DEVICE", "\\\\?\\C:\\x"},
                           {"DRIVEREL", "C:.."},
                           {"ROOTREL", "\\Windows"}};
        ops.existing = {"E:\\data\\inner\\",  "C:\\upd\\inner\\",
                        "C:\\prog\\",         "C:\\windows\\system32\\drivers\\",
                        "C:\\windows\\inf\\", "C:\\Program Files\\Tv\\"};
        // The list goes on after a refused line.
        ListRun run = Read(c.line + "\n+last.dll\n", s, rep, ops);
        EXPECT_TRUE(run.ok);
        Records expect;
        if (*c.record) expect.push_back(c.record);
        expect.push_back("+|C:\\upd\\|last.dll|FFFFFFFF|");
        EXPECT_EQ(run.records, expect);
        std::vector<std::string> log;
        if (!*c.record) log.push_back(UpdateListReader::kRefusedEntry + c.line);
        EXPECT_EQ(rep.log, log);
        EXPECT_TRUE(ops.created.empty());
    }
}

TEST(UpdateNameMatching, MasksCasesAndDotAtEnd)
{
    struct {
        const char* mask;
        const char* name;
        bool match;
    } cases[] = {
        {"*.vdb", "A.VDB", true},
        {"*.vdb", "a.vdbx", false},
        {"*.tmp", "x", false},
        {"*.*", "noext", true},
        {"*.", "noext", true},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"twfmlw*.tws", "TWFMLW01.tws", true},
        {"twfmlw*.tws", "white_twfmlw1.tws", false},
        {"*", "", true},
        {"", "", true},
        {"", "a", false},
        {"a*b*c", "aXbYbc", true},
        {"tavro32.dll", "Tavro32.DLL", true},
        {"*.twl", "en.twl.bak", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpdateNameMatches(c.mask, c.name), c.match) << c.mask << " " << c.name;
}
