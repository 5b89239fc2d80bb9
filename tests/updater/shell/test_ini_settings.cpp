// Ini settings: sections, key rows, bad lines and the rewritten file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

#include "IniSettings.h"
#include "IniTokenizer.h"
#include "TempFolder.h"
#include "TestFiles.h"

using namespace tvupd;

namespace {

// Ends every given line with CRLF, so the reader sees Windows line ends. An empty list gives an
// empty string, and a trailing "" entry adds a blank last line.
std::string Lines(std::initializer_list<const char*> lines)
{
    std::string s;
    for (const char* l : lines) s += std::string(l) + "\r\n";
    return s;
}

// The loop counts rows until the first row with a null name. The terminator is therefore the 103rd
// row: kIniKeyTableRows includes it, while the loop stops before it.
TEST(IniKeyTable, HasOneHundredTwoRowsEndingWithTheTerminator)
{
    const IniKeyRow* t = IniKeyTable();
    int rows = 0;
    while (t[rows].name) ++rows;
    EXPECT_EQ(rows, 102) << "key rows before the terminator";
    EXPECT_EQ(kIniKeyTableRows, 103);
}

// The count passed to FindIniKey is the token count of the whole line, key name included. The name
// matches in any case, but a count outside a key's range gives null: UpdateURL takes 2 tokens, not
// 1 or 3. List keys such as VirusBase and ExcludePaths also take larger counts.
TEST(IniKeyTable, FindsKeysIgnoringCaseWithinTheirTokenCounts)
{
    EXPECT_NE(FindIniKey("updateurl", 2), nullptr);
    EXPECT_EQ(FindIniKey("UpdateURL", 3), nullptr);
    EXPECT_EQ(FindIniKey("UpdateURL", 1), nullptr);
    EXPECT_NE(FindIniKey("UserName", 1), nullptr);
    EXPECT_NE(FindIniKey("VirusBase", 5), nullptr);
    EXPECT_NE(FindIniKey("ExcludePaths", 4), nullptr);
    EXPECT_NE(FindIniKey("AutoUpdate", 2), nullptr);
    EXPECT_EQ(FindIniKey("NoSuchKey", 2), nullptr);
}

// The Windows section wins over Common for MaxLogSize and UpdateURL even though Common comes later
// in the text. Common still supplies LogToFile, which Windows lacks. The Other section is not read
// at all, since 300 never shows up.
TEST(ReadIniSettings, WindowsSectionOverridesCommon)
{
    UpdateOptions o;
    IniSettings s;
    ReadIniText(Lines({"[Windows]", "MaxLogSize = 200", "UpdateURL = http://win/", "[Common]",
                       "MaxLogSize = 100", "LogToFile = No", "UpdateURL = http://common/",
                       "[Other]", "MaxLogSize = 300"}),
                o, s);
    EXPECT_EQ(o.maxLogSizeKb, 200u);
    EXPECT_FALSE(o.loggingEnabled);
    EXPECT_EQ(o.ini.updateUrl, "http://win/");
}

TEST(ReadIniSettings, BadLinesOfTheLastSectionAreCountedAndIgnored)
{
    UpdateOptions o;
    IniSettings s;
    int bad =
        ReadIniText(Lines({"[Common]", "NoSuchKey = 1", "[Windows]",
                           "UpdateURL = http://a/, http://b/",  // three tokens
                           "MaxLogSize = 0", "MaxLogSize = lots", "ProxyMode = Sometimes",
                           "LogToFile = maybe", "UpdateRebootMode = later", "LogFormat = UTF8",
                           "ProxyUserName = "
                           "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
                           "; comment", "", "LimitLog = Off"}),
                    o, s);
    EXPECT_EQ(bad, 8);
    ASSERT_EQ(s.badLines.size(), 8u);
    // Bad line numbers are 1-based over the whole text, not counted within the section.
    EXPECT_EQ(s.badLines[0].number, 4);
    EXPECT_EQ(s.badLines[0].text, "UpdateURL = http://a/, http://b/");
    // A three-token UpdateURL is rejected whole rather than taking its first address.
    EXPECT_EQ(o.ini.updateUrl, "");
    // MaxLogSize 0 and "lots" are both rejected, so the default 512 stays. The later checks show
    // each bad line likewise leaves its default; for ProxyUserName, that means a 64-character
    // value is too long.
    EXPECT_EQ(o.maxLogSizeKb, 512u);
    EXPECT_EQ(o.proxyMode, kProxyIE);
    EXPECT_TRUE(o.loggingEnabled);
    EXPECT_EQ(o.ini.proxyUserName, "");
    EXPECT_FALSE(o.limitLog);
}

// Mode words match in any case. proxyModeName keeps the word as it was written, beside the parsed
// enum.
TEST(ReadIniSettings, ModeNamesAnyCase)
{
    UpdateOptions o;
    IniSettings s;
    ReadIniText(Lines({"[Windows]", "ProxyMode = userproxy", "UpdateRebootMode = NOPROMPT",
                       "LogFormat = oem"}),
                o, s);
    EXPECT_EQ(o.proxyMode, kProxyUser);
    EXPECT_EQ(o.ini.proxyModeName, "userproxy");
    EXPECT_EQ(o.rebootMode, kRebootNoPrompt);
    EXPECT_EQ(o.logFormat, kLogOem);
}

// Each case first sets playSounds to the opposite value, so the check passes only if the word
// really set it. A return of 0 means no bad lines.
TEST(ReadIniSettings, YesNoWords)
{
    struct Case {
        const char* word;
        bool value;
    };
    for (Case c : {Case{"Yes", true}, Case{"on", true}, Case{"1", true}, Case{"NO", false},
                   Case{"Off", false}, Case{"0", false}}) {
        UpdateOptions o;
        o.playSounds = !c.value;
        IniSettings s;
        EXPECT_EQ(ReadIniText(Lines({"[Windows]", (std::string("PlaySounds = ") + c.word).c_str()}),
                              o, s),
                  0);
        EXPECT_EQ(o.playSounds, c.value) << c.word;
    }
}

// Within [Windows], the first VirusBase replaces the default list, and each later VirusBase line
// appends its tokens. Common's c1.vdb is gone because [Windows] overrides the key.
TEST(ReadIniSettings, ListKeyReplacesDefaultThenAppendsWithinASection)
{
    UpdateOptions o;
    IniSettings s;
    ReadIniText(Lines({"[Common]", "VirusBase = c1.vdb", "[Windows]",
                       "VirusBase = C:\\B\\*.vdb, x.vdb", "VirusBase = y.vdb"}),
                o, s);
    EXPECT_EQ(o.virusBases, (std::vector<std::string>{"C:\\B\\*.vdb", "x.vdb", "y.vdb"}));
}

// A key on its own line is one token and gives an empty value without being bad. Quotes keep
// blanks and ';' inside the value and are removed. Blanks after the closing quote are dropped.
TEST(ReadIniSettings, TextsAndEmptyCredentials)
{
    UpdateOptions o;
    IniSettings s;
    ReadIniText(Lines({"[Windows]", "UserName", "Password = \"p w;d\"",
                       "OnUpdateRun = \"C:\\x y\\run.exe\" ", "EnginePath = D:\\e\\tavro32.dll",
                       "ErrorWav = bad.wav", "LngFileName = de.lng"}),
                o, s);
    EXPECT_EQ(o.ini.userName, "");
    EXPECT_EQ(o.ini.password, "p w;d");
    EXPECT_EQ(o.onUpdateRun, "C:\\x y\\run.exe");
    EXPECT_EQ(o.enginePath, "D:\\e\\tavro32.dll");
    EXPECT_EQ(o.errorWav, "bad.wav");
    EXPECT_EQ(o.languageFile, "de.lng");
    EXPECT_TRUE(s.badLines.empty());
}

// Shared input for the render tests. It has a leading comment, a comment inside [Windows], an
// obsolete AutoUpdate key and a scanner key with a quoted path. It also has a line that is no key,
// and MaxLogSize twice so that 65, read last, is the value.
const std::string kSample = Lines({
    "; settings of the anti-virus",
    "[Common]",
    "ShowProgressBar = Yes",
    "",
    "[Windows]",
    "; update source",
    "UpdateURL = http://mirror/",
    "UserName = joe",
    "Password = secret",
    "ProxyMode = Direct",
    "ProxyUserName = pu",
    "ProxyPassword = pp",
    "AutoUpdate = Yes",
    "ExcludePaths = C:\\a, \"C:\\b c\"",
    "Unknown line kept",
    "MaxLogSize = 64",
    "MaxLogSize = 65",
    "",
});

// Undoes the CRLF line ends by dropping each line's '\r'. getline adds no empty entry after the
// final line break.
std::vector<std::string> Split(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

// Returns the index of the first exact match, or -1. The tests use -1 to check that a line is
// absent.
int IndexOf(const std::vector<std::string>& lines, const std::string& line)
{
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == line) return static_cast<int>(i);
    return -1;
}

// The leading comment stays first, followed by a blank line, and [Windows] moves ahead of
// [Common]. A comment inside a section stays with it. Updater keys are written from the options:
// obsolete AutoUpdate is dropped, MaxLogSize appears once, and missing keys such as LogToFile are
// added with defaults. Scanner keys and unknown lines are copied as read.
TEST(RenderIniText, WindowsSectionFirstCommentsKeptOthersUnchanged)
{
    UpdateOptions o;
    IniSettings s;
    ReadIniText(kSample, o, s);
    std::vector<std::string> out = Split(RenderIniText(o, s));
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(out[0], "; settings of the anti-virus");
    EXPECT_EQ(out[1], "");
    EXPECT_EQ(out[2], "[Windows]");
    EXPECT_EQ(out[3], "; update source");
    EXPECT_EQ(out[4], "UpdateURL = http://mirror/");
    int common = IndexOf(out, "[Common]");
    // [Common] has to follow the Windows lines and be preceded by a blank line.
    ASSERT_GT(common, 4);
    EXPECT_EQ(out[common - 1], "");
    EXPECT_EQ(out[common + 1], "ShowProgressBar = Yes");
    EXPECT_GT(IndexOf(out, "Unknown line kept"), 2);
    EXPECT_LT(IndexOf(out, "Unknown line kept"), common);
    EXPECT_EQ(IndexOf(out, "AutoUpdate = Yes"), -1);                   // obsolete: dropped
    EXPECT_NE(IndexOf(out, "ExcludePaths = C:\\a, \"C:\\b c\""), -1);  // scanner key as read
    EXPECT_NE(IndexOf(out, "MaxLogSize = 65"), -1);                    // written once
    EXPECT_EQ(IndexOf(out, "MaxLogSize = 64"), -1);
    EXPECT_NE(IndexOf(out, "LogToFile = Yes"), -1);  // appended
    EXPECT_NE(IndexOf(out, "UpdateRebootMode = prompt"), -1);
    EXPECT_NE(IndexOf(out, "VirusBase = *.vdb"), -1);
}

TEST(RenderIniText, CopiesMovedToTheRegistryAreLeftOut)
{
    UpdateOptions o;
    IniSettings s;
    ReadIniText(kSample, o, s);
    // Setting the six connection values to kObsoleteMarker makes RenderIniText leave those keys
    // out.
    o.ini.updateUrl = o.ini.userName = o.ini.password = o.ini.proxyModeName = o.ini.proxyUserName =
        o.ini.proxyPassword = kObsoleteMarker;
    std::string text = RenderIniText(o, s);
    // Each output line is tokenized and only its first token compared, so a key is caught however
    // it was spaced. Neither the old password nor the marker text may appear anywhere.
    for (const char* key :
         {"UpdateURL", "UserName", "Password", "ProxyMode", "ProxyUserName", "ProxyPassword"}) {
        for (const std::string& line : Split(text)) {
            std::vector<std::string> t;
            if (TokenizeIniLine(line, t) > 0) {
                EXPECT_NE(t[0], key) << line;
            }
        }
    }
    EXPECT_EQ(text.find("secret"), std::string::npos);
    EXPECT_EQ(text.find("<obsolete"), std::string::npos);
}

TEST(RenderIniText, RewrittenFileReadsBackTheSameValues)
{
    UpdateOptions a;
    IniSettings s;
    ReadIniText(kSample, a, s);
    // These values contain blanks and backslashes, so the reader must get them back through
    // quoting.
    a.onUpdateRun = "C:\\Program Files\\x.exe /q";
    a.virusBases = {"C:\\bases dir\\*.vdb", "x.vdb"};
    a.logFormat = kLogNone;
    a.rebootMode = kRebootForce;
    a.updateAll = true;
    std::string text = RenderIniText(a, s);
    UpdateOptions b;
    IniSettings t;
    // The unknown line is copied into the output and counted bad again, so the reader returns 1.
    EXPECT_EQ(ReadIniText(text, b, t), 1) << text;  // the unknown line stays, and stays bad
    EXPECT_EQ(t.badLines[0].text, "Unknown line kept");
    EXPECT_EQ(b.onUpdateRun, a.onUpdateRun);
    EXPECT_EQ(b.virusBases, a.virusBases);
    EXPECT_EQ(b.logFormat, kLogNone);
    EXPECT_EQ(b.rebootMode, kRebootForce);
    EXPECT_TRUE(b.updateAll);
    EXPECT_EQ(b.maxLogSizeKb, 65u);
    EXPECT_EQ(b.ini.updateUrl, "http://mirror/");
    EXPECT_EQ(t.scannerValues, s.scannerValues);
    // A second round gives the same file.
    EXPECT_EQ(RenderIniText(b, t), text);
}

// With nothing read, the output starts with [Windows] and holds default values, such as IEProxy
// and 512.
TEST(RenderIniText, EmptyFileGetsTheWindowsSectionWithTheUpdaterKeys)
{
    UpdateOptions o;
    IniSettings s;
    std::vector<std::string> out = Split(RenderIniText(o, s));
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0], "[Windows]");
    EXPECT_EQ(IndexOf(out, "UpdateURL = "), -1);  // an empty value would read back as a bad line
    EXPECT_NE(IndexOf(out, "ProxyMode = IEProxy"), -1);
    EXPECT_NE(IndexOf(out, "MaxLogSize = 512"), -1);
}

// SaveIniSettings takes no path, so it writes the file that ReadIniSettings read into the same
// IniSettings. The changed option and the untouched values of both sections read back, and the
// saved file starts with [Windows].
TEST(SaveIniSettings, WritesTheFileReadBefore)
{
    tvtest::TempFolder temp("tvupd");
    std::string path = temp.File("tvupd_save_test.ini");
    {
        std::ofstream f(path, std::ios::binary);
        f << "[Common]\r\nLogToFile = No\r\n[Windows]\r\nMaxLogSize = 77\r\n";
    }
    UpdateOptions o;
    IniSettings s;
    ReadIniSettings(path, o, s);
    EXPECT_EQ(o.maxLogSizeKb, 77u);
    o.basesOnly = true;
    ASSERT_TRUE(SaveIniSettings(o, s));
    UpdateOptions b;
    IniSettings t;
    ReadIniSettings(path, b, t);
    EXPECT_TRUE(b.basesOnly);
    EXPECT_FALSE(b.loggingEnabled);
    EXPECT_EQ(b.maxLogSizeKb, 77u);
    EXPECT_EQ(t.lines.front(), "[Windows]");
}

#ifndef _WIN32
// Limits the size of files this process writes while it lives (the write beyond the limit
// fails instead of raising a signal).
class FileSizeLimit {
public:
    // SIGXFSZ is ignored first, so going over the limit makes the write fail instead of ending the
    // process. The whole old limit is saved, and only the soft limit rlim_cur is lowered.
    explicit FileSizeLimit(rlim_t bytes)
    {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit is put back before the handler, so no write in between can pass the lowered limit
    // while the signal is active.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    // Both limits as they were before construction, restored whole by the destructor.
    rlimit previous_{};
    void (*previousHandler_)(int);
};
#endif

// One way to make the next SaveIniSettings fail, named for SCOPED_TRACE in
// FailedWriteLeavesTheOldFileWhole.
struct FailedWrite {
    const char* name;
    // Makes the next write fail; the returned object undoes it when destroyed.
    std::function<std::shared_ptr<void>(const std::string& iniPath)> arrange;
};

// TemporaryPlaceTaken puts a directory where the save wants its temporary file. The returned
// shared_ptr holds null, but its deleter still runs when the last copy goes and removes the
// directory, ignoring errors.
const FailedWrite kFailedWrites[] = {
    {"TemporaryPlaceTaken",
     [](const std::string& ini) {
         const std::string temporary = IniTemporaryPath(ini);
         std::filesystem::create_directory(temporary);
         return std::shared_ptr<void>(nullptr, [temporary](void*) {
             std::error_code ec;
             std::filesystem::remove_all(temporary, ec);
         });
     }},
#ifndef _WIN32
    // The disk fills up after a few bytes of the new file.
    {"WriteCutShort",
     [](const std::string&) { return std::shared_ptr<void>(std::make_shared<FileSizeLimit>(12)); }},
#endif
};

// Each failure runs in a fresh folder with the same old text and the same changed options.
TEST(SaveIniSettings, FailedWriteLeavesTheOldFileWhole)
{
    for (const FailedWrite& failure : kFailedWrites) {
        SCOPED_TRACE(failure.name);
        const tvtest::TempFolder temp("tvupd");
        const std::string path = temp.File("tvupd_failed_save_test.ini");
        const std::string old = "[Common]\r\nLogToFile = No\r\n[Windows]\r\nMaxLogSize = 77\r\n";
        {
            std::ofstream f(path, std::ios::binary);
            f << old;
        }
        UpdateOptions o;
        IniSettings s;
        ReadIniSettings(path, o, s);
        o.basesOnly = true;
        bool saved;
        {
            std::shared_ptr<void> undo = failure.arrange(path);
            saved = SaveIniSettings(o, s);
        }
        EXPECT_FALSE(saved);
        // The failed save must leave the old file byte for byte as it was.
        EXPECT_EQ(tvtest::ReadFile(path), old);
        // Nothing is left beside it, and the next save goes through.
        EXPECT_FALSE(std::filesystem::exists(IniTemporaryPath(path)));
        ASSERT_TRUE(SaveIniSettings(o, s));
        UpdateOptions b;
        IniSettings t;
        ReadIniSettings(path, b, t);
        EXPECT_TRUE(b.basesOnly);
        EXPECT_EQ(b.maxLogSizeKb, 77u);
    }
}

// With noIni set, the file is not read, so MaxLogSize stays at 512. A missing file gives 0 bad
// lines and clears fileExisted.
TEST(ReadIniSettings, NoIniReadsNothing)
{
    tvtest::TempFolder temp("tvupd");
    std::string path = temp.File("tvupd_noini_test.ini");
    {
        std::ofstream f(path, std::ios::binary);
        f << "[Windows]\r\nMaxLogSize = 77\r\n";
    }
    UpdateOptions o;
    o.noIni = true;
    IniSettings s;
    ReadIniSettings(path, o, s);
    EXPECT_EQ(o.maxLogSizeKb, 512u);
    UpdateOptions missing;
    EXPECT_EQ(ReadIniSettings(temp.File("tvupd_no_such.ini"), missing, s), 0);
    EXPECT_FALSE(s.fileExisted);
}

// Without iniFile, the path is the program's folder plus a fixed ini name. A given iniFile is used
// as it stands.
TEST(IniFilePath, DefaultBesideTheProgramOrTheIniOption)
{
    UpdateOptions o;
    EXPECT_EQ(IniFilePath(o, "C:\\Tavro\\tavroupw.exe"), "C:\\Tavro\\tavro32.ini");
    o.iniFile = "D:\\other.ini";
    EXPECT_EQ(IniFilePath(o, "C:\\Tavro\\tavroupw.exe"), "D:\\other.ini");
}

}  // namespace
