// The service log against real files: prefix, closed-log behaviour, truncation, whole lines
// from concurrent writers, the file's access list, and the message table's texts.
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
    ASSERT_TRUE(std::regex_match(
        text, m,
        std::regex(R"(\[(\d\d)/(\d\d)/(\d\d) (\d\d):(\d\d):(\d\d) ([0-9a-f]{8})\] hello 42\r\n)")))
        << text;
    char tid[16];
    snprintf(tid, sizeof tid, "%08lx", GetCurrentThreadId());
    EXPECT_EQ(m[7].str(), tid);
    SYSTEMTIME t;
    GetLocalTime(&t);
    EXPECT_EQ(std::stoi(m[1].str()), t.wMonth);
    EXPECT_EQ(std::stoi(m[3].str()), t.wYear % 100);
}

TEST_F(LogTest, AppendContinuesTheLineWithoutPrefix)
{
    ServiceLog log(cfg);
    ASSERT_TRUE(log.Open(path.c_str()));
    log.Lock();
    log.Write(MsgId::PathOnly, "C:\\mail\\1.eml");
    log.Append(MsgId::PathSeparator);
    log.Append(MsgId::PathOnly, "a.zip");
    log.Append(MsgId::ItemOk);
    log.Unlock();
    log.Close();
    std::string text = Contents();
    EXPECT_NE(text.find("] C:\\mail\\1.eml\\a.zip - Ok\r\n"), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '['), 1);
}

TEST_F(LogTest, ClosedLogWritesNothingAndItsLockCallsAreHarmless)
{
    ServiceLog log(cfg);
    log.Lock();
    log.Write("before open\n");
    log.Append("append before open\n");
    log.Unlock();
    ASSERT_TRUE(log.Open(path.c_str()));
    EXPECT_TRUE(log.Open(path.c_str()));  // already open: succeeds
    log.Write("while open\n");
    log.Close();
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
    const WinStatus opened = log.Open(bad.c_str());
    ASSERT_FALSE(opened);
    EXPECT_FALSE(log.IsOpen());
    // The failure says what could not be opened, and why.
    EXPECT_EQ(opened.failure().error, static_cast<uint32_t>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(opened.failure().subject, bad);
}

TEST_F(LogTest, LogLongerThanMaxLogSizeIsEmptiedBeforeTheNextLine)
{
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

struct Writer {
    ServiceLog* log;
    int id;
};

DWORD WINAPI WriteLines(void* p)
{
    auto* w = static_cast<Writer*>(p);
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
    Writer writers[4] = {{&log, 0}, {&log, 1}, {&log, 2}, {&log, 3}};
    std::vector<UniqueHandle> threads;
    for (auto& w : writers)
        threads.emplace_back(CreateThread(nullptr, 0, WriteLines, &w, 0, nullptr));
    for (auto& t : threads) WaitForSingleObject(t.get(), INFINITE);
    log.Close();

    std::istringstream in(Contents());
    std::string line;
    std::regex whole(
        R"(\[[^\]]+\] writer (\d) line (\d+)( piece0 piece1 piece2 piece3| (a+|b+|c+|d+))\r)");
    int count = 0;
    while (std::getline(in, line)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, whole)) << line;
        int id = std::stoi(m[1].str());
        if (m[4].matched) {
            EXPECT_EQ(m[4].str(), std::string(40, 'a' + id));
        }
        ++count;
    }
    EXPECT_EQ(count, 1200);
}

// The log file's access list lets administrators and the service account write and every
// account only read: never a null list, which would let any account write.
TEST(LogFileAccess, ListGrantsAdministratorsAndSystemFullControlAndEveryoneRead)
{
    std::vector<unsigned char> buffer;
    ASSERT_TRUE(BuildLogFileAcl(buffer));
    PACL dacl = reinterpret_cast<PACL>(buffer.data());
    ASSERT_TRUE(IsValidAcl(dacl));
    struct Expect {
        WELL_KNOWN_SID_TYPE sid;
        ACCESS_MASK mask;
        bool seen;
    };
    Expect want[] = {{WinBuiltinAdministratorsSid, FILE_ALL_ACCESS, false},
                     {WinLocalSystemSid, FILE_ALL_ACCESS, false},
                     {WinWorldSid, FILE_GENERIC_READ, false}};
    ASSERT_EQ(dacl->AceCount, 3);
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
        ASSERT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        for (auto& w : want) {
            BYTE sid[SECURITY_MAX_SID_SIZE];
            DWORD size = sizeof sid;
            ASSERT_TRUE(CreateWellKnownSid(w.sid, nullptr, sid, &size));
            if (EqualSid(reinterpret_cast<PSID>(&ace->SidStart), sid)) {
                EXPECT_EQ(ace->Mask, w.mask);
                w.seen = true;
            }
        }
    }
    for (auto& w : want) EXPECT_TRUE(w.seen) << w.sid;
    EXPECT_EQ(want[2].mask & (FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC), 0u);
}

TEST_F(LogTest, AccessListIsAppliedToTheOpenedLogFile)
{
    ServiceLog log(cfg);
    ASSERT_TRUE(log.Open(path.c_str()));
    // The same call the log makes at open and after truncation; the system accepts the list.
    EXPECT_TRUE(ApplyLogFileAccess(path.c_str()));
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
    log.Write(MsgId::BaseSkippedLine, "C:\\b\\x.vdb", Msg(MsgId::BaseSkipped));
    log.Write(MsgId::EngineLoaded, 1234u / 100, 1234u % 100, 3u);
    log.Write(MsgId::CannotLoadEngineFrom, "C:\\e\\", "C:\\b\\");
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
