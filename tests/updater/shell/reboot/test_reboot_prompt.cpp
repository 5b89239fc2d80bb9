// The reboot prompt under Wine: the end-of-session choice acting on the pending event, the
// main window and the restart call; the console session's answers and the program's box
// (real clicks, screenshot of the question); the restart with the shutdown privilege and its
// failure box; the prompt thread at the program's end.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "RebootPrompt.h"
#include "GuiHandles.h"
#include "TestDesktop.h"
#include "Waits.h"
#include "UniqueHandle.h"
#include "UpdateOptions.h"
#include "UpdaterMessages.h"
#include "WindowIds.h"

namespace {

using tvreboot::RebootSetup;

// Waits end when the awaited state is reached; only a hang reaches the bound.
constexpr DWORD kWaitMs = static_cast<DWORD>(tvtest::kHangBound.count());
// How long a check looks for a box that must never appear; unlike the hang bound, this wait always
// runs to its end, so it is kept short.
constexpr DWORD kAbsenceMs = 1000;
// A capture needs more than this many distinct colours to pass, so a blank or single-colour
// screenshot fails.
constexpr std::size_t kFewColours = 8;
// Compared with each child's whole window text, so the failure box must show exactly this string
// in one control.
constexpr char kSystemError[] = "System error";

// What the restart call was asked, and how it answers.
struct RestartRecord {
    // One entry per call in call order, so the vector's size is the number of restart calls; flags
    // and reasons grow together.
    std::vector<UINT> flags;
    std::vector<DWORD> reasons;
    // When true, each call still gets recorded but fails with ERROR_PRIVILEGE_NOT_HELD as its last
    // error.
    bool refuse = false;
};
// Global because the restart call is a plain function pointer with no context; SetUp and each
// table case reset it.
RestartRecord g_restarts;

// Installed as setup.restartCall, so every restart the code under test makes lands here instead of
// the system.
BOOL WINAPI RecordRestart(UINT flags, DWORD reason)
{
    g_restarts.flags.push_back(flags);
    g_restarts.reasons.push_back(reason);
    // Success returns TRUE without touching the last error; only a refusal sets it.
    if (!g_restarts.refuse) return TRUE;
    ::SetLastError(ERROR_PRIVILEGE_NOT_HELD);
    return FALSE;
}

// The instance objects as the session sees them.
class FakeInstances : public tvsession::InstanceSignals {
public:
    // The pending state starts as the case gives it and changes only through SignalRebootPending.
    explicit FakeInstances(bool pending) : pending_(pending) {}
    // Ignored: only the pending state matters to these tests.
    void SetUpdateRunning(bool) override {}
    bool IsRebootPending() override { return pending_; }
    // Counts signals so a test can tell "newly set here" (one signal) from "already pending"
    // (none).
    void SignalRebootPending() override
    {
        pending_ = true;
        ++signals_;
    }
    bool pending() const { return pending_; }
    int signals() const { return signals_; }

private:
    bool pending_;
    int signals_ = 0;
};

// A console session that answers as told, or cannot be reached.
struct ConsoleScript {
    // False makes the factory return a default ConsoleMessaging with neither activeSession nor
    // send set.
    bool available = true;
    // What send returns; false is a failed delivery, and then the response written is not used.
    bool sent = true;
    // Written into send's response argument on every call.
    DWORD response = 0;
    // Incremented on each send; session, question and style keep the last call's arguments.
    int asked = 0;
    DWORD session = 0;
    tvreboot::ConsoleQuestion question;
    DWORD style = 0;
};

// The returned factory captures script by reference, so the script must outlive every use of
// setup.console; each call builds a fresh ConsoleMessaging whose active session is always 3.
std::function<tvreboot::ConsoleMessaging()> ScriptedConsole(ConsoleScript& script)
{
    return [&script] {
        tvreboot::ConsoleMessaging console;
        if (!script.available) return console;
        console.activeSession = [] { return DWORD{3}; };
        console.send = [&script](DWORD session, const tvreboot::ConsoleQuestion& question,
                                 DWORD style, DWORD& response) {
            ++script.asked;
            script.session = session;
            script.question = question;
            script.style = style;
            response = script.response;
            return script.sent;
        };
        return console;
    };
}

// SetUp builds the message table first because the question texts are read from it, and sets
// silent so no box appears unless a test turns it off.
class RebootPromptTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tvupd::BuildMessageTable());
        ASSERT_TRUE(tvtest::JoinTestDesktop().ok());
        // The record is global and outlives each test, so it is reset before anything can call the
        // restart.
        g_restarts = RestartRecord();
        setup.restartCall = &RecordRestart;
        setup.silent = true;
    }
    // Whether a close request is waiting for window (removed when found).
    static bool CloseRequested(HWND window)
    {
        MSG message;
        return ::PeekMessageA(&message, window, WM_CLOSE, WM_CLOSE, PM_REMOVE) != FALSE;
    }

    RebootSetup setup;
};

// Trace: prompt mode with a restart needed closes the window, makes no restart call and leaves the
// question pending; no-prompt and force restart at once; disable and "not needed" do nothing; an
// already pending question stops every action.
TEST_F(RebootPromptTest, SessionEndClosesTheWindowAndRestartsOrLeavesTheQuestionPending)
{
    struct Case {
        int mode;
        bool needed;
        bool pendingBefore;
        bool closes;
        bool restarts;
        bool pendingAfter;
    } cases[] = {
        {tvupd::kRebootPrompt, true, false, true, false, true},
        {tvupd::kRebootPrompt, false, false, false, false, false},
        {tvupd::kRebootNoPrompt, true, false, true, true, false},
        {tvupd::kRebootNoPrompt, false, false, false, false, false},
        {tvupd::kRebootForce, true, false, true, true, false},
        {tvupd::kRebootForce, false, false, false, false, false},
        {tvupd::kRebootDisable, true, false, false, false, false},
        {tvupd::kRebootDisable, false, false, false, false, false},
        {tvupd::kRebootPrompt, true, true, false, false, true},
        {tvupd::kRebootForce, true, true, false, false, true},
    };
    // Made on the test thread so its queue is this thread's, and reused by every case because each
    // case removes its own close request.
    tavro::UniqueWindow window(::CreateWindowExA(0, "STATIC", "main", 0, 0, 0, 10, 10, nullptr,
                                                 nullptr, nullptr, nullptr));
    ASSERT_TRUE(window);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " needed " << c.needed
                                        << " pending before " << c.pendingBefore);
        // Each case starts with no recorded calls, so the size check counts only this case's
        // restart.
        g_restarts = RestartRecord();
        FakeInstances instances(c.pendingBefore);
        setup.rebootMode = c.mode;
        setup.mainWindow = window.get();
        tvreboot::DecideRebootAtSessionEnd(setup, c.needed, &instances);
        EXPECT_EQ(CloseRequested(window.get()), c.closes);
        // ASSERT rather than EXPECT, so the [0] reads below only run when exactly one entry
        // exists.
        ASSERT_EQ(g_restarts.flags.size(), c.restarts ? 1u : 0u);
        if (c.restarts) {
            // Exactly EWX_REBOOT: the force mode also asks without any force bit.
            EXPECT_EQ(g_restarts.flags[0], static_cast<UINT>(EWX_REBOOT)) << "asked with force";
            EXPECT_EQ(g_restarts.reasons[0], tvreboot::kRestartReason);
        }
        EXPECT_EQ(instances.pending(), c.pendingAfter);
        // One signal only when the pending state became true during this call; an already pending
        // fake is not signalled again.
        EXPECT_EQ(instances.signals(), c.pendingAfter && !c.pendingBefore ? 1 : 0);
    }
}

TEST_F(RebootPromptTest, NoInstanceObjectsMeansNothingPendingAndNothingSet)
{
    setup.rebootMode = tvupd::kRebootForce;
    tvreboot::DecideRebootAtSessionEnd(setup, true, nullptr);
    // With no instance objects the pending check does not block the restart in force mode.
    EXPECT_EQ(g_restarts.flags.size(), 1u);
    setup.rebootMode = tvupd::kRebootPrompt;
    tvreboot::DecideRebootAtSessionEnd(setup, true, nullptr);
    // Prompt mode with no instance objects adds no restart call, so the count stays at the one
    // from the force call.
    EXPECT_EQ(g_restarts.flags.size(), 1u);
}

// In a silent run the program's box is never shown, so any answer that falls through to it
// is "no".
TEST_F(RebootPromptTest, ConsoleSessionIsAskedFirstAndItsAnswerDecides)
{
    // Trace: a delivered 32000 is neither yes/ok nor no/cancel, so it falls through to the
    // program's box, which in a silent run means no; a failed send ignores its IDYES; an
    // unreachable console is never asked.
    struct Case {
        bool available;
        bool sent;
        DWORD response;
        bool restart;
        int asked;
    } cases[] = {
        {true, true, IDYES, true, 1},   {true, true, IDOK, true, 1},
        {true, true, IDNO, false, 1},   {true, true, IDCANCEL, false, 1},
        {true, true, 32000, false, 1},  {true, false, IDYES, false, 1},
        {false, true, IDYES, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "available " << c.available << " sent " << c.sent
                                        << " response " << c.response);
        ConsoleScript script;
        script.available = c.available;
        script.sent = c.sent;
        script.response = c.response;
        setup.console = ScriptedConsole(script);
        EXPECT_EQ(tvreboot::AskRebootNow(setup), c.restart);
        EXPECT_EQ(script.asked, c.asked);
        // An unavailable console never calls send, so the recorded session, question and style
        // stay at their defaults.
        if (c.asked == 0) continue;
        // The active session is always 3 in ScriptedConsole, so this shows the question goes to
        // the session it reports.
        EXPECT_EQ(script.session, 3u);
        // The console gets a yes/no question with a warning icon.
        EXPECT_EQ(script.style, static_cast<DWORD>(MB_YESNO | MB_ICONWARNING));
        EXPECT_EQ(script.question.title, "Tavro Updater for Windows");
        EXPECT_EQ(script.question.text,
                  "Priority updates successfully installed.\nSystem reboot required. Restart now?");
    }
}

// One question asked on a thread of its own, as CRebootThread asks it.
class QuestionRun {
public:
    // The thread starts in the body, after setup_ and every other member is initialised, so Main
    // never sees a half-built object; setup_'s console still refers to the caller's script.
    explicit QuestionRun(const RebootSetup& setup) : setup_(setup)
    {
        thread_.reset(::CreateThread(nullptr, 0, &QuestionRun::Main, this, 0, &threadId_));
    }
    // A shown box is closed first so AskRebootNow can return; the wait is bounded, so a hung
    // thread only delays the test.
    ~QuestionRun()
    {
        // The atomic is read once so the null check and the use see the same window.
        HWND box = box_;
        if (box != nullptr && ::IsWindow(box)) ::PostMessageA(box, WM_CLOSE, 0, 0);
        ::WaitForSingleObject(thread_.get(), kWaitMs);
    }
    // The thread's visible dialog window once it is shown.
    HWND WaitForBox(DWORD timeoutMs = kWaitMs)
    {
        // Enumerates the question thread's windows on every poll; returns null when no visible
        // dialog appears in time, because Found records only visible ones.
        tvtest::WaitUntil(
            [&] {
                ::EnumThreadWindows(threadId_, &QuestionRun::Found, reinterpret_cast<LPARAM>(this));
                return box_ != nullptr && ::IsWindowVisible(box_);
            },
            timeoutMs);
        return box_;
    }
    // True when the question thread has ended within ms, that is, when AskRebootNow has returned.
    bool Done(DWORD ms) { return ::WaitForSingleObject(thread_.get(), ms) == WAIT_OBJECT_0; }
    bool answer() const { return answer_; }

private:
    // Takes the first visible window of the standard dialog class "#32770"; returning FALSE stops
    // the enumeration there.
    static BOOL CALLBACK Found(HWND window, LPARAM self)
    {
        char className[64] = {};
        ::GetClassNameA(window, className, sizeof className);
        if (!::IsWindowVisible(window) || std::string(className) != "#32770") return TRUE;
        reinterpret_cast<QuestionRun*>(self)->box_ = window;
        return FALSE;
    }
    // The thread joins the test desktop itself because a desktop is attached per thread; if it
    // cannot, it returns 1 and answer_ stays false.
    static DWORD WINAPI Main(void* param)
    {
        auto* self = static_cast<QuestionRun*>(param);
        if (!tvtest::JoinTestDesktop().ok()) return 1;
        // Stored in an atomic because the test thread reads it after Done reports the thread
        // finished.
        self->answer_ = tvreboot::AskRebootNow(self->setup_);
        return 0;
    }

    RebootSetup setup_;
    DWORD threadId_ = 0;
    tavro::UniqueHandle thread_;
    std::atomic<HWND> box_{nullptr};
    std::atomic<bool> answer_{false};
};

// Reads up to 1023 characters of a control's text; a missing control gives an empty string.
std::string Text(HWND window, int id)
{
    char text[1024] = {};
    ::GetDlgItemTextA(window, id, text, sizeof text);
    return text;
}

// Both cases reach the program's box only because the console's send fails; the Reboot button
// yields yes and the Close button yields no.
TEST_F(RebootPromptTest, ProgramBoxAsksWhenTheConsoleCannotAndOnlyRebootSaysYes)
{
    struct Case {
        const char* label;
        int click;
        bool restart;
    } cases[] = {
        {"Reboot", IDC_BOX_FIRST_BUTTON, true},
        {"Close", IDC_BOX_CLOSE_BUTTON, false},
    };
    // Only the first case saves a screenshot; both cases check the texts.
    bool screenshotTaken = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ConsoleScript script;
        script.sent = false;  // as under Wine, whose console messaging fails
        setup.console = ScriptedConsole(script);
        // Not silent, so the fall-through from the console reaches the visible box.
        setup.silent = false;
        QuestionRun run(setup);
        HWND box = run.WaitForBox();
        ASSERT_NE(box, nullptr) << "no question shown";
        // The console was tried once before the box appeared.
        EXPECT_EQ(script.asked, 1);
        // The box's main text has a space where the console question has a line break.
        EXPECT_EQ(Text(box, IDC_BOX_MAIN_TEXT),
                  "Priority updates successfully installed. System reboot required. Restart now?");
        EXPECT_EQ(Text(box, IDC_BOX_DETAIL_TEXT),
                  "If you reject system reboot, you may endanger your system safety.");
        EXPECT_EQ(Text(box, IDC_BOX_FIRST_BUTTON), "Reboot");
        EXPECT_EQ(Text(box, IDC_BOX_CLOSE_BUTTON), "Close");
        // The forced redraw and the short pause give the box time to paint before it is captured.
        if (!screenshotTaken) {
            ::RedrawWindow(box, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            ::Sleep(300);
            const auto shot = tvtest::CaptureWindow(box);
            ASSERT_TRUE(shot.ok()) << shot.failure().Describe();
            // A real rendering has more than kFewColours distinct colours; a blank capture does
            // not.
            EXPECT_GT(tvtest::DistinctColours(shot.value()), kFewColours);
            const tavro::WinStatus saved =
                tvtest::SavePng(shot.value(), tvtest::ScreenshotFolder() + "/reboot_question.png");
            EXPECT_TRUE(saved.ok()) << saved.failure().Describe();
            screenshotTaken = true;
        }
        // A real mouse click on the button, not a posted message.
        const tavro::WinStatus clicked = tvtest::ClickWindow(::GetDlgItem(box, c.click));
        ASSERT_TRUE(clicked.ok()) << clicked.failure().Describe();
        // The thread ends only once AskRebootNow has returned with the clicked answer.
        ASSERT_TRUE(run.Done(kWaitMs)) << "the box stayed after the click";
        EXPECT_EQ(run.answer(), c.restart);
    }
}

// Silent run and an unreachable console: AskRebootNow returns no on its own without any window.
TEST_F(RebootPromptTest, SilentRunShowsNoBoxAndAnswersNo)
{
    ConsoleScript script;
    script.available = false;
    setup.console = ScriptedConsole(script);
    QuestionRun run(setup);
    // The thread finishes without any click, so nothing waited for an answer.
    EXPECT_TRUE(run.Done(kWaitMs));
    EXPECT_FALSE(run.answer());
    // Looks for kAbsenceMs after the thread ended, so a box shown late would still be caught.
    EXPECT_EQ(run.WaitForBox(kAbsenceMs), nullptr);
}

// RebootSystem makes one restart call with the reboot bit and no force bit, and leaves the
// shutdown privilege enabled in the process token.
TEST_F(RebootPromptTest, RestartAsksForARebootWithoutForceAfterThePrivilege)
{
    const tavro::WinStatus status = tvreboot::RebootSystem(setup);
    EXPECT_TRUE(status.ok()) << status.failure().Describe();
    ASSERT_EQ(g_restarts.flags.size(), 1u);
    // Only the reboot bit is checked here; the next line checks that both force bits are clear.
    EXPECT_EQ(g_restarts.flags[0] & EWX_REBOOT, static_cast<UINT>(EWX_REBOOT));
    EXPECT_EQ(g_restarts.flags[0] & (EWX_FORCE | EWX_FORCEIFHUNG), 0u);

    // The privilege is enabled in the process token.
    HANDLE raw = nullptr;
    // TOKEN_QUERY is the access PrivilegeCheck needs on the token.
    ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw));
    tavro::UniqueHandle token(raw);
    LUID shutdown{};
    ASSERT_TRUE(::LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &shutdown));
    PRIVILEGE_SET wanted{};
    wanted.PrivilegeCount = 1;
    // With ALL_NECESSARY and a single entry, held is TRUE only when that privilege is enabled.
    wanted.Control = PRIVILEGE_SET_ALL_NECESSARY;
    wanted.Privilege[0].Luid = shutdown;
    wanted.Privilege[0].Attributes = SE_PRIVILEGE_ENABLED;
    BOOL held = FALSE;
    ASSERT_TRUE(::PrivilegeCheck(token.get(), &wanted, &held));
    EXPECT_TRUE(held);
}

// The failure carries the last error RecordRestart set, and the refused restart is made exactly
// once.
TEST_F(RebootPromptTest, RefusedRestartIsReportedWithItsCause)
{
    g_restarts.refuse = true;
    const tavro::WinStatus status = tvreboot::RebootSystem(setup);
    ASSERT_FALSE(status.ok());
    // ERROR_PRIVILEGE_NOT_HELD is the last error RecordRestart sets when refusing.
    EXPECT_EQ(status.failure().error, static_cast<uint32_t>(ERROR_PRIVILEGE_NOT_HELD));
    EXPECT_EQ(g_restarts.flags.size(), 1u);
}

// Sets the bool at found when a child window reads "System error".
BOOL CALLBACK FindSystemErrorText(HWND child, LPARAM found)
{
    char text[64] = {};
    ::GetWindowTextA(child, text, sizeof text);
    if (std::string(text) != kSystemError) return TRUE;
    *reinterpret_cast<bool*>(found) = true;
    return FALSE;
}

// A visible run shows "System error" in the system's box over the restored main window.
TEST_F(RebootPromptTest, RefusedRestartShowsSystemErrorInAVisibleRun)
{
    g_restarts.refuse = true;
    setup.silent = false;
    tavro::UniqueWindow window(::CreateWindowExA(0, "STATIC", "main", WS_OVERLAPPEDWINDOW, 0, 0,
                                                 200, 100, nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(window);
    ::ShowWindow(window.get(), SW_MINIMIZE);
    setup.mainWindow = window.get();
    // Holds a copy of setup and the status; the thread writes status, which is read only after the
    // thread has ended.
    struct Restart {
        RebootSetup setup;
        tavro::WinStatus status;
        static DWORD WINAPI Main(void* param)
        {
            auto* self = static_cast<Restart*>(param);
            if (!tvtest::JoinTestDesktop().ok()) return 1;
            self->status = tvreboot::RebootSystem(self->setup);
            return 0;
        }
    } restart{setup, {}};
    tavro::UniqueHandle owner(::CreateThread(nullptr, 0, &Restart::Main, &restart, 0, nullptr));
    ASSERT_TRUE(owner);
    HWND box = nullptr;
    ASSERT_TRUE(tvtest::WaitUntil(
        [&] {
            // Found among top-level windows by the dialog class and the program's title.
            box = ::FindWindowA("#32770", "Tavro Updater for Windows");
            return box != nullptr && ::IsWindowVisible(box);
        },
        kWaitMs));
    bool found = false;
    ::EnumChildWindows(box, &FindSystemErrorText, reinterpret_cast<LPARAM>(&found));
    EXPECT_TRUE(found) << "the box does not say " << kSystemError;
    EXPECT_FALSE(::IsIconic(window.get())) << "the main window stayed minimised";
    ::PostMessageA(box, WM_COMMAND, IDOK, 0);
    // The box's owner lives on this thread: its messages are handled while waiting.
    ASSERT_TRUE(tvtest::WaitUntil(
        [&] { return ::WaitForSingleObject(owner.get(), 0) == WAIT_OBJECT_0; }, kWaitMs));
    // A visible run still reports the refusal as a failure.
    EXPECT_FALSE(restart.status.ok());
}

// The prompt thread at the program's end asks and restarts on "yes", then ends.
TEST_F(RebootPromptTest, PromptThreadRestartsOnYesAndEndsEitherWay)
{
    // IDYES gives one restart call, IDNO none.
    struct Case {
        DWORD response;
        std::size_t restarts;
    } cases[] = {{IDYES, 1}, {IDNO, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.response);
        g_restarts = RestartRecord();
        ConsoleScript script;
        script.response = c.response;
        setup.console = ScriptedConsole(script);
        // Called on the test thread and returns after asking and, on yes, restarting.
        tvreboot::RunRebootPrompt(setup);
        // The console is asked once whatever the answer.
        EXPECT_EQ(script.asked, 1);
        EXPECT_EQ(g_restarts.flags.size(), c.restarts);
    }
}

}  // namespace
