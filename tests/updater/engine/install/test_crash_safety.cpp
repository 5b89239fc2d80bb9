// Crash safety of the placement: a helper process installs a set of files over an older set
// and is stopped dead after each step of its changes on disk (and, besides, at random
// moments by this process). After every stop each target must hold its old or its new
// content, never neither and never a mix. One target is held open by this process with delete
// sharing, which sends it down the ".new" and rename-aside road; that road leaves the name
// empty between its two renames, so for it the check is made after the repair a next start
// runs from the journal in the update folder, and the stops that needed that repair are
// counted.
#include <windows.h>

#include <cstdio>
#include <random>

#include "DownloadFolder.h"
#include "ProcessStart.h"
#include "ReplacementJournal.h"
#include "InstallFixture.h"
#include "UniqueHandle.h"

using namespace insttest;

namespace {

constexpr int kFileCount = 5;  // as install_crash_helper makes its list
constexpr int kHeldFile = 2;
constexpr DWORD kStoppedExitCode = 99;
constexpr int kRandomStops = 40;

std::string OldContent(int i)
{
    return "old " + std::to_string(i) + std::string(size_t(1000 + 37 * i), char('a' + i));
}
std::string NewContent(int i)
{
    return "NEW " + std::to_string(i) + std::string(size_t(3000 + 53 * i), char('A' + i));
}
std::string Folder(const std::string& work, int i)
{
    return work + (i == kFileCount - 1 ? "dest\\sub\\" : "dest\\");
}

struct Outcome {
    int oldCount = 0;
    int newCount = 0;
    int repaired = 0;
    std::string fault;  // empty when every target is whole
};

class CrashSafetyTest : public InstallTest {
protected:
    // A fresh work folder: the old set installed (the last file's folder not made yet: its
    // file is new), the new set fetched (or in the source folder).
    std::string Prepare(int run, bool local)
    {
        const std::string work = root + "run" + std::to_string(run);
        const std::string w = work + "\\";
        for (const std::string& folder : {w, w + "upd\\", w + "upd\\Tavro32.tmp\\", w + "source\\",
                                          w + "dest\\", w + "app\\", w + "windows\\"})
            EXPECT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << folder;
        for (int i = 0; i < kFileCount; ++i) {
            const std::string name = "file" + std::to_string(i) + ".dat";
            if (i != kFileCount - 1) {
                EXPECT_TRUE(WriteWhole(Folder(w, i) + name, OldContent(i)));
            }
            EXPECT_TRUE(
                WriteWhole(w + (local ? "source\\" : "upd\\Tavro32.tmp\\") + name, NewContent(i)));
        }
        return work;
    }

    // Holds the file the way a running program holds its module file.
    tavro::UniqueHandle Hold(const std::string& work)
    {
        const std::string path = Folder(work + "\\", kHeldFile) + "file2.dat";
        return tavro::UniqueHandle(CreateFileA(path.c_str(), GENERIC_READ,
                                               FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                               OPEN_EXISTING, 0, nullptr));
    }

    // Starts the helper; returns its process.
    tavro::UniqueHandle Start(const std::string& work, int stopAt, bool local)
    {
        std::string commandLine = "\"" + WindowsPathOf(TAVRO_INSTALL_CRASH_HELPER) + "\" \"" +
                                  work + "\" " + std::to_string(stopAt) +
                                  (local ? " local" : " move");
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION created = {};
        if (!tvtest::StartProcess(nullptr, &commandLine[0], FALSE, 0, nullptr, &startup,
                                  &created)) {
            ADD_FAILURE() << "helper not started: " << GetLastError();
            return tavro::UniqueHandle();
        }
        tavro::UniqueHandle thread(created.hThread);
        return tavro::UniqueHandle(created.hProcess);
    }

    DWORD WaitEnd(const tavro::UniqueHandle& process)
    {
        WaitForSingleObject(process.get(), INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process.get(), &code);
        return code;
    }

    // Each target old or new; the held one after the journal's repair when its name was empty.
    Outcome Check(const std::string& work)
    {
        Outcome outcome;
        const std::string w = work + "\\";
        const std::string heldTarget = Folder(w, kHeldFile) + "file2.dat";
        if (!Exists(heldTarget)) {
            // What the program's next start (and the next session) runs on its update folder:
            // the journal names the held target's folder.
            outcome.repaired = tvinstall::RepairJournalledReplacement(w + "upd\\", host) !=
                                       tvinstall::JournalRepair::kNone
                                   ? 1
                                   : 0;
        }
        for (int i = 0; i < kFileCount; ++i) {
            const std::string target = Folder(w, i) + "file" + std::to_string(i) + ".dat";
            const bool present = Exists(target);
            const std::string content = ReadWhole(target);
            if (content == NewContent(i))
                ++outcome.newCount;
            else if (content == OldContent(i))
                ++outcome.oldCount;
            else if (i == kFileCount - 1 && !present)
                ++outcome.oldCount;  // the file that did not exist before
            else
                outcome.fault += target + (present ? " holds neither content; " : " is missing; ");
        }
        return outcome;
    }
};

}  // namespace

TEST_F(CrashSafetyTest, EveryTargetHoldsItsOldOrNewContentAfterAStopAtAnyStep)
{
    for (bool local : {false, true}) {
        SCOPED_TRACE(local ? "local source" : "download folder");
        // A full run counts the steps.
        const std::string full = Prepare(local ? 1000 : 0, local);
        int steps = 0;
        {
            tavro::UniqueHandle held = Hold(full);
            ASSERT_TRUE(held);
            tavro::UniqueHandle process = Start(full, 0, local);
            ASSERT_TRUE(process);
            EXPECT_EQ(WaitEnd(process), 0u);
        }
        ASSERT_EQ(std::sscanf(ReadWhole(full + "\\steps.txt").c_str(), "%d", &steps), 1);
        ASSERT_GT(steps, kFileCount);
        Outcome done = Check(full);
        EXPECT_EQ(done.fault, "");
        EXPECT_EQ(done.newCount, kFileCount);

        int stops = 0, repaired = 0;
        for (int k = 1; k <= steps; ++k) {
            SCOPED_TRACE(k);
            const std::string work = Prepare((local ? 1000 : 0) + k, local);
            {
                tavro::UniqueHandle held = Hold(work);
                ASSERT_TRUE(held);
                tavro::UniqueHandle process = Start(work, k, local);
                ASSERT_TRUE(process);
                EXPECT_EQ(WaitEnd(process), kStoppedExitCode);
            }
            Outcome outcome = Check(work);
            EXPECT_EQ(outcome.fault, "");
            EXPECT_EQ(outcome.oldCount + outcome.newCount, kFileCount);
            repaired += outcome.repaired;
            ++stops;
        }
        std::printf(
            "[ crash    ] %s: %d steps, stopped after each: %d stop points, no target "
            "missing or mixed; %d stops left the held file's name empty and the journal's repair "
            "finished its replacement\n",
            local ? "local source" : "download folder", steps, stops, repaired);
        RecordProperty(local ? "stop_points_local" : "stop_points_download", stops);
    }
}

TEST_F(CrashSafetyTest, EveryTargetHoldsItsOldOrNewContentAfterAKillAtARandomMoment)
{
    // The moments are drawn over the length of one whole run of the helper, start included.
    DWORD wholeRun = 0;
    {
        const std::string work = Prepare(1999, false);
        tavro::UniqueHandle held = Hold(work);
        const DWORD started = GetTickCount();
        tavro::UniqueHandle process = Start(work, 0, false);
        ASSERT_TRUE(process);
        EXPECT_EQ(WaitEnd(process), 0u);
        wholeRun = GetTickCount() - started + 1;
    }
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<DWORD> delay(0, wholeRun);
    int kills = 0, finished = 0, repaired = 0;
    for (int run = 0; run < kRandomStops; ++run) {
        SCOPED_TRACE(run);
        const bool local = run % 2 == 1;
        const std::string work = Prepare(2000 + run, local);
        {
            tavro::UniqueHandle held = Hold(work);
            ASSERT_TRUE(held);
            tavro::UniqueHandle process = Start(work, 0, local);
            ASSERT_TRUE(process);
            if (WaitForSingleObject(process.get(), delay(random)) == WAIT_TIMEOUT) {
                TerminateProcess(process.get(), kStoppedExitCode);
                ++kills;
            } else {
                ++finished;
            }
            WaitEnd(process);
        }
        Outcome outcome = Check(work);
        EXPECT_EQ(outcome.fault, "");
        repaired += outcome.repaired;
    }
    std::printf(
        "[ crash    ] random moments: %d runs, %d killed while installing, %d finished "
        "first, no target missing or mixed; %d repaired from the journal\n",
        kRandomStops, kills, finished, repaired);
    RecordProperty("random_kills", kills);
}
