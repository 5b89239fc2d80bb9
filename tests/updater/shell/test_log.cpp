// The updater log: line format, the size limit and its cut, write failures, the last-error
// value, and the header of a run.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CommandLine.h"
#include "LastError.h"
#include "LogFormat.h"
#include "LogHeader.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "UpdateLog.h"
#include "UpdateOptions.h"
#include "UpdaterMessages.h"

#ifdef _WIN32
#include <windows.h>
#endif

using namespace tvupd;
using tvtest::ReadFile;

namespace {

// True when the file can be opened for reading.
bool Exists(const std::string& path)
{
    return std::ifstream(path).good();
}

// A log file of its own in a folder of its own, removed afterwards.
class LogFileTest : public ::testing::Test {
protected:
    // Texts such as message 508 come from the message table, so it is built first. The log is
    // named after the running test, giving each test its own file.
    void SetUp() override
    {
        ASSERT_TRUE(BuildMessageTable());
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = folder_.File(std::string("tvupd_") + info->name() + ".log");
    }
    tvtest::TempFolder folder_{"tvupd"};
    std::string path_;
};

// Every field is zero-padded to a fixed width, giving 22 characters with the two blanks. The file
// tests rely on that 22-character offset.
TEST(LogFormat, TimeStampIsZeroFilledWithTwoTrailingBlanks)
{
    LocalTime t;
    t.year = 2013;
    t.month = 6;
    t.day = 24;
    t.hour = 1;
    t.minute = 5;
    t.second = 9;
    EXPECT_EQ(FormatTimeStamp(t), "2013-06-24, 01:05:09  ");
}

// The detail follows " : ". When text and detail are both empty, the stamp is dropped too and only
// CRLF remains.
TEST(LogFormat, LineWithDetailAndEmptyLine)
{
    EXPECT_EQ(ComposeLogLine("S  ", "Text", ""), "S  Text\r\n");
    EXPECT_EQ(ComposeLogLine("S  ", "Text", "detail"), "S  Text : detail\r\n");
    EXPECT_EQ(ComposeLogLine("S  ", "", "detail"), "S   : detail\r\n");
    EXPECT_EQ(ComposeLogLine("S  ", "", ""), "\r\n");
}

// Nothing is kept when the size does not exceed the limit; otherwise min(size - limit, limit) is
// kept. So 150/100 keeps 50, 600 KB/512 KB keeps 88 KB, and 1000/100 keeps 100. CutTemporaryPath
// puts '~' before the file name, in the same folder.
TEST(LogFormat, KeptTailStaysBelowTheLimit)
{
    struct Case {
        std::uint64_t size, limit, kept;
    };
    for (Case c : {Case{100, 100, 0}, Case{50, 100, 0}, Case{150, 100, 50},
                   Case{600 * 1024, 512 * 1024, 88 * 1024}, Case{1000, 100, 100}}) {
        EXPECT_EQ(KeptTailLength(c.size, c.limit), c.kept) << c.size << " " << c.limit;
    }
    EXPECT_EQ(CutTemporaryPath("C:\\Logs\\tavroupw.log"), "C:\\Logs\\~tavroupw.log");
    EXPECT_EQ(CutTemporaryPath("tavroupw.log"), "~tavroupw.log");
}

TEST_F(LogFileTest, EmptyTextWritesABareLineBreak)
{
    UpdateLog log;
    log.Open(path_, true, "", "", 0, "");
    log.Line("");
    EXPECT_EQ(ReadFile(path_), "\r\n\r\n");  // the (empty) open text, then the empty line
}

// The file holds the open line break, the 22-character stamp with "Connected : host" and CRLF, and
// the close line break: 44 bytes. The stamp's separators sit at fixed offsets after the first 2
// bytes.
TEST_F(LogFileTest, LinesCarryTheStampAndTheDetail)
{
    UpdateLog log;
    log.Open(path_, true, "", "", 0, "");
    log.Line("Connected", "host");
    log.Close();
    std::string text = ReadFile(path_);
    // "\r\n" + "YYYY-MM-DD, hh:mm:ss  Connected : host\r\n" + "\r\n"
    ASSERT_EQ(text.size(), 2 + 22 + 16 + 2 + 2);
    EXPECT_EQ(text.substr(2 + 4, 1), "-");
    EXPECT_EQ(text.substr(2 + 10, 2), ", ");
    EXPECT_EQ(text.substr(2 + 20, 2), "  ");
    EXPECT_EQ(text.substr(2 + 22, 18), "Connected : host\r\n");
}

// Without overwrite, the old content stays at the start and the open and close texts follow it.
// With overwrite, the file is emptied before the open text.
TEST_F(LogFileTest, AppendsUnlessOverwriteEmptiesTheFile)
{
    std::ofstream(path_, std::ios::binary) << "old line\r\n";
    {
        UpdateLog log;
        log.Open(path_, false, "open", "close", 0, "");
        log.Close();
    }
    std::string appended = ReadFile(path_);
    EXPECT_EQ(appended.rfind("old line\r\n", 0), 0u);
    EXPECT_NE(appended.find("open\r\n"), std::string::npos);
    EXPECT_NE(appended.find("close\r\n"), std::string::npos);
    UpdateLog log;
    log.Open(path_, true, "", "", 0, "");
    EXPECT_EQ(ReadFile(path_), "\r\n");
}

// A 600 KB log under a 512 KB limit is rewritten as a stamp, the cut message with a blank line,
// the newest 88 KB, then the open line break. The result is under the limit, and the '~' temporary
// is gone.
TEST_F(LogFileTest, OversizedLogIsCutToItsNewestTailBehindTheCutLine)
{
    std::string old;
    for (int i = 0; old.size() < 600 * 1024; ++i)
        old += "line " + std::to_string(i) + " of the old log\r\n";
    old.resize(600 * 1024);
    std::ofstream(path_, std::ios::binary) << old;
    UpdateLog log;
    log.Open(path_, false, "", "", 512, MessageText(508));
    std::string text = ReadFile(path_);
    std::string head = "Log file size limit exceeded. File was cut.\r\n\r\n";
    ASSERT_GT(text.size(), 22 + head.size());
    EXPECT_EQ(text.substr(22, head.size()), head);
    std::string tail = old.substr(old.size() - 88 * 1024);
    EXPECT_EQ(text.substr(22 + head.size(), tail.size()), tail);
    EXPECT_EQ(text.size(), 22 + head.size() + tail.size() + 2);  // then the open line
    EXPECT_LT(text.size(), 512u * 1024);
    EXPECT_FALSE(Exists(CutTemporaryPath(path_)));
}

// A limit of 1 means 1 KB, so the 1000-byte log is not cut; only the open line break is added.
TEST_F(LogFileTest, LogWithinItsLimitIsLeftAlone)
{
    std::string old(1000, 'x');
    std::ofstream(path_, std::ios::binary) << old;
    UpdateLog log;
    log.Open(path_, false, "", "", 1, MessageText(508));
    EXPECT_EQ(ReadFile(path_), old + "\r\n");
}

// With logging disabled, not even Open creates the file. An empty path writes nothing but does not
// count as disabled.
TEST_F(LogFileTest, DisabledLoggingWritesNothing)
{
    UpdateLog log;
    log.SetEnabled(false);
    log.Open(path_, true, "open", "", 0, "");
    log.Line("text");
    log.LineWithLastError("text");
    EXPECT_FALSE(Exists(path_));
    UpdateLog noPath;
    noPath.Open("", true, "open", "", 0, "");
    noPath.Line("text");
    EXPECT_FALSE(noPath.disabled());
}

// The open fails because the folder is missing. The reporter runs only once, and the log is
// disabled, so later lines write and report nothing.
TEST_F(LogFileTest, WriteFailureReportsOnceAndStopsLogging)
{
    std::string bad = folder_.File("tvupd_no_such_folder/sub/x.log");
    UpdateLog log;
    int reports = 0;
    std::string main, detail;
    log.SetFailureReporter([&](const std::string& m, const std::string& d) {
        ++reports;
        main = m;
        detail = d;
    });
    log.Open(bad, false, "", "", 0, "");
    log.Line("one");
    log.Line("two");
    EXPECT_TRUE(log.disabled());
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(main, "Log file access error.");
    EXPECT_EQ(detail.rfind("No logging in this session.\n\nProbably no free disk space left.\n\n"
                           "Path to log file: " +
                               bad + "\n\nLast error: (",
                           0),
              0u);
    // The error is the one the failed open met: the missing folder.
#ifdef _WIN32
    const unsigned long missingFolder = ERROR_PATH_NOT_FOUND;
#else
    const unsigned long missingFolder = ENOENT;
#endif
    EXPECT_NE(detail.find("Last error: (" + std::to_string(missingFolder) + ")"), std::string::npos)
        << detail;
}

// Open, Line and LineWithLastError leave the last-error value as they found it, on a broken log as
// well. LineWithLastError appends "Last error: (code)" after two blanks.
TEST_F(LogFileTest, EveryCallKeepsTheLastErrorValue)
{
    UpdateLog log;
    SetLastErrorCode(1234);
    log.Open(path_, true, "open", "", 0, "");
    EXPECT_EQ(LastErrorCode(), 1234u);
    log.Line("text", "detail");
    EXPECT_EQ(LastErrorCode(), 1234u);
    log.LineWithLastError("failed");
    EXPECT_EQ(LastErrorCode(), 1234u);
    UpdateLog broken;
    broken.Open(folder_.File("tvupd_no_such_folder/x.log"), false, "", "", 0, "");
    SetLastErrorCode(77);
    broken.Line("x");
    EXPECT_EQ(LastErrorCode(), 77u);
    std::string text = ReadFile(path_);
    EXPECT_NE(text.find("failed\r\n"), std::string::npos);
    EXPECT_NE(text.find("  Last error: (1234)"), std::string::npos);
}

// AppendFlagParameter replaces password values with <present> and writes the "-" flag with "/", so
// no password reaches the header.
TEST_F(LogFileTest, NoPasswordReachesTheLog)
{
    std::string collected;
    for (const char* a : {"/GO", "/PASS:TopSecret1", "-PPASS:Hidden2", "/USER:joe"})
        AppendFlagParameter(collected, a);
    LogHeaderInfo info;
    info.modulePath = "C:\\Tavro\\tavroupw.exe";
    info.commandLine = collected;
    info.logPath = path_;
    UpdateLog log;
    log.Open(path_, true, "", "", 0, "");
    WriteLogHeader(log, info);
    WriteLogFooter(log);
    std::string text = ReadFile(path_);
    EXPECT_NE(text.find("/PASS:<present> /PPASS:<present> /USER:joe"), std::string::npos);
    EXPECT_EQ(text.find("TopSecret1"), std::string::npos);
    EXPECT_EQ(text.find("Hidden2"), std::string::npos);
}

// Each of the 800 lines must be whole and end in CR. Its detail letter must match the thread digit
// at offset 29, which is the 22-character stamp plus "thread ". The bare open and close lines are
// skipped.
TEST_F(LogFileTest, ThreadsWriteWholeLines)
{
    UpdateLog log;
    log.Open(path_, true, "", "", 0, "");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&log, t] {
            for (int i = 0; i < 200; ++i)
                log.Line("thread " + std::to_string(t) + " line " + std::to_string(i),
                         std::string(50, 'a' + t));
        });
    for (std::thread& t : threads) t.join();
    std::istringstream in(ReadFile(path_));
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        if (line == "\r") continue;
        ASSERT_EQ(line.back(), '\r');
        char who = line[22 + 7];
        EXPECT_EQ(line.substr(line.size() - 51, 50),
                  std::string(50, static_cast<char>('a' + (who - '0'))));
        ++count;
    }
    EXPECT_EQ(count, 800);
}

// When the second argument is true, the log goes under a folder in the user profile. Otherwise it
// is the program name with ".log", also added when the name has no extension.
TEST(DefaultLogFile, ProgramNameWithLogExtension)
{
    EXPECT_EQ(DefaultLogFile("C:\\Tavro\\tavroupw.exe", true),
              "%USERPROFILE%\\Velmora\\tavroupw.log");
    EXPECT_EQ(DefaultLogFile("C:\\Tavro\\tavroupw.exe", false), "tavroupw.log");
    EXPECT_EQ(DefaultLogFile("C:\\Tavro\\updater", false), "updater.log");
}

// With limitLog false, maxLogSizeKb is ignored and the 3000-byte file only gains a line break.
// With it true, the 3002 bytes exceed the 1024-byte limit, so 1024 bytes are kept.
TEST_F(LogFileTest, RunOptionsChooseLimitAndSwitch)
{
    std::string old(3000, 'x');
    std::ofstream(path_, std::ios::binary) << old;
    UpdateOptions o;
    o.maxLogSizeKb = 1;
    o.limitLog = false;
    UpdateLog unlimited;
    OpenLogForRun(unlimited, o, path_);
    EXPECT_EQ(ReadFile(path_), old + "\r\n");

    o.limitLog = true;
    UpdateLog limited;
    OpenLogForRun(limited, o, path_);
    std::string text = ReadFile(path_);
    const std::string head = "Log file size limit exceeded. File was cut.\r\n\r\n";
    EXPECT_EQ(text.find(head), 22u);
    EXPECT_EQ(text.size(), 22 + head.size() + 1024 + 2);  // the tail keeps min(S - L, L) bytes

    // With logging off, even logOverwrite leaves the file as it was.
    o.loggingEnabled = false;
    o.logOverwrite = true;
    UpdateLog off;
    OpenLogForRun(off, o, path_);
    off.Line("not written");
    EXPECT_EQ(ReadFile(path_), text);
}

// The text starts with the code in parentheses and a description, with no line break, so callers
// can embed it.
TEST(LastErrorText, NamesTheCodeAndEndsWithoutLineBreak)
{
    std::string text = LastErrorText(2);
    EXPECT_EQ(text.rfind("Last error: (2) ", 0), 0u);
    EXPECT_GT(text.size(), std::string("Last error: (2) ").size());
    EXPECT_NE(text.back(), '\n');
    EXPECT_NE(text.back(), '\r');
}

// The header is a blank line, a 77-character rule, the version, message 79, the user, the module
// path with the command line, the log path, the mode, the system and a closing rule.
TEST(LogHeader, LinesInOrder)
{
    ASSERT_TRUE(BuildMessageTable());
    LogHeaderInfo info;
    info.computerName = "HOST";
    info.userName = "admin";
    info.modulePath = "C:\\Tavro\\tavroupw.exe";
    info.commandLine = "/GO /PASS:<present>";
    info.logPath = "C:\\Logs\\tavroupw.log";
    info.basesOnly = true;
    info.osText = "Windows 7 Professional x64/WOW (Build 7601), Service Pack 1";
    std::vector<std::string> lines = LogHeaderLines(info);
    const std::string rule(77, '=');
    std::vector<std::string> expected{
        "",
        rule,
        "Tavro Updater for Windows v6.00.16 (6.00.16.06240)",
        MessageText(79),
        "User: [HOST][admin]",
        "Command line: C:\\Tavro\\tavroupw.exe /GO /PASS:<present>",
        "Path to log: C:\\Logs\\tavroupw.log",
        "Update only virus databases and search engine",
        "Operating system: Windows 7 Professional x64/WOW (Build 7601), Service Pack 1",
        rule};
    EXPECT_EQ(lines, expected);

    // With updateAll, the mode line changes; an empty osText drops the system line, leaving 9
    // lines.
    info.basesOnly = false;
    info.updateAll = true;
    info.osText.clear();
    lines = LogHeaderLines(info);
    EXPECT_EQ(lines[7], "Mirroring update area");
    EXPECT_EQ(lines.size(), 9u);
    EXPECT_EQ(LogFooterLines(), (std::vector<std::string>{"", rule}));
}

}  // namespace
