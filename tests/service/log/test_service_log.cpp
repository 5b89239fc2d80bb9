// The service log against real files: prefix, closed-log behaviour, truncation, whole lines
// from concurrent writers, the file's access list, and the message table's texts.
#include "CaseNames.h"
#include "AccessControl.h"
#include "AccessLists.h"
#include "ServiceLog.h"

#include "Locks.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "UniqueHandle.h"

#include <aclapi.h>
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace tavro;

namespace {

// Each test gets a fresh config, its own temporary folder and the path of tvcom.log inside it.
// Contents reads back the whole file. Fill overwrites the file with that many 'x' bytes, so a test
// starts from a known file size.
struct LogTest : ::testing::Test {
    ServiceConfig cfg;
    tvtest::TempFolder folder{"tvlogtest"};
    std::string dir = folder.Path().string();
    std::string path = folder.File("tvcom.log");

    std::string Contents() const { return tvtest::ReadFile(path); }
    void Fill(size_t bytes) const { ASSERT_TRUE(tvtest::WriteFile(path, std::string(bytes, 'x'))); }
};

TEST_F(LogTest, LineCarriesDateTimeAndThreadPrefix)
{
    ServiceLog log(cfg);
    ASSERT_TRUE(log.Open(path.c_str()));
    log.Write("hello %d\n", 42);
    log.Close();
    std::string text = Contents();
    std::smatch m;
    // A line is "[MM/DD/YY HH:MM:SS tttttttt] " followed by the text, and the "\n" given to Write
    // comes out as "\r\n". Groups 1 and 3 are the month and two-digit year, and group 7 is the
    // thread id.
    ASSERT_TRUE(std::regex_match(
        text, m,
        std::regex(R"(\[(\d\d)/(\d\d)/(\d\d) (\d\d):(\d\d):(\d\d) ([0-9a-f]{8})\] hello 42\r\n)")))
        << text;
    // The expected thread id uses the same form: eight lowercase hex digits with leading zeros, so
    // id 0x1a2b gives "00001a2b".
    char tid[16];
    snprintf(tid, sizeof tid, "%08lx", GetCurrentThreadId());
    EXPECT_EQ(m[7].str(), tid);
    SYSTEMTIME t;
    GetLocalTime(&t);
    // Only the month and the year modulo 100 are compared (2024 gives 24), not the day or the
    // time.
    EXPECT_EQ(std::stoi(m[1].str()), t.wMonth);
    EXPECT_EQ(std::stoi(m[3].str()), t.wYear % 100);
}

TEST_F(LogTest, AppendContinuesTheLineWithoutPrefix)
{
    ServiceLog log(cfg);
    ASSERT_TRUE(log.Open(path.c_str()));
    // The lock is held across the Write and the Appends so that the pieces form one line. Write
    // adds the prefix; each Append continues the line without one.
    log.Lock();
    log.Write(MsgId::PathOnly, "C:\\mail\\1.eml");
    log.Append(MsgId::PathSeparator);
    log.Append(MsgId::PathOnly, "a.zip");
    log.Append(MsgId::ItemOk);
    log.Unlock();
    log.Close();
    std::string text = Contents();
    EXPECT_NE(text.find("] C:\\mail\\1.eml\\a.zip - Ok\r\n"), std::string::npos) << text;
    // A single '[' proves that only the Write added a prefix.
    EXPECT_EQ(std::count(text.begin(), text.end(), '['), 1);
}

TEST_F(LogTest, ClosedLogWritesNothingAndItsLockCallsAreHarmless)
{
    ServiceLog log(cfg);
    // Before Open, Lock, Write, Append and Unlock do nothing and write nothing.
    log.Lock();
    log.Write("before open\n");
    log.Append("append before open\n");
    log.Unlock();
    ASSERT_TRUE(log.Open(path.c_str()));
    EXPECT_TRUE(log.Open(path.c_str()));  // already open: succeeds
    log.Write("while open\n");
    log.Close();
    // After Close, writes are dropped, and a second Close or a Lock/Unlock pair is harmless.
    log.Write("after close\n");
    log.Lock();
    log.Unlock();
    log.Close();
    std::string text = Contents();
    EXPECT_EQ(text.find("before open"), std::string::npos);
    EXPECT_EQ(text.find("after close"), std::string::npos);
    EXPECT_NE(text.find("while open"), std::string::npos);
}

TEST_F(LogTest, OpenFailsWhenTheFolderDoesNotExist)
{
    ServiceLog log(cfg);
    std::string bad = dir + "\\missing\\tvcom.log";
    // A WinStatus is false on failure, and its failure() holds the system error code and the path
    // it concerned.
    const WinStatus opened = log.Open(bad.c_str());
    ASSERT_FALSE(opened);
    EXPECT_FALSE(log.IsOpen());
    // The failure says what could not be opened, and why.
    EXPECT_EQ(opened.failure().error, static_cast<uint32_t>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(opened.failure().subject, bad);
}

TEST_F(LogTest, LogLongerThanMaxLogSizeIsEmptiedBeforeTheNextLine)
{
    // Exactly 1000 bytes against a limit of 1000 survive Open. The first Write still sees 1000
    // bytes, so it appends and the file grows past the limit. The second Write finds the file
    // beyond the limit and empties it first, so neither the x's nor "a" remain.
    cfg.MaxLogSize = 1000;
    Fill(1000);
    ServiceLog log(cfg);
    ASSERT_TRUE(log.Open(path.c_str()));
    EXPECT_EQ(Contents().size(), 1000u) << "exactly the limit is kept";
    log.Write("a\n");  // now beyond 1000
    EXPECT_GT(Contents().size(), 1000u);
    log.Write("b\n");
    std::string text = Contents();
    EXPECT_EQ(text.find('x'), std::string::npos);
    EXPECT_EQ(text.find("] a"), std::string::npos);
    EXPECT_NE(text.find("] b\r\n"), std::string::npos);
    log.Close();
}

TEST_F(LogTest, OversizedLogIsEmptiedAtOpen)
{
    // One byte over the limit is enough for Open itself to empty the file, so the first line
    // starts at offset 0.
    cfg.MaxLogSize = 1000;
    Fill(1001);
    ServiceLog log(cfg);
    ASSERT_TRUE(log.Open(path.c_str()));
    EXPECT_EQ(Contents().size(), 0u);
    log.Write("first\n");
    log.Close();
    EXPECT_EQ(Contents().substr(0, 1), "[");
}

TEST_F(LogTest, ZeroMaxLogSizeLetsTheLogGrow)
{
    // A limit of zero never empties the file: the 5000 old bytes stay and the lines follow them.
    cfg.MaxLogSize = 0;
    Fill(5000);
    ServiceLog log(cfg);
    ASSERT_TRUE(log.Open(path.c_str()));
    for (int i = 0; i < 50; ++i) log.Write("line %d\n", i);
    log.Close();
    std::string text = Contents();
    EXPECT_EQ(text.substr(0, 5000), std::string(5000, 'x'));
    EXPECT_NE(text.find("line 49"), std::string::npos);
}

// Per-thread argument for WriteLines: all four writers share one log, and id picks each writer's
// letter.
struct Writer {
    ServiceLog* log;
    int id;
};

DWORD WINAPI WriteLines(void* p)
{
    auto* w = static_cast<Writer*>(p);
    // Odd iterations write a whole line in one call, with 40 copies of 'a'+id (writer 2 writes
    // 'c'). Even iterations build a line from a Write and five Appends under the lock. Any
    // interleaving between threads would show up as a broken line.
    for (int i = 0; i < 300; ++i) {
        if (i % 2) {
            w->log->Write("writer %d line %d %s\n", w->id, i, std::string(40, 'a' + w->id).c_str());
        } else {  // a line in pieces, built under the lock
            w->log->Lock();
            w->log->Write("writer %d line %d", w->id, i);
            for (int k = 0; k < 4; ++k) w->log->Append(" piece%d", k);
            w->log->Append("\n");
            w->log->Unlock();
        }
    }
    return 0;
}

TEST_F(LogTest, ConcurrentWritersProduceWholeLines)
{
    cfg.MaxLogSize = 0;
    ServiceLog log(cfg);
    ASSERT_TRUE(log.Open(path.c_str()));
    // Four writers times 300 lines each gives the 1200 lines counted at the end.
    Writer writers[4] = {{&log, 0}, {&log, 1}, {&log, 2}, {&log, 3}};
    std::vector<UniqueHandle> threads;
    for (auto& w : writers)
        threads.emplace_back(CreateThread(nullptr, 0, WriteLines, &w, 0, nullptr));
    for (auto& t : threads) WaitForSingleObject(t.get(), INFINITE);
    log.Close();

    std::istringstream in(Contents());
    std::string line;
    // getline splits on '\n' only, so each line still ends in '\r'. The line must hold either all
    // four pieces or one run of a single letter.
    std::regex whole(
        R"(\[[^\]]+\] writer (\d) line (\d+)( piece0 piece1 piece2 piece3| (a+|b+|c+|d+))\r)");
    int count = 0;
    while (std::getline(in, line)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, whole)) << line;
        int id = std::stoi(m[1].str());
        if (m[4].matched) {
            // The letter run must be the writer's own letter, 40 long: writer 3 writes 40 'd's.
            EXPECT_EQ(m[4].str(), std::string(40, 'a' + id));
        }
        ++count;
    }
    EXPECT_EQ(count, 1200);
}

// The log lists mail addresses and attachment names: once opened, the file and its folder
// carry the log's protected lists (no account but the system and the administrators may
// read the file or write the folder), never the inherited or a null list. Wine accepts a
// file's list and keeps the Unix mode instead: there the calls are proved (both succeed on
// the log's own paths) and the lists by the table test of common/win.
TEST_F(LogTest, OpenedLogAndItsFolderCarryTheirProtectedLists)
{
    ServiceLog log(cfg);
    ASSERT_TRUE(log.Open(path.c_str()));
    const WinStatus file = ApplyLogFileAccess(path.c_str());
    EXPECT_TRUE(file) << (file ? "" : file.failure().Describe());
    const WinStatus folder = ApplyLogFolderAccess(path.c_str());
    EXPECT_TRUE(folder) << (folder ? "" : folder.failure().Describe());
    if (tvtest::SystemKeepsFileLists()) {
        auto fileList = DaclSddlOfObject(path, SE_FILE_OBJECT);
        ASSERT_TRUE(fileList) << fileList.failure().Describe();
        EXPECT_EQ(tvtest::AcesOf(fileList.value()), tvtest::RenderedAces(ServiceLogFileSddl()));
        auto folderList = DaclSddlOfObject(dir.substr(0, dir.size() - 1), SE_FILE_OBJECT);
        ASSERT_TRUE(folderList) << folderList.failure().Describe();
        EXPECT_EQ(tvtest::AcesOf(folderList.value()), tvtest::RenderedAces(ServiceLogFolderSddl()));
    }
    log.Close();
}

TEST_F(LogTest, AccessListIsAppliedToTheOpenedLogFile)
{
    ServiceLog log(cfg);
    ASSERT_TRUE(log.Open(path.c_str()));
    // The same call the log makes at open and after truncation; the system accepts the list.
    EXPECT_TRUE(ApplyLogFileAccess(path.c_str()));
    // When the path's folder does not exist, the failure names SetNamedSecurityInfoA as the
    // operation and the given path as the subject.
    const std::string missing = dir + "\\missing\\x.log";
    const WinStatus applied = ApplyLogFileAccess(missing.c_str());
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.failure().operation, "SetNamedSecurityInfoA");
    EXPECT_EQ(applied.failure().subject, missing);
    log.Close();
}

TEST_F(LogTest, MessageTableTextsFormatAsWritten)
{
    ServiceLog log(cfg);
    ASSERT_TRUE(log.Open(path.c_str()));
    // Msg(id) yields a message's text, which can be passed as an argument to another message.
    log.Write(MsgId::BaseSkippedLine, "C:\\b\\x.vdb", Msg(MsgId::BaseSkipped));
    // Version 1234 is split as 12 and 34, giving "v12.34", with 3 shown as "(#3)".
    log.Write(MsgId::EngineLoaded, 1234u / 100, 1234u % 100, 3u);
    log.Write(MsgId::CannotLoadEngineFrom, "C:\\e\\", "C:\\b\\");
    // The arguments 2024, 3, 9, 8, 5 appear as "2024/03/09 08:05", and 7, 0 as "7 00". The 12
    // records are right-aligned in a padded field.
    log.Write(MsgId::BaseLoadedLine, "main.vdb", 7u, 0u, 2024u, 3u, 9u, 8u, 5u, 12u,
              Msg(MsgId::VirusRecords));
    log.Close();
    std::string text = Contents();
    EXPECT_NE(text.find("] C:\\b\\x.vdb  - skipped\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("] Tavro32 Engine v12.34 (#3) loaded\r\n"), std::string::npos);
    EXPECT_NE(text.find("] Cannot load Tavro engine from \"C:\\e\\\" or virus bases from "
                        "\"C:\\b\\\"\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("] main.vdb 7 00 2024/03/09 08:05       12 virus records\r\n"),
              std::string::npos)
        << text;
}

}  // namespace

// --- Lines gathered in a batch (a scan's per-object lines) -------------------------------

// Lines as the file holds them, without their prefix.
std::vector<std::string> Bodies(const std::string& text)
{
    // A line without the prefix is kept as "unprefixed: " plus the line, so a broken line makes a
    // comparison fail instead of vanishing.
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    const std::regex prefixed(R"(\[\d\d/\d\d/\d\d \d\d:\d\d:\d\d [0-9a-f]{8}\] (.*)\r)");
    while (std::getline(in, line)) {
        std::smatch m;
        lines.push_back(std::regex_match(line, m, prefixed) ? m[1].str() : "unprefixed: " + line);
    }
    return lines;
}

// The line pattern of a scan: a prefixed line, continued in pieces, under the lock.
void ObjectLine(ServiceLog& log, int i, size_t pad)
{
    // For example, i=2 with pad=3 gives the body "object 2 ppp - Ok".
    log.Lock();
    log.Write("object %d", i);
    log.Append(" %s", std::string(pad, 'p').c_str());
    log.Append(" - Ok\n");
    log.Unlock();
}

// Argument for CaptureLines. The worker fills in thread so the test can check that the prefix
// names the thread that made the line.
struct Capturer {
    ServiceLog* log;
    LogBatch* batch;
    int lines;
    DWORD thread = 0;
};

DWORD WINAPI CaptureLines(void* p)
{
    auto* c = static_cast<Capturer*>(p);
    c->thread = GetCurrentThreadId();
    // Capture(batch) sends this thread's lines into the batch. Capture(nullptr) ends that, so
    // "after the batch" goes straight to the file.
    c->log->Capture(c->batch);
    for (int i = 0; i < c->lines; ++i) ObjectLine(*c->log, i, 10);
    c->log->Capture(nullptr);
    c->log->Write("after the batch\n");
    return 0;
}

TEST_F(LogTest, BatchLinesReachTheFileAtCommitWithTheirThreadsPrefixAndInOrder)
{
    cfg.MaxLogSize = 0;
    ServiceLog log(cfg);
    ASSERT_TRUE(log.Open(path.c_str()));
    log.Write("before\n");
    LogBatch batch;
    Capturer c = {&log, &batch, 3};
    UniqueHandle thread(CreateThread(nullptr, 0, CaptureLines, &c, 0, nullptr));
    ASSERT_TRUE(thread);
    // The thread has ended before the commit, so its captured lines must not be in the file yet.
    WaitForSingleObject(thread.get(), INFINITE);
    log.Write("meanwhile\n");
    EXPECT_EQ(Bodies(Contents()),
              (std::vector<std::string>{"before", "after the batch", "meanwhile"}))
        << "nothing of the batch before its commit";
    EXPECT_FALSE(batch.Empty());

    // Commit appends the batch's lines in their order and leaves the batch empty.
    log.Commit(batch);
    EXPECT_TRUE(batch.Empty());
    const std::string text = Contents();
    EXPECT_EQ(Bodies(text),
              (std::vector<std::string>{"before", "after the batch", "meanwhile",
                                        "object 0 pppppppppp - Ok", "object 1 pppppppppp - Ok",
                                        "object 2 pppppppppp - Ok"}));
    char tid[16];
    snprintf(tid, sizeof tid, " %08lx] object 0", c.thread);
    EXPECT_NE(text.find(tid), std::string::npos) << "the prefix names the thread that made it";
    log.Commit(batch);
    EXPECT_EQ(Contents(), text) << "an empty batch writes nothing";
}

TEST_F(LogTest, FullBatchGoesOutBeforeItsNextLineAndNoLineIsSplit)
{
    cfg.MaxLogSize = 0;
    ServiceLog log(cfg);
    ASSERT_TRUE(log.Open(path.c_str()));
    LogBatch batch;
    log.Capture(&batch);
    const size_t pad = 200;
    int lines = 0;
    while (batch.Size() <= ServiceLog::kBatchCommitBytes) ObjectLine(log, lines++, pad);
    EXPECT_TRUE(Contents().empty()) << "a batch at its limit is still kept";
    // Starting a line in an over-full batch writes the earlier lines out first; this new line
    // stays in the batch. That leaves lines-1 bodies in the file.
    ObjectLine(log, lines++, pad);  // starts a line in a full batch
    const std::string early = Contents();
    EXPECT_FALSE(early.empty());
    EXPECT_EQ(Bodies(early).size(), static_cast<size_t>(lines - 1));
    // Capture is still on for this thread, so "meanwhile" joins the batch after the last object
    // line.
    log.Write("meanwhile\n");  // still this thread, still the batch
    log.Capture(nullptr);
    // With capture ended, "direct" goes straight to the file, between the flushed lines and the
    // lines still held in the batch.
    log.Write("direct\n");
    log.Commit(batch);
    const std::vector<std::string> bodies = Bodies(Contents());
    // The file ends with all object lines plus "direct" and "meanwhile".
    ASSERT_EQ(bodies.size(), static_cast<size_t>(lines + 2));
    const std::string padText(pad, 'p');
    for (int i = 0; i < lines - 1; ++i)
        EXPECT_EQ(bodies[i], "object " + std::to_string(i) + " " + padText + " - Ok");
    EXPECT_EQ(bodies[lines - 1], "direct") << "written while the batch held the rest";
    EXPECT_EQ(bodies[lines], "object " + std::to_string(lines - 1) + " " + padText + " - Ok");
    EXPECT_EQ(bodies[lines + 1], "meanwhile");
}

// The size check runs before every prefixed line of a batch as it runs before a line written
// alone: the same lines give the same file either way.
struct TruncationCase {
    const char* what;
    size_t maxLogSize;
    size_t filled;  // bytes in the file before the lines
    int lines;
    size_t pad;
};

// With a 29-byte prefix, pad 20 gives 65-byte lines. Starting from 900 bytes, the first line
// reaches 965 and the second 1030, so the file is emptied before the third line.
const TruncationCase kTruncations[] = {
    {"file beyond the limit before the first line", 1000, 1001, 3, 10},
    {"limit passed in the middle of the batch", 1000, 900, 8, 20},
    {"limit passed several times", 300, 0, 40, 30},
    {"exactly at the limit is kept", 1000, 1000, 1, 5},
    {"no limit", 0, 5000, 30, 40},
};

struct BatchTruncation : LogTest, ::testing::WithParamInterface<TruncationCase> {};

TEST_P(BatchTruncation, BatchEmptiesTheFileWhereLinesWrittenAloneWould)
{
    const TruncationCase& c = GetParam();
    cfg.MaxLogSize = static_cast<DWORD>(c.maxLogSize);
    // Index 0 holds the lines written alone and index 1 the same lines sent through a batch. Each
    // run first refills the file.
    std::vector<std::string> result[2];
    std::string xs[2];
    for (int batched = 0; batched < 2; ++batched) {
        Fill(c.filled);
        ServiceLog log(cfg);
        ASSERT_TRUE(log.Open(path.c_str()));
        LogBatch batch;
        if (batched) log.Capture(&batch);
        for (int i = 0; i < c.lines; ++i) ObjectLine(log, i, c.pad);
        log.Capture(nullptr);
        log.Commit(batch);
        log.Close();
        const std::string text = Contents();
        // xs keeps the old 'x' bytes before the first prefixed line; it is empty when the file was
        // emptied. They are compared apart from the line bodies.
        const size_t firstLine = text.find('[');
        xs[batched] = text.substr(0, firstLine == std::string::npos ? text.size() : firstLine);
        result[batched] = Bodies(text.substr(xs[batched].size()));
    }
    EXPECT_EQ(xs[1], xs[0]) << c.what << ": the old content kept or not alike";
    EXPECT_EQ(result[1], result[0]) << c.what;
    EXPECT_FALSE(result[1].empty()) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, BatchTruncation, ::testing::ValuesIn(kTruncations),
                         tvtest::NameOfRow());

TEST_F(LogTest, BatchOfALogClosedMeanwhileIsDropped)
{
    ServiceLog log(cfg);
    ASSERT_TRUE(log.Open(path.c_str()));
    LogBatch batch;
    log.Capture(&batch);
    log.Write("never\n");
    log.Capture(nullptr);
    EXPECT_FALSE(batch.Empty());
    log.Close();
    // A batch committed after Close is emptied without anything reaching the file.
    log.Commit(batch);
    EXPECT_TRUE(batch.Empty());
    EXPECT_EQ(Contents().find("never"), std::string::npos);
}
