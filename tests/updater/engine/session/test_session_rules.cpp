// The session's pure decisions: first cause wins, what each failure handler does, when the
// attempt loop ends, the outcome and close rules, the follow-up program split, the installed
// version line, the box texts, and the watchdog's counter and timer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SessionRules.h"
#include "SessionSeams.h"
#include "UpdateSession.h"
#include "Watchdog.h"

namespace {

using namespace tvsession;

TEST(SessionRules, TheFirstCauseOfAnAttemptWins)
{
    // A result of 0 means nothing recorded yet, so the new cause is taken; any earlier non-zero
    // cause stays, as with disk full followed by another failure.
    EXPECT_EQ(RecordResult(0, kSessionNoConnection), kSessionNoConnection);
    EXPECT_EQ(RecordResult(kSessionDiskFull, kSessionOtherFailure), kSessionDiskFull);
    EXPECT_EQ(RecordResult(kSessionFileAccessDenied, kSessionInternetError),
              kSessionFileAccessDenied);
}

// Expected handling of one failure; kind3 is the status kind of the interrupted line.
struct HandlingCase {
    const char* name;
    AttemptFailure kind;
    bool cancelled;
    bool listEmpty;
    int result;
    bool interrupted;
    int kind3;
    bool sound;
    bool redraw;
    bool box;
};

TEST(SessionRules, EachFailureKindHasItsHandler)
{
    // Results by kind: access denied 101, internet 200, no connection 201, other 300. Only the
    // internet failure asks for the error box. No connection sounds only when the list is empty,
    // that is, at the last server. A cancelled run still gets the interrupted line, but with kind
    // 0 and no sound.
    const HandlingCase cases[] = {
        {"access denied", AttemptFailure::kFileAccessDenied, false, false, 101, false, 0, false,
         false, false},
        {"internet", AttemptFailure::kInternet, false, false, 200, false, 0, false, true, true},
        {"no connection, servers left", AttemptFailure::kMakeConnection, false, false, 201, true, 3,
         false, false, false},
        {"no connection, last server", AttemptFailure::kMakeConnection, false, true, 201, true, 3,
         true, false, false},
        {"other", AttemptFailure::kOther, false, false, 300, true, 3, true, true, false},
        {"cancelled", AttemptFailure::kOther, true, false, 300, true, 0, false, true, false},
    };
    for (const HandlingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const FailureHandling h = HandlingOf(c.kind, c.cancelled, c.listEmpty);
        EXPECT_EQ(h.result, c.result);
        EXPECT_EQ(h.showInterrupted, c.interrupted);
        // The status kind is checked only where the interrupted line is shown; elsewhere it is
        // left unchecked.
        if (c.interrupted) {
            EXPECT_EQ(h.statusKind, c.kind3);
        }
        EXPECT_EQ(h.errorSound, c.sound);
        EXPECT_EQ(h.redraw, c.redraw);
        EXPECT_EQ(h.internetErrorBox, c.box);
    }
}

TEST(SessionRules, TheAttemptLoopEndsOnSuccessCancelNoServerOrAFatalResult)
{
    struct Case {
        bool cancelled;
        int result;
        bool listEmpty;
        bool ends;
    };
    // The loop ends on 0, on cancellation, on an empty list, and on 101 or 102 even with servers
    // left. 200, 201 and 300 go on to the next server: {false, 201, false} continues, while
    // {false, 201, true} ends because no server is left.
    const Case cases[] = {
        {false, 0, false, true},    {false, 201, false, false}, {false, 200, false, false},
        {false, 300, false, false}, {true, 300, false, true},   {false, 201, true, true},
        {false, 101, false, true},  {false, 102, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.result) + (c.cancelled ? " cancelled" : "") +
                     (c.listEmpty ? " empty" : ""));
        EXPECT_EQ(AttemptLoopEnds(c.cancelled, c.result, c.listEmpty), c.ends);
    }
}

TEST(SessionRules, TheEventAndTheNotificationFollowOnlyAChangingSuccessOutsideAllFilesMode)
{
    struct Case {
        OutcomeInputs in;
        bool pulse;
        bool notify;
    };
    // Fields in order: result, files changed, bases changed, all-files mode. The pulse needs
    // result 0, changed files and not all-files mode. The notification needs the same and changed
    // bases: {0, true, false, false} pulses without notifying, and {0, false, true, false} does
    // neither.
    const Case cases[] = {
        {{0, true, true, false}, true, true},     {{0, true, false, false}, true, false},
        {{0, false, true, false}, false, false},  {{0, true, true, true}, false, false},
        {{300, true, true, false}, false, false}, {{201, false, false, false}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.in.result) + " files " + std::to_string(c.in.filesChanged) +
                     " bases " + std::to_string(c.in.basesChanged) + " all " +
                     std::to_string(c.in.updateAll));
        EXPECT_EQ(PulseFilesUpdated(c.in), c.pulse);
        EXPECT_EQ(NotifyBasesChanged(c.in), c.notify);
    }
}

TEST(SessionRules, TheWindowClosesForQuitSilentGoWithSuccessOrAChosenNewVersion)
{
    struct Case {
        CloseInputs in;
        bool closes;
    };
    // Fields in order: quit, stealth, autoStart, result, closeAfterSession. Quit or stealth closes
    // whatever the result. autoStart closes only with result 0, so 300 stays open.
    // closeAfterSession closes even after 300, and with none of them set the window stays.
    const Case cases[] = {
        {{false, false, false, 0, false}, false}, {{true, false, false, 300, false}, true},
        {{true, false, false, 0, false}, true},   {{false, true, false, 300, false}, true},
        {{false, false, true, 0, false}, true},   {{false, false, true, 300, false}, false},
        {{false, false, false, 300, true}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.in.quitAfterUpdate) + std::to_string(c.in.stealth) +
                     std::to_string(c.in.autoStart) + " " + std::to_string(c.in.result) + " " +
                     std::to_string(c.in.closeAfterSession));
        EXPECT_EQ(CloseWindowAfterSession(c.in), c.closes);
    }
}

TEST(SessionRules, TheFollowUpProgramEndsAtTheFirstBlankAfterItsLastBackslash)
{
    struct Case {
        std::string setting, program, arguments;
    };
    // Blanks inside folders before the last backslash stay in the program ("Program Files\My
    // Tools"). Blanks and tabs between program and arguments are skipped, blanks within the
    // arguments stay ("/q  x"), and trailing blanks leave the arguments empty. Without a
    // backslash, the first blank ends the program.
    const Case cases[] = {
        {"", "", ""},
        {"C:\\Tools\\after.exe", "C:\\Tools\\after.exe", ""},
        {"C:\\Program Files\\My Tools\\after.exe /q  x", "C:\\Program Files\\My Tools\\after.exe",
         "/q  x"},
        {"C:\\t\\a.exe\t \t-v", "C:\\t\\a.exe", "-v"},
        {"C:\\t\\a.exe   ", "C:\\t\\a.exe", ""},
        {"notepad.exe file.txt", "notepad.exe", "file.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        const ProgramCommand command = SplitProgramCommand(c.setting);
        EXPECT_EQ(command.program, c.program);
        EXPECT_EQ(command.arguments, c.arguments);
    }
}

TEST(SessionRules, TheInstalledVersionIsMajorTimes100PlusMinor)
{
    EXPECT_EQ(VersionFromFileVersion(0x00050000u), 500u);
    // The high 16 bits are the major and the low 16 the minor: 0x00060007 gives 6 × 100 + 7 = 607.
    EXPECT_EQ(VersionFromFileVersion(0x00060007u), 607u);
    EXPECT_EQ(InstalledVersionLine("Tavro currently installed version", 607),
              "Tavro currently installed version: 6.07");
    // The value prints as major, then a two-digit minor: 607 gives "6.07" and 1234 gives "12.34".
    // The unknown version prints as 4.01, which the session tests expect when the engine file is
    // missing.
    EXPECT_EQ(InstalledVersionLine("v", kUnknownInstalledVersion), "v: 4.01");
    EXPECT_EQ(InstalledVersionLine("v", 1234), "v: 12.34");
}

TEST(SessionRules, BoxTextsAreShaped)
{
    // A lone \n becomes \r\n, and an existing \r\n is not doubled.
    EXPECT_EQ(WithCrLf("a\nb\r\nc\n"), "a\r\nb\r\nc\r\n");
    EXPECT_EQ(ReplaceMarker("Path to log file: ##\n\nYou may", "C:\\l\\u.log"),
              "Path to log file: C:\\l\\u.log\n\nYou may");
    // Every "##" is replaced, not just the first.
    EXPECT_EQ(ReplaceMarker("## and ##", "x"), "x and x");
    EXPECT_EQ(FolderPart("C:\\logs\\tavroupw.log"), "C:\\logs\\");
    // FolderPart keeps everything through the last backslash, and gives an empty string when there
    // is none.
    EXPECT_EQ(FolderPart("tavroupw.log"), "");
    // With an empty first argument the line is just the text, " - ", and the code.
    EXPECT_EQ(InternetErrorLine("", "The server name could not be resolved", 12007),
              "The server name could not be resolved - 12007");
}

// A window that only records the watchdog's timer calls.
class TimerWindow : public SessionWindow {
public:
    // Every other override is a no-op, and ShowMessageBox always reports kNotShown.
    void SetStatusLine(int, int, const std::string&) override {}
    void ShowTransferProgress(uint64_t, uint64_t) override {}
    void StopTransferDisplay() override {}
    void ShowSessionState(SessionState) override {}
    void Redraw() override {}
    void PlayErrorSound() override {}
    BoxChoice ShowMessageBox(const MessageBoxRequest&) override { return BoxChoice::kNotShown; }
    void EndAfterSession() override {}
    void StartWatchdogTimer(unsigned periodMs) override
    {
        calls.push_back("start " + std::to_string(periodMs));
    }
    void StopWatchdogTimer() override { calls.push_back("stop"); }
    // Starts are recorded as "start <period>" and stops as "stop", in call order.
    std::vector<std::string> calls;
};

TEST(Watchdog, TheTenthTickWithoutAKickTrips)
{
    TimerWindow window;
    // 1234 is the period handed to StartWatchdogTimer, as "start 1234" shows.
    Watchdog watchdog(1234);
    watchdog.Attach(&window);
    watchdog.Start();
    EXPECT_EQ(window.calls, std::vector<std::string>{"start 1234"});
    // Ticks 1 to kWatchdogTicks - 1 report false; the kWatchdogTicks-th tick reports true, which
    // is the tenth per the test's name.
    for (int tick = 1; tick < kWatchdogTicks; ++tick) EXPECT_FALSE(watchdog.Tick()) << tick;
    EXPECT_TRUE(watchdog.Tick());
}

TEST(Watchdog, AKickStartsTheTenTicksAgain)
{
    TimerWindow window;
    Watchdog watchdog;
    watchdog.Attach(&window);
    watchdog.Start();
    for (int tick = 1; tick < kWatchdogTicks; ++tick) ASSERT_FALSE(watchdog.Tick());
    // Kick refills the counter, so after nine quiet ticks a full count is needed again before a
    // trip.
    watchdog.Kick();
    for (int tick = 1; tick < kWatchdogTicks; ++tick) EXPECT_FALSE(watchdog.Tick()) << tick;
    EXPECT_TRUE(watchdog.Tick());
}

TEST(Watchdog, StartRestartsARunningTimerAndStopEndsTheTicks)
{
    TimerWindow window;
    Watchdog watchdog(60000);
    watchdog.Attach(&window);
    watchdog.Start();
    for (int tick = 1; tick < kWatchdogTicks; ++tick) ASSERT_FALSE(watchdog.Tick());
    // Restarting a running timer stops it first, which gives the "stop" between the two starts in
    // the list below.
    watchdog.Start();  // a new attempt: the counter is full again
    EXPECT_FALSE(watchdog.Tick());
    watchdog.Stop();
    EXPECT_EQ(window.calls,
              (std::vector<std::string>{"start 60000", "stop", "start 60000", "stop"}));
    // A tick still queued after the stop does not trip, however many arrive.
    for (int tick = 0; tick < 2 * kWatchdogTicks; ++tick) EXPECT_FALSE(watchdog.Tick());
}

}  // namespace
