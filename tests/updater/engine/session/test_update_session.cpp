// Whole update sessions under Wine against nginx serving areas made by the publisher: the first
// update, a second one with nothing to do, release 1 to release 2 through patches, dead servers,
// a server older than what is installed, a hosts-file redirection and a cancelled transfer.
// The window and the instance objects are recording stand-ins; everything else is the
// program's own (WinInet, the file work, the installation, the log).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CheckNewVersion.h"
#include "HttpServers.h"
#include "ServerListPlatform.h"
#include "SessionRecorder.h"
#include "CaseNames.h"
#include "SessionRules.h"
#include "SessionSelection.h"
#include "SignatureAnchors.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "UniqueHandle.h"
#include "UpdateLog.h"
#include "UpdateOptions.h"
#include "UpdateSessionDriver.h"
#include "UpdaterMessages.h"

namespace {

namespace fs = std::filesystem;
using tvsession::SessionState;

constexpr const char* kDailyBase = "tvrtoday.vdb";
const char* const kRelease1Files[] = {"main.vdb", "engine.dat", "tvrtoday.vdb"};
const char* const kRelease2Files[] = {"main.vdb", "engine.dat", "tvrtoday.vdb", "extra.vdb"};

// The system's answers with a fixed uptime, so that the random pick takes the servers of a
// list in the order the test wants.
class FixedUptimePlatform : public tavro::ServerListPlatform {
public:
    FixedUptimePlatform() : system_(tavro::MakeSystemServerListPlatform()) {}
    bool FileExists(const std::string& p) override { return system_->FileExists(p); }
    bool IsDirectory(const std::string& p) override { return system_->IsDirectory(p); }
    bool ReadWholeFile(const std::string& p, std::string& b) override
    {
        return system_->ReadWholeFile(p, b);
    }
    bool ReadIniSection(const std::string& p, const std::string& s,
                        std::vector<std::string>& l) override
    {
        return system_->ReadIniSection(p, s, l);
    }
    bool ResolveIPv4(const std::string& h, std::vector<std::string>& a) override
    {
        return system_->ResolveIPv4(h, a);
    }
    std::uint64_t UptimeMilliseconds() override { return uptime; }

    std::uint64_t uptime = 0;

private:
    std::unique_ptr<tavro::ServerListPlatform> system_;
};

// An uptime whose seed makes the pick out of two entries take the first one (the pick seeds
// the C library's generator with the uptime in 55 ms ticks).
std::uint64_t UptimePickingFirstOfTwo()
{
    for (unsigned seed = 1;; ++seed) {
        std::srand(seed);
        if (std::rand() % 2 == 0) return std::uint64_t(seed) * 55;
    }
}

// Counts the pulses of a named manual-reset event from a thread that waits on it. A pulse
// (set, then reset at once) wakes a thread already waiting; the counter therefore starts
// waiting before any session runs, and a check for a count gives the waiter time to wake.
class PulseCounter {
public:
    explicit PulseCounter(const std::string& name)
        : event_(::CreateEventA(nullptr, TRUE, FALSE, name.c_str())),
          stop_(::CreateEventA(nullptr, TRUE, FALSE, nullptr))
    {
        waiter_ = std::thread([this] {
            HANDLE both[2] = {event_.get(), stop_.get()};
            for (;;) {
                waiting_ = true;
                const DWORD which = ::WaitForMultipleObjects(2, both, FALSE, INFINITE);
                if (which != WAIT_OBJECT_0) return;
                ++pulses_;
                // The pulse resets the event at once; wait until it did.
                while (::WaitForSingleObject(event_.get(), 0) == WAIT_OBJECT_0) ::Sleep(1);
            }
        });
        while (!waiting_) ::Sleep(1);
        ::Sleep(kSettleMs);  // from the flag into the wait
    }
    ~PulseCounter()
    {
        ::SetEvent(stop_.get());
        waiter_.join();
    }
    bool Made() const { return bool(event_); }
    // The pulses seen, after waiting (a bounded time) until at least `expected` were.
    int Pulses(int expected = 0) const
    {
        for (int step = 0; pulses_ < expected && step < kWakeSteps; ++step) ::Sleep(kSettleMs);
        return pulses_;
    }
    bool Signalled() const { return ::WaitForSingleObject(event_.get(), 0) == WAIT_OBJECT_0; }

private:
    static constexpr DWORD kSettleMs = 20;
    static constexpr int kWakeSteps = 250;
    tavro::UniqueHandle event_;
    tavro::UniqueHandle stop_;
    std::atomic<bool> waiting_{false};
    std::atomic<int> pulses_{0};
    std::thread waiter_;
};

class UpdateSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(tvtest::HttpServers::Load(TAVRO_HTTP_FIXTURE_DIR, servers, why)) << why;
        work = servers.folder / "session";
        ASSERT_TRUE(fs::exists(work / "lists" / "r1.tvl"))
            << "the session_areas fixture is missing";
        ASSERT_TRUE(messages.Build());
        eventName = "TavroSessionTest-" + std::to_string(tvtest::ProcessId()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name();
        pulses = std::make_unique<PulseCounter>(eventName);
        ASSERT_TRUE(pulses->Made());

        options.proxyMode = tvupd::kProxyDirect;
        options.logOverwrite = true;
        logPath = update.File("tavroupw.log");
        log.Open(logPath, true, "log open", "log close", 0, "cut");

        context.options = &options;
        context.log = &log;
        context.messages = &messages;
        context.paths.updateFolder = update.Dir();
        context.paths.updateRoot = update.Dir().substr(0, 3);
        context.paths.modulePath = program.Dir() + "tavroupw.exe";
        context.paths.engineFile = update.Dir() + "tavro32.dll";
        context.paths.logFile = logPath;
        context.platform.osMajor = 6;
        context.platform.osMinor = 1;
        context.platform.osBuild = 7601;
        context.flags = &flags;
        context.window = &window;
        context.instances = &instances;
        context.watchdog = &watchdog;
        context.restartHandover = [this](bool restartNeeded) {
            handovers.push_back(restartNeeded);
        };
        watchdog.Attach(&window);

        hostsFile = hosts.Write("hosts", "127.0.0.1 localhost\n");
        services.serverListPlatform = &platform;
        services.hostsFile = hostsFile;
        services.geoHost = "localhost";
        services.anchors = &tavro::BuiltInFileAnchors();
        services.notifyBasesChanged = [this] { ++notifications; };
        services.filesUpdatedEvent = eventName;
        services.pauseStep = [this](unsigned) { ++pauseSteps; };
        services.installStep = [this](const char*, const std::string& path) {
            installSteps.push_back(path);
        };
        platform.uptime = UptimePickingFirstOfTwo();
    }

    // The signed list of a scenario becomes the update folder's "custom.tvl".
    void UseList(const std::string& name)
    {
        fs::copy_file(work / "lists" / name, fs::path(update.File("custom.tvl")),
                      fs::copy_options::overwrite_existing);
    }
    int Run()
    {
        accessLogBefore = servers.AccessLog().size();
        exitCode = -1;
        return tvsession::RunUpdateSession(context, exitCode, services);
    }
    std::string Installed(const std::string& name) const { return update.Read(name); }
    std::string Released(const std::string& release, const std::string& name) const
    {
        return tvtest::ReadFile(work / "releases" / release / name);
    }
    // nginx's requests of the last run, as "URI STATUS".
    std::vector<std::string> RequestsOfLastRun() const
    {
        std::vector<std::string> out;
        const std::vector<std::string> all = servers.AccessLog();
        for (size_t i = accessLogBefore; i < all.size(); ++i) {
            std::string line = all[i].substr(all[i].find(' ') + 1);
            out.push_back(line.substr(0, line.find(" range=")));
        }
        return out;
    }
    std::vector<std::string> LogLines() const
    {
        std::vector<std::string> lines;
        std::string text = tvtest::ReadFile(logPath), line;
        for (char ch : text) {
            if (ch == '\n') {
                lines.push_back(line);
                line.clear();
            } else if (ch != '\r') {
                line += ch;
            }
        }
        return lines;
    }
    bool LogHas(const std::string& text) const
    {
        const std::vector<std::string> lines = LogLines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
    // Server attempts that opened their source: the session's "Connecting to host: URL" lines
    // (the transport's own line adds the address in brackets).
    int OpenedAttempts() const
    {
        const std::string prefix = std::string(messages.Text(14)) + ": ";
        int count = 0;
        for (const std::string& t : window.StatusTexts())
            if (t.compare(0, prefix.size(), prefix) == 0 && t.back() == '/') ++count;
        return count;
    }
    int StatusCount(const std::string& text) const
    {
        const std::vector<std::string> texts = window.StatusTexts();
        return int(std::count_if(texts.begin(), texts.end(), [&](const std::string& t) {
            return t.find(text) != std::string::npos;
        }));
    }

    tvtest::HttpServers servers;
    fs::path work;
    tvtest::TempFolder update{"tvsession"};
    tvtest::TempFolder program{"tvsessprog"};
    tvtest::TempFolder hosts{"tvsesshosts"};
    std::string hostsFile;
    std::string logPath;
    std::string eventName;
    std::unique_ptr<PulseCounter> pulses;

    tvupd::UpdateOptions options;
    tvupd::UpdateLog log;
    tvupd::UpdaterMessages messages;
    tvsession::SessionFlags flags;
    tvtest::RecordingSessionWindow window;
    tvtest::RecordingInstanceSignals instances;
    tvsession::Watchdog watchdog;
    tvsession::SessionContext context;
    FixedUptimePlatform platform;
    tvsession::SessionServices services;

    std::vector<bool> handovers;
    std::vector<std::string> installSteps;
    int notifications = 0;
    int pauseSteps = 0;
    int exitCode = -1;
    size_t accessLogBefore = 0;
};

TEST_F(UpdateSessionTest, AFirstUpdateInstallsEveryFileWithTheDailyBaseLast)
{
    UseList("r1.tvl");
    options.autoStart = true;  // GO: a successful session closes the window
    ASSERT_EQ(Run(), tvsession::kSessionSuccess);
    EXPECT_EQ(exitCode, 0);
    for (const char* name : kRelease1Files) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Installed(name), Released("r1", name));
    }
    // The order of placement, from the installation's steps on the update folder.
    std::vector<std::string> placed;
    for (const std::string& path : installSteps) {
        for (const char* name : kRelease1Files)
            if (path == update.File(name)) placed.push_back(name);
    }
    ASSERT_EQ(placed.size(), std::size(kRelease1Files));
    EXPECT_EQ(placed.back(), kDailyBase);

    EXPECT_EQ(window.States(),
              (std::vector<SessionState>{SessionState::kRunning, SessionState::kCompleted}));
    EXPECT_EQ(StatusCount("Files transferred"), 1);
    EXPECT_EQ(pulses->Pulses(1), 1);
    EXPECT_FALSE(pulses->Signalled());  // pulsed: set, then reset
    EXPECT_EQ(notifications, 1);        // bases changed
    EXPECT_EQ(handovers, std::vector<bool>{false});
    EXPECT_EQ(instances.RunningChanges(), (std::vector<bool>{true, false}));
    EXPECT_EQ(window.EndCalls(), 1);
    EXPECT_EQ(pauseSteps, 0);
    // The watchdog's timer: started by the attempt, stopped after the transfers.
    EXPECT_EQ(window.TimerStarts(), 1);
    EXPECT_EQ(window.TimerStops(), 1);
    EXPECT_TRUE(LogHas("Tavro currently installed version: 4.01"));
    // The download folder is gone with the attempt.
    EXPECT_FALSE(fs::exists(fs::path(update.File("Tavro32.tmp"))));
}

TEST_F(UpdateSessionTest, ASecondRunTransfersNothingAndPulsesNothing)
{
    UseList("r1.tvl");
    ASSERT_EQ(Run(), tvsession::kSessionSuccess);
    ASSERT_EQ(pulses->Pulses(1), 1);
    const int transferredBefore = StatusCount("Files transferred");

    ASSERT_EQ(Run(), tvsession::kSessionSuccess);
    EXPECT_EQ(StatusCount("Files transferred"), transferredBefore + 1);
    EXPECT_EQ(pulses->Pulses(), 1);
    EXPECT_EQ(notifications, 1);
    for (const std::string& request : RequestsOfLastRun()) {
        SCOPED_TRACE(request);
        EXPECT_TRUE(request.find("/tavro32.lst") != std::string::npos ||
                    request.find("/tavro32.area") != std::string::npos);
    }
    EXPECT_FALSE(RequestsOfLastRun().empty());
    EXPECT_EQ(window.EndCalls(), 0);  // neither GO, QU nor ST
}

TEST_F(UpdateSessionTest, Release1ToRelease2FetchesAPatchInsteadOfTheChangedFile)
{
    UseList("r1.tvl");
    ASSERT_EQ(Run(), tvsession::kSessionSuccess);
    UseList("r2.tvl");
    ASSERT_EQ(Run(), tvsession::kSessionSuccess);
    for (const char* name : kRelease2Files) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Installed(name), Released("r2", name));
    }
    // Bytes served for the changed program file: its patch, a small part of the whole file.
    const fs::path area = servers.WwwRoot() / "session" / "r2" / "windows";
    uintmax_t engineBytes = 0;
    bool patchFetched = false;
    for (const std::string& request : RequestsOfLastRun()) {
        SCOPED_TRACE(request);
        EXPECT_EQ(request.find("/engine.dat "), std::string::npos);
        EXPECT_EQ(request.find("/engine.dat.lzma "), std::string::npos);
        EXPECT_EQ(request.find("/main.vdb"), std::string::npos);  // unchanged
        const size_t at = request.find("/engine.dat.patch_");
        if (at != std::string::npos && request.find(" 200") != std::string::npos) {
            patchFetched = true;
            engineBytes += fs::file_size(area / request.substr(at + 1, request.find(' ') - at - 1));
        }
    }
    EXPECT_TRUE(patchFetched);
    EXPECT_LT(engineBytes * 10, fs::file_size(area / "engine.dat"));
    EXPECT_EQ(pulses->Pulses(2), 2);
}

TEST_F(UpdateSessionTest, ADeadFirstServerIsFollowedByOnePauseAndTheLiveOne)
{
    UseList("deadlive.tvl");
    ASSERT_EQ(Run(), tvsession::kSessionSuccess);
    EXPECT_EQ(pauseSteps, tvsession::kPauseSteps);
    EXPECT_EQ(OpenedAttempts(), 2);
    EXPECT_EQ(StatusCount("Connection interrupted"), 1);
    EXPECT_EQ(window.ErrorSounds(), 1);
    for (const char* name : kRelease1Files) EXPECT_EQ(Installed(name), Released("r1", name));
    EXPECT_EQ(window.States().back(), SessionState::kCompleted);
}

TEST_F(UpdateSessionTest, EveryServerDeadGivesTheResultOfTheLastAttempt)
{
    UseList("alldead.tvl");
    options.autoStart = true;  // GO with a failure leaves the window open
    const int result = Run();
    EXPECT_EQ(result, tvsession::kSessionOtherFailure);
    EXPECT_EQ(exitCode, result);
    EXPECT_EQ(pauseSteps, tvsession::kPauseSteps);  // two attempts, one pause
    // Each attempt restarts the watchdog's timer; no attempt reached the transfers' end, so it
    // keeps running after the session.
    EXPECT_EQ(window.TimerStarts(), 2);
    EXPECT_EQ(window.TimerStops(), 1);
    EXPECT_EQ(StatusCount("Connection interrupted"), 2);
    // The first thing each attempt asks of a server is its area's statement.
    EXPECT_TRUE(LogHas("Cannot download the signed statement of the update area"));
    EXPECT_EQ(window.States().back(), SessionState::kFailed);
    EXPECT_EQ(window.EndCalls(), 0);
    // The window stays, but its "Close" button now ends the program.
    EXPECT_EQ(flags.sessionFinished, 1);
    EXPECT_EQ(pulses->Pulses(), 0);
    EXPECT_TRUE(handovers.empty());
    EXPECT_EQ(instances.RunningChanges(), (std::vector<bool>{true, false}));
}

TEST_F(UpdateSessionTest, QuitClosesTheWindowAfterAFailedSession)
{
    UseList("alldead.tvl");
    options.quitAfterUpdate = true;
    EXPECT_NE(Run(), tvsession::kSessionSuccess);
    EXPECT_EQ(window.EndCalls(), 1);
    EXPECT_EQ(flags.sessionFinished, 1);
}

// The first server's installation places the bases and then fails (an unsigned program
// module); the second finds nothing left to do. The files placed by the first attempt still
// count at the session's end: one pulse, one notification.
TEST_F(UpdateSessionTest, FilesPlacedByAFailedAttemptCountAtTheSessionsEnd)
{
    UseList("badlive.tvl");
    ASSERT_EQ(Run(), tvsession::kSessionSuccess);
    EXPECT_EQ(OpenedAttempts(), 2);
    for (const char* name : kRelease1Files) EXPECT_EQ(Installed(name), Released("r1", name));
    EXPECT_TRUE(LogHas("unsigned.dll")) << tvtest::ReadFile(logPath);
    EXPECT_EQ(window.States().back(), SessionState::kCompleted);
    EXPECT_EQ(pulses->Pulses(1), 1);
    EXPECT_EQ(notifications, 1);
}

TEST_F(UpdateSessionTest, ASignedAreaOlderThanTheInstalledReleaseIsSkippedWithoutAPause)
{
    ASSERT_FALSE(update.Write("tavro32.rel", "150\r\n").empty());
    UseList("oldlive.tvl");  // release 50, then release 200
    ASSERT_EQ(Run(), tvsession::kSessionSuccess);
    EXPECT_EQ(pauseSteps, 0);
    EXPECT_TRUE(LogHas("The update area is older than the installed release"));
    for (const std::string& request : RequestsOfLastRun()) {
        if (request.find("/session/old/") == std::string::npos) continue;
        SCOPED_TRACE(request);
        EXPECT_NE(request.find("/tavro32.area "), std::string::npos) << "only its statement";
    }
    for (const char* name : kRelease2Files) EXPECT_EQ(Installed(name), Released("r2", name));
    EXPECT_EQ(Installed("tavro32.rel"), "200\r\n");
}

// Unsigned areas the administrator accepts keep the timestamp rule between servers.
TEST_F(UpdateSessionTest, AnAcceptedUnsignedServerOlderThanTheInstalledAreaIsSkipped)
{
    options.acceptUnsignedUpdates = true;
    ASSERT_FALSE(update.Write("timestamp", "300").empty());
    UseList("uoldlive.tvl");
    ASSERT_EQ(Run(), tvsession::kSessionSuccess);
    EXPECT_EQ(pauseSteps, 0);
    EXPECT_TRUE(LogHas("contain old timestamp ( user timestamp = 300, server timestamp = 100 )"));
    for (const char* name : kRelease2Files) EXPECT_EQ(Installed(name), Released("r2", name));
    // The timestamps are fetched quietly: in the log, never on a status line.
    EXPECT_TRUE(LogHas("Searching timestamp"));
    EXPECT_EQ(StatusCount("Searching timestamp"), 0);
}

TEST_F(UpdateSessionTest, AHostsFileRedirectionFailsThatServerWithOneWarning)
{
    ASSERT_FALSE(
        hosts.Write("hosts", "127.0.0.1 localhost\n10.9.8.7 update.redirected.test\n").empty());
    UseList("redirected.tvl");
    ASSERT_EQ(Run(), tvsession::kSessionSuccess);
    EXPECT_EQ(window.Boxes().size(), 1u);
    EXPECT_TRUE(LogHas("update.redirected.test"));
    EXPECT_TRUE(LogHas("10.9.8.7"));
    EXPECT_EQ(pauseSteps, tvsession::kPauseSteps);
    for (const std::string& request : RequestsOfLastRun())
        EXPECT_EQ(request.find("redirected"), std::string::npos) << request;
}

TEST_F(UpdateSessionTest, CancellingATransferEndsTheSessionQuietly)
{
    UseList("r1.tvl");
    window.onFirstProgress = [this] { flags.cancelRequested = 1; };
    EXPECT_EQ(Run(), tvsession::kSessionOtherFailure);
    EXPECT_EQ(exitCode, tvsession::kSessionOtherFailure);
    const std::vector<tvtest::StatusLineRecord> lines = window.StatusLines();
    const auto last = std::find_if(lines.rbegin(), lines.rend(), [](const auto& r) {
        return r.line == tvsession::kUpperStatusLine && !r.text.empty();
    });
    ASSERT_NE(last, lines.rend());
    EXPECT_EQ(last->text, "Connection interrupted");
    EXPECT_EQ(last->kind, tvsession::kStatusNeutral);
    EXPECT_EQ(window.ErrorSounds(), 0);
    EXPECT_EQ(pauseSteps, 0);
    EXPECT_EQ(window.States().back(), SessionState::kFailed);
    EXPECT_EQ(pulses->Pulses(), 0);
}

struct FullDiskCase {
    const char* list;
    bool noLzma;
    const char* label;
};

class FullDisk : public UpdateSessionTest, public ::testing::WithParamInterface<FullDiskCase> {};

TEST_P(FullDisk, EndsTheSessionAtOnceEvenWithServersLeft)
{
    const FullDiskCase& c = GetParam();
    if (servers.smallDrive.empty()) GTEST_SKIP() << "the fixture's small disk is not mounted";
    const std::string folder =
        servers.smallDrive + "\\tvsession-" + std::to_string(tvtest::ProcessId()) + "\\";
    ASSERT_TRUE(::CreateDirectoryA(folder.c_str(), nullptr) ||
                ::GetLastError() == ERROR_ALREADY_EXISTS);
    struct Remove {
        fs::path path;
        ~Remove() { tvtest::RemoveFolderTree(path); }
    } remove{fs::path(folder)};
    context.paths.updateFolder = folder;
    context.paths.updateRoot = folder.substr(0, 3);
    fs::copy_file(work / "lists" / c.list, fs::path(folder + "custom.tvl"));
    options.noLzma = c.noLzma;
    EXPECT_EQ(Run(), tvsession::kSessionDiskFull) << c.label;
    EXPECT_EQ(exitCode, tvsession::kSessionDiskFull) << c.label;
    EXPECT_EQ(OpenedAttempts(), 1) << c.label;
    EXPECT_EQ(pauseSteps, 0) << c.label;
    EXPECT_EQ(window.States().back(), SessionState::kFailed) << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, FullDisk,
    ::testing::Values(FullDiskCase{"big.tvl", true, "the plain file, larger than the disk"},
                      FullDiskCase{
                          "bigpacked.tvl", false,
                          "the compressed form fills the disk, the plain one is missing"}));

TEST_F(UpdateSessionTest, TheSeparatorLineGivesTheOutdatedNoticeAndLogDetailsTheLogBox)
{
    UseList("sep.tvl");
    flags.detailedLog = true;
    ASSERT_EQ(Run(), tvsession::kSessionSuccess);
    EXPECT_TRUE(LogHas(messages.Text(49)));
    const std::vector<tvsession::MessageBoxRequest> boxes = window.Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].flags & tvsession::kBoxIconMask, tvsession::kBoxIconWarning);
    EXPECT_EQ(boxes[0].mainText,
              "Your version of Tavro is outdated!\r\nTo have your virus databases updated "
              "automatically install the latest version of Tavro!");
    EXPECT_EQ(boxes[1].detailText, "Detailed log saved to file");
    EXPECT_EQ(boxes[1].mainText,
              "Path to log file: " + logPath + "\r\n\r\nYou may open folder with log file.");
    EXPECT_EQ(boxes[1].firstButton, "Open folder");
    EXPECT_NE(boxes[1].flags & tvsession::kBoxDetailAsHeadline, 0u);
}

TEST_F(UpdateSessionTest, TheFollowUpProgramRunsAfterAFailedSessionFromAFolderWithBlanks)
{
    const std::string folder = program.Dir() + "My Tools\\";
    ASSERT_TRUE(::CreateDirectoryA(folder.c_str(), nullptr));
    const std::string runner = folder + "afterrun.exe";
    ASSERT_TRUE(::CopyFileA(tvtest::WinePathOf(TAVRO_AUX_PROGRAM).c_str(), runner.c_str(), TRUE));
    // The program part ends at the first blank after the setting's last backslash, so the
    // arguments name the record relative to the working folder, the update folder.
    options.onUpdateRun = runner + " \t record=followup.txt exit=0";
    const std::string record = update.File("followup.txt");
    UseList("alldead.tvl");
    EXPECT_EQ(Run(), tvsession::kSessionOtherFailure);
    // The program is not waited for: its record appears when it has run.
    std::string text;
    for (int wait = 0; wait < 200 && text.empty(); ++wait) {
        ::Sleep(50);
        text = tvtest::ReadFile(record);
    }
    EXPECT_EQ(text.substr(0, text.find('\n')), "args=record=followup.txt exit=0")
        << tvtest::ReadFile(logPath);
}

TEST_F(UpdateSessionTest, ChoosingTheAnnouncedVersionEndsTheSessionAndClosesTheWindow)
{
    UseList("ann.tvl");
    std::string announcement;
    context.checkNewVersion = [&](const std::string& path) {
        announcement = tvtest::ReadFile(path);
        return true;
    };
    EXPECT_EQ(Run(), tvsession::kSessionOtherFailure);
    EXPECT_EQ(announcement, "new version announced\r\n");
    EXPECT_EQ(flags.closeAfterSession, 1);
    EXPECT_EQ(window.EndCalls(), 1);
    EXPECT_EQ(OpenedAttempts(), 1);
    EXPECT_EQ(pauseSteps, 0);
    EXPECT_EQ(window.ErrorSounds(), 0);  // ended like a cancellation
    EXPECT_FALSE(fs::exists(fs::path(update.File(kDailyBase))));
}

TEST_F(UpdateSessionTest, DecliningTheAnnouncedVersionUpdatesFromThatServer)
{
    UseList("ann.tvl");
    int asked = 0;
    context.checkNewVersion = [&](const std::string&) {
        ++asked;
        return false;
    };
    EXPECT_EQ(Run(), tvsession::kSessionSuccess);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(flags.closeAfterSession, 0);
    EXPECT_EQ(OpenedAttempts(), 1);
    for (const char* name : kRelease1Files) EXPECT_EQ(Installed(name), Released("r1", name));
}

TEST_F(UpdateSessionTest, TheInstalledVersionComesFromTheEngineFileOrItsFolder)
{
    const std::string folder = tvtest::WinePathOf(TAVRO_VERSIONED_ENGINE_DIR);
    struct Case {
        std::string engineFile;
        std::string line;
    };
    const Case cases[] = {
        {folder + "\\tavro32.dll", "Tavro currently installed version: 5.07"},
        {folder, "Tavro currently installed version: 5.07"},  // a folder holding the library
        {update.Dir() + "tavro32.dll", "Tavro currently installed version: 4.01"},  // missing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.engineFile);
        context.paths.engineFile = c.engineFile;
        tvsession::LogInstalledVersion(context);
        const std::vector<std::string> lines = LogLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find(c.line), std::string::npos) << lines.back();
    }
}

TEST_F(UpdateSessionTest, CancellingDuringThePauseEndsTheSessionAtOnce)
{
    UseList("alldead.tvl");
    services.pauseStep = [this](unsigned) {
        if (++pauseSteps == 5) flags.cancelRequested = 1;
    };
    EXPECT_EQ(Run(), tvsession::kSessionOtherFailure);
    EXPECT_EQ(pauseSteps, 5);
    EXPECT_EQ(OpenedAttempts(), 1);
    EXPECT_EQ(window.States().back(), SessionState::kFailed);
}

TEST_F(UpdateSessionTest, WithoutAServerListTheSessionEndsAfterItsFirstAttempt)
{
    EXPECT_EQ(Run(), tvsession::kSessionOtherFailure);
    EXPECT_EQ(OpenedAttempts(), 0);
    EXPECT_EQ(pauseSteps, 0);
    const std::vector<tvsession::MessageBoxRequest> boxes = window.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].detailText, "Cannot find file with the list of servers.");
    EXPECT_TRUE(LogHas("Cannot find file with the list of servers."));
    EXPECT_EQ(StatusCount("Connection interrupted"), 1);
    EXPECT_EQ(window.States().back(), SessionState::kFailed);
}

TEST_F(UpdateSessionTest, AFolderAsUpdateUrlIsTheOneSourceAndNothingIsFetched)
{
    options.cmdUrl =
        tvtest::WinePathOf((servers.WwwRoot() / "session" / "r1" / "windows").string());
    ASSERT_EQ(Run(), tvsession::kSessionSuccess);
    for (const char* name : kRelease1Files) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Installed(name), Released("r1", name));
    }
    EXPECT_TRUE(RequestsOfLastRun().empty());
    EXPECT_EQ(pulses->Pulses(1), 1);
    // The source keeps its files: they were copied, not moved.
    for (const char* name : kRelease1Files) {
        SCOPED_TRACE(name);
        EXPECT_EQ(tvtest::ReadFile(servers.WwwRoot() / "session" / "r1" / "windows" / name),
                  Released("r1", name));
    }
}

// Every file of a folder tree, by relative path, with its content.
std::map<std::string, std::string> FolderSnapshot(const fs::path& root)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), root).string()] = tvtest::ReadFile(entry.path());
    return files;
}

// An administrator's mirror holding an announcement is used in place: the program's own
// announcement check reads it, and nothing in the mirror is deleted or written.
TEST_F(UpdateSessionTest, ALocalSourceFolderIsLeftAsItWas)
{
    tvtest::TempFolder mirror{"tvmirror"};
    const fs::path area =
        tvtest::WinePathOf((servers.WwwRoot() / "session" / "ann" / "windows").string());
    ASSERT_TRUE(fs::is_directory(area)) << area.string();
    for (const auto& entry : fs::directory_iterator(area))
        fs::copy_file(entry.path(), fs::path(mirror.Dir()) / entry.path().filename());
    const std::map<std::string, std::string> before = FolderSnapshot(mirror.Dir());
    ASSERT_EQ(before.count("tavro32.flg"), 1u);
    options.cmdUrl = mirror.Dir().substr(0, mirror.Dir().size() - 1);  // without the backslash
    int asked = 0;
    context.checkNewVersion = [&](const std::string& path) {
        ++asked;
        return tvannounce::CheckNewVersion(path, tvannounce::AnnouncementSetup());
    };
    ASSERT_EQ(Run(), tvsession::kSessionSuccess);
    EXPECT_EQ(asked, 1);
    for (const char* name : kRelease1Files) EXPECT_EQ(Installed(name), Released("r1", name));
    EXPECT_EQ(FolderSnapshot(mirror.Dir()), before);
}

TEST_F(UpdateSessionTest, ADownloadTargetThatCannotBeMadeEndsTheSessionWith101)
{
    // A folder where the download of main.vdb is to be written.
    fs::create_directories(fs::path(update.File("Tavro32.tmp\\main.vdb")));
    UseList("ann.tvl");  // two servers: the session would have one left
    EXPECT_EQ(Run(), tvsession::kSessionFileAccessDenied);
    EXPECT_EQ(exitCode, tvsession::kSessionFileAccessDenied);
    EXPECT_EQ(OpenedAttempts(), 1);
    EXPECT_EQ(pauseSteps, 0);
    EXPECT_EQ(window.States().back(), SessionState::kFailed);
    EXPECT_FALSE(fs::exists(fs::path(update.File(kDailyBase))));
}

TEST_F(UpdateSessionTest, AllFilesModeNeitherPulsesNorNotifies)
{
    UseList("r1.tvl");
    options.updateAll = true;
    ASSERT_EQ(Run(), tvsession::kSessionSuccess);
    for (const char* name : kRelease1Files) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Installed(name), Released("r1", name));
    }
    EXPECT_EQ(window.States().back(), SessionState::kCompleted);
    EXPECT_EQ(pulses->Pulses(1), 0);  // waits a while for a pulse that must not come
    EXPECT_EQ(notifications, 0);
}

// ---- Signed areas: the attacks of a server or of anyone on the way to it -------------------

// Nothing of an area is used until its statement verified; what a refused area offered stays
// out of the update folder, and the log says why.
struct RefusedAreaCase {
    const char* what;
    const char* list;
    bool acceptUnsigned;
    int result;
    const char* logged;
};

class RefusedAreas : public UpdateSessionTest,
                     public ::testing::WithParamInterface<RefusedAreaCase> {};

TEST_P(RefusedAreas, InstallNothing)
{
    const RefusedAreaCase& c = GetParam();
    UseList(c.list);
    options.acceptUnsignedUpdates = c.acceptUnsigned;
    EXPECT_EQ(Run(), c.result);
    EXPECT_EQ(exitCode, c.result);
    EXPECT_TRUE(LogHas(c.logged)) << tvtest::ReadFile(logPath);
    for (const char* name : kRelease1Files) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(fs::exists(fs::path(update.File(name))));
    }
    EXPECT_FALSE(fs::exists(fs::path(update.File("tavro32.rel"))));
    EXPECT_EQ(notifications, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Session, RefusedAreas,
    ::testing::Values(
        RefusedAreaCase{"unsigned", "unsigned.tvl", false, tvsession::kSessionUnsignedArea,
                        "The update area is not signed (http://"},
        RefusedAreaCase{"statement_changed_after_signing", "forged.tvl", true,
                        tvsession::kSessionAreaRefused,
                        "The signed statement of the update area is refused: "},
        RefusedAreaCase{
            "expired_statement", "expired.tvl", true, tvsession::kSessionAreaRefused,
            "The signed statement of the update area is refused: the statement expired"},
        // A base swapped and the list's CRC-32 fixed to match it: the list is not the signed one.
        RefusedAreaCase{"swapped_base_with_its_crc_fixed", "swapped.tvl", false,
                        tvsession::kSessionOtherFailure, "tavro32.lst - invalid check sum"}),
    tvtest::NameOfRow());

TEST_F(UpdateSessionTest, AnAcceptedUnsignedAreaIsUsedWithAWarning)
{
    UseList("unsigned.tvl");
    options.acceptUnsignedUpdates = true;
    ASSERT_EQ(Run(), tvsession::kSessionSuccess);
    EXPECT_TRUE(
        LogHas("Warning: The update area is not signed; used because "
               "AcceptUnsignedUpdates is set"));
    for (const char* name : kRelease1Files) EXPECT_EQ(Installed(name), Released("r1", name));
    EXPECT_FALSE(fs::exists(fs::path(update.File("tavro32.rel")))) << "no signed release";
}

// An older signed release (a replay of what the publisher once signed) is never installed over
// a newer one.
TEST_F(UpdateSessionTest, AnOlderSignedReleaseIsNotInstalledOverANewerOne)
{
    UseList("r2.tvl");
    ASSERT_EQ(Run(), tvsession::kSessionSuccess);
    ASSERT_EQ(Installed("tavro32.rel"), "200\r\n");
    UseList("r1.tvl");
    EXPECT_NE(Run(), tvsession::kSessionSuccess);
    EXPECT_TRUE(LogHas("The update area is older than the installed release"));
    for (const char* name : kRelease2Files) EXPECT_EQ(Installed(name), Released("r2", name));
    EXPECT_EQ(Installed("tavro32.rel"), "200\r\n");
}

// A timestamp far in the future, left by an earlier unsigned session, no longer makes every
// genuine server look older: signed areas are ordered by their release.
TEST_F(UpdateSessionTest, AHugeLocalTimestampDoesNotStopSignedUpdates)
{
    ASSERT_FALSE(update.Write("timestamp", "9223372036854775807").empty());
    UseList("r1.tvl");
    ASSERT_EQ(Run(), tvsession::kSessionSuccess);
    for (const char* name : kRelease1Files) EXPECT_EQ(Installed(name), Released("r1", name));
    EXPECT_EQ(Installed("tavro32.rel"), "100\r\n");
}

// A mirror on another port serves the area through a redirection: the bytes are the signed ones
// whoever serves them.
TEST_F(UpdateSessionTest, ASignedAreaIsInstalledThroughARedirectionToAMirror)
{
    UseList("mirror.tvl");
    ASSERT_EQ(Run(), tvsession::kSessionSuccess);
    for (const char* name : kRelease1Files) EXPECT_EQ(Installed(name), Released("r1", name));
    EXPECT_TRUE(LogHas("tavro32.area: redirected to http://127.0.0.1:" +
                       std::to_string(servers.mirrorPort) + "/session/r1/windows/tavro32.area"))
        << tvtest::ReadFile(logPath);
}

// The transfers' detailed log: the "Log details" box, or DBG alone (level -1) or with any
// level other than 0.
TEST(TransportSettingsOf, DetailedLoggingFollowsTheBoxAndTheDebugOption)
{
    const struct {
        int debugLevel;
        bool boxTicked;
        bool detailed;
    } cases[] = {{0, false, false}, {-1, false, true}, {3, false, true}, {0, true, true}};
    for (const auto& c : cases) {
        tvupd::UpdateOptions options;
        options.debugLevel = c.debugLevel;
        tvsession::SessionFlags flags;
        flags.detailedLog = c.boxTicked;
        tvsession::SessionContext context;
        context.options = &options;
        context.flags = &flags;
        EXPECT_EQ(tvsession::TransportSettingsOf(context).detailedLogging, c.detailed)
            << "level " << c.debugLevel << ", box " << c.boxTicked;
    }
}

}  // namespace
