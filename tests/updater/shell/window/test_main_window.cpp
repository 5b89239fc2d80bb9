// The main window under Wine on the test desktop, driven by real messages and clicks: its
// texts and start, the session's calls carried to the window thread, progress and rate,
// session states, the tray menu, stop and close during a session, the watchdog's trip, the
// program's message box; screenshots of each state under the build folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Application.h"
#include "MainWindow.h"
#include "ProgramMessageBox.h"
#include "RunOnWindowThread.h"
#include "TestDesktop.h"
#include "Waits.h"
#include "TvUpd32wDlg.h"
#include "UniqueHandle.h"
#include "WindowIds.h"
#include "WindowMessages.h"

namespace tvwindowtest {

// A manual-reset event the session waits on and the test opens.
class Gate {
public:
    // The event is manual-reset and starts closed: once Open is called, every later Wait returns
    // at once. A session loop can therefore call Open repeatedly without harm, and a test may wait
    // on the same gate more than once.
    Gate() : event_(::CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    void Open() { ::SetEvent(event_.get()); }
    // True only when the event was signalled within ms. A timeout or a failed wait both give
    // false, which the callers turn into a failed assertion.
    bool Wait(DWORD ms) { return ::WaitForSingleObject(event_.get(), ms) == WAIT_OBJECT_0; }

private:
    tavro::UniqueHandle event_;
};

// How long a test waits for something the window should do at once.
// Waits end when the awaited state is reached; only a hang reaches the bound.
constexpr DWORD kWaitMs = static_cast<DWORD>(tvtest::kHangBound.count());

// Runs one main window on a thread of its own, acting as the program's window thread, while the
// test thread inspects and drives it. Start must come before any use of hwnd or the controls. The
// destructor calls Stop, so the window and its thread are ended even after a failed assertion. The
// public fields are written by the window and session threads and read by the test.
class WindowTestRun {
public:
    using SessionBody = std::function<int(tvsession::SessionWindow&)>;

    // The setup's flags and runSession are filled here; body runs as the session.
    explicit WindowTestRun(SessionBody body, tvwindow::MainWindowSetup setup = {})
        : setup_(std::move(setup)), body_(std::move(body))
    {
        // The flags live in this object, so the test reads and writes the same cancel, close,
        // finish and log flags that the window and the session use.
        setup_.flags = &flags;
        // Wraps the body: the thread id and the start count are recorded before it runs, and
        // sessionEnded is set only after it returned. So sessionEnded being true means the body
        // has its result, not that the window has already taken it over.
        setup_.runSession = [this](tvsession::SessionWindow& window) {
            sessionThread = ::GetCurrentThreadId();
            ++sessionsStarted;
            const int result = body_(window);
            sessionEnded = true;
            return result;
        };
    }
    ~WindowTestRun() { Stop(); }

    // Starts the thread and waits for the window; the failure text, or empty.
    std::string Start()
    {
        // Created before the thread, so Main can signal it both on success and on each of its
        // failure paths.
        ready_.reset(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
        thread_.reset(::CreateThread(nullptr, 0, &WindowTestRun::Main, this, 0, nullptr));
        if (!thread_) return "CreateThread failed";
        ::WaitForSingleObject(ready_.get(), kWaitMs);
        // Main stores startFailure_ before signalling. If the wait instead timed out, hwnd is
        // still null and "no window" is reported.
        if (!startFailure_.empty()) return startFailure_;
        return hwnd == nullptr ? "no window" : "";
    }

    // Ends the window (closing it until it goes) and the thread.
    void Stop()
    {
        // There is nothing to end when Start was never called or CreateThread failed.
        if (!thread_) return;
        // Until the thread ends or kWaitMs passes, every 50 ms the cancel flag is set and a close
        // is posted again. A session that polls the flag can then finish, and a close the window
        // deferred for that session is repeated until it takes effect.
        const ULONGLONG end = ::GetTickCount64() + kWaitMs;
        while (::WaitForSingleObject(thread_.get(), 50) == WAIT_TIMEOUT &&
               ::GetTickCount64() < end) {
            flags.cancelRequested = 1;
            if (::IsWindow(hwnd)) ::PostMessageA(hwnd, WM_CLOSE, 0, 0);
        }
        // Releasing the handle also makes a second Stop, such as the destructor's after an
        // explicit call, return at once.
        thread_.reset();
    }

    // Whether the window thread has ended (the window destroyed and the loop left).
    bool Ended() const { return ::WaitForSingleObject(thread_.get(), 0) == WAIT_OBJECT_0; }
    // Each helper looks a control up by its dialog id on the main window. Once the window is gone,
    // the lookups give null and the helpers answer false or an empty text.
    HWND Item(int id) const { return ::GetDlgItem(hwnd, id); }
    bool Visible(int id) const { return ::IsWindowVisible(Item(id)) != FALSE; }
    bool Enabled(int id) const { return ::IsWindowEnabled(Item(id)) != FALSE; }
    std::string Text(int id) const
    {
        // Texts longer than 1023 characters are cut. The zeroed buffer yields an empty string when
        // the control is missing.
        char text[1024] = {};
        ::GetWindowTextA(Item(id), text, sizeof text);
        return text;
    }

    // Handed to the window through setup_.flags; the Stop and Close tests read cancelRequested and
    // closeAfterSession here, and sessions set sessionFinished.
    tvsession::SessionFlags flags;
    HWND hwnd = nullptr;
    // Set by Main when the thread begins; tests compare it with the thread ids seen by the session
    // and by the callbacks.
    DWORD uiThread = 0;
    std::atomic<DWORD> sessionThread{0};
    std::atomic<int> sessionsStarted{0};
    std::atomic<bool> sessionEnded{false};
    // -100 is no result any test expects (they expect 0, 5 or 300), so a check fails if the thread
    // never stored a value.
    std::atomic<int> loopResult{-100};
    std::atomic<int> sessionResult{-100};

private:
    // The window thread: joins the desktop, creates the window, signals ready, runs the message
    // loop until the window ends it, then waits for the session before taking its result.
    static DWORD WINAPI Main(void* param)
    {
        auto* self = static_cast<WindowTestRun*>(param);
        self->uiThread = ::GetCurrentThreadId();
        // The fixture joined the test thread in SetUp; this new thread creates and owns the
        // window, so it joins the desktop as well.
        const tavro::WinStatus joined = tvtest::JoinTestDesktop();
        if (!joined) {
            self->startFailure_ = joined.failure().Describe();
            ::SetEvent(self->ready_.get());
            return 1;
        }
        // Takes setup_ with the flags and the session wrapper already filled in by the
        // constructor.
        auto made = tvwindow::CreateMainWindow(self->setup_);
        if (!made) {
            self->startFailure_ = made.failure().Describe();
            ::SetEvent(self->ready_.get());
            return 1;
        }
        // The window is owned here and destroyed when Main returns, which is only after the
        // session has been waited for.
        std::unique_ptr<tvwindow::MainWindow> window = std::move(made.value());
        // hwnd is stored before ready_ is signalled, so Start sees it as soon as its wait returns.
        self->hwnd = window->hwnd();
        ::SetEvent(self->ready_.get());
        // Blocks until the loop ends; the value is checked as 0 after a close with no session.
        self->loopResult = tvdialogs::Application::Instance().Run();
        // The loop can end while the session thread still runs. Waiting here makes sessionResult
        // final before this thread ends, and Ended() reports exactly that end.
        window->WaitForSession();
        // When no session produced a result, sessionResult keeps -100.
        if (window->sessionResult()) self->sessionResult = *window->sessionResult();
        return 0;
    }

    tvwindow::MainWindowSetup setup_;
    SessionBody body_;
    tavro::UniqueHandle ready_;
    tavro::UniqueHandle thread_;
    std::string startFailure_;
};

}  // namespace tvwindowtest

namespace tvwindowtest {
namespace {

using tvsession::SessionState;
using tvsession::SessionWindow;

// A screenshot with fewer colours than this shows nothing drawn.
constexpr std::size_t kFewColours = 8;

// Saves the desktop as NAME.png and checks the picture shows something.
void SaveScreenshot(const std::string& name)
{
    // The picture is of the whole test desktop, not just the window, so menus and boxes outside it
    // are included.
    const auto shot = tvtest::CaptureDesktop();
    // An ASSERT in a void helper returns only from the helper; the calling test carries on after
    // the failure is recorded.
    ASSERT_TRUE(shot.ok()) << shot.failure().Describe();
    // At least 9 distinct colours are required; a blank or unpainted desktop shows fewer.
    EXPECT_GT(tvtest::DistinctColours(shot.value()), kFewColours) << name;
    // Each state gets its own file name under the build's screenshot folder, so later shots do not
    // overwrite earlier ones.
    const std::string path = tvtest::ScreenshotFolder() + "/" + name + ".png";
    const tavro::WinStatus saved = tvtest::SavePng(shot.value(), path);
    EXPECT_TRUE(saved.ok()) << saved.failure().Describe();
}

// Waits until the window's controls were painted after a change.
void Settle(HWND window)
{
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    ::Sleep(300);
}

class MainWindowTest : public testing::Test {
protected:
    // Joins the test thread to the desktop so that its own calls, such as finding windows,
    // pressing keys, moving the cursor and capturing screenshots, work on the desktop that holds
    // the window.
    void SetUp() override
    {
        const tavro::WinStatus joined = tvtest::JoinTestDesktop();
        ASSERT_TRUE(joined.ok()) << joined.failure().Describe();
    }
};

// The window thread's message that a session's window call arrived on, and the icon a
// status line shows.
HICON StatusIcon(const WindowTestRun& run, int id)
{
    // STM_GETICON returns the static control's icon handle; comparing these handles is how the
    // status-line test tells the icons apart.
    return reinterpret_cast<HICON>(::SendMessageA(run.Item(id), STM_GETICON, 0, 0));
}

TEST_F(MainWindowTest, IdleWindowShowsItsTextsAndTheStartButtonRunsTheSession)
{
    // Keeps the session running while the running layout is checked; it is opened at the end so
    // the session can return.
    Gate release;
    WindowTestRun run([&](SessionWindow&) {
        release.Wait(kWaitMs);
        return 7;
    });
    ASSERT_EQ(run.Start(), "");
    // Start returns once the window exists, but showing it can come later, so the test waits for
    // visibility.
    ASSERT_TRUE(tvtest::WaitUntil([&] { return ::IsWindowVisible(run.hwnd) != FALSE; }, kWaitMs));

    char caption[256] = {};
    ::GetWindowTextA(run.hwnd, caption, sizeof caption);
    EXPECT_STREQ(caption, "Tavro Updater for Windows");
    EXPECT_EQ(run.Text(IDC_START), "Update now");
    EXPECT_EQ(run.Text(IDC_SETTINGS), "Settings...");
    EXPECT_EQ(run.Text(IDC_LOG_DETAILS), "Log details");
    EXPECT_NE(run.Text(IDC_DESCRIPTION).find("helps you download"), std::string::npos);
    // In the idle layout, the introduction and the start controls are shown, while the status
    // lines, progress, stop button and rate stay hidden until a session begins.
    for (int id : {IDC_TITLE_LINE, IDC_PRODUCT_ICON, IDC_DESCRIPTION, IDC_LOG_DETAILS, IDC_START})
        EXPECT_TRUE(run.Visible(id)) << id;
    for (int id : {IDC_STATUS1_TEXT, IDC_STATUS2_TEXT, IDC_PROGRESS, IDC_STOP, IDC_RATE_LABEL,
                   IDC_RATE_VALUE})
        EXPECT_FALSE(run.Visible(id)) << id;
    // Without a settings callback the settings button is greyed.
    EXPECT_FALSE(run.Enabled(IDC_SETTINGS));
    Settle(run.hwnd);
    SaveScreenshot("main_window_idle");

    // A real click, so the path through the button's notification to the window is exercised.
    tvtest::PressButton(run.Item(IDC_START));
    ASSERT_TRUE(tvtest::WaitUntil([&] { return run.sessionsStarted == 1; }, kWaitMs));
    // The session runs on a thread other than the window thread; the window only starts it.
    EXPECT_NE(run.sessionThread.load(), run.uiThread);
    EXPECT_FALSE(run.Enabled(IDC_START));
    // The button already reads Close, but stays disabled until the session reaches an end state.
    EXPECT_EQ(run.Text(IDC_START), "Close");
    for (int id : {IDC_TITLE_LINE, IDC_PRODUCT_ICON, IDC_DESCRIPTION})
        EXPECT_FALSE(run.Visible(id)) << id;
    EXPECT_TRUE(run.Visible(IDC_STATUS1_TEXT));

    // The start command while the session runs does nothing: the button is disabled.
    ::PostMessageA(run.hwnd, WM_COMMAND, MAKEWPARAM(IDC_START, BN_CLICKED), 0);
    ::Sleep(200);
    // A start command posted while the button is disabled is ignored; the count stays 1 after 200
    // ms.
    EXPECT_EQ(run.sessionsStarted, 1);
    release.Open();
    ASSERT_TRUE(tvtest::WaitUntil([&] { return run.sessionEnded.load(); }, kWaitMs));
}

TEST_F(MainWindowTest, SessionShowsProgressRateStatesAndTheTrayMenu)
{
    // The gates step the session through its phases: running shown past half progress, then
    // completed, completion shown, then failed. Each phase waits for the test's checks on the one
    // before.
    Gate runningShown, toCompleted, completedShown, toFailed;
    std::atomic<bool> transferring{true};
    WindowTestRun run([&](SessionWindow& w) {
        w.ShowSessionState(SessionState::kRunning);
        w.SetStatusLine(tvsession::kUpperStatusLine, tvsession::kStatusInProgress,
                        "Downloading updates");
        w.SetStatusLine(tvsession::kLowerStatusLine, tvsession::kStatusActivity, "tvrtoday.vdb");
        uint64_t done = 0;
        // 40 MiB is 41943040 bytes at 64 KiB a step, so 640 steps make one cycle. runningShown
        // opens at the 321st step, when done is 21037056, the first value above half of total
        // (20971520).
        const uint64_t total = 40 * 1024 * 1024;
        while (transferring) {
            done = (done + 64 * 1024) % total;
            // done wraps to 0 at the end of every cycle; 1 is passed in its place, so the shown
            // progress never drops back to zero.
            w.ShowTransferProgress(done == 0 ? 1 : done, total);
            if (done > total / 2) runningShown.Open();
            ::Sleep(5);
        }
        // Leaves the bar at exactly half once the loop has stopped.
        w.ShowTransferProgress(total / 2, total);
        toCompleted.Wait(kWaitMs);
        w.SetStatusLine(tvsession::kUpperStatusLine, tvsession::kStatusNeutral,
                        "Updating completed successfuly");
        w.SetStatusLine(tvsession::kLowerStatusLine, tvsession::kStatusNeutral, "Files updated: 3");
        w.ShowSessionState(SessionState::kCompleted);
        completedShown.Open();
        toFailed.Wait(kWaitMs);
        w.SetStatusLine(tvsession::kUpperStatusLine, tvsession::kStatusError, "Updating failed");
        w.SetStatusLine(tvsession::kLowerStatusLine, tvsession::kStatusError,
                        "Connection interrupted");
        w.ShowSessionState(SessionState::kFailed);
        return 0;
    });
    ASSERT_EQ(run.Start(), "");
    tvtest::PressButton(run.Item(IDC_START));
    ASSERT_TRUE(runningShown.Wait(kWaitMs));
    ASSERT_TRUE(tvtest::WaitUntil([&] { return run.Visible(IDC_RATE_VALUE); }, kWaitMs));
    EXPECT_TRUE(run.Visible(IDC_RATE_LABEL));
    EXPECT_TRUE(run.Visible(IDC_PROGRESS));
    EXPECT_TRUE(run.Visible(IDC_STOP));
    EXPECT_FALSE(run.Visible(IDC_LOG_DETAILS));
    EXPECT_EQ(run.Text(IDC_STATUS1_TEXT), "Downloading updates");
    EXPECT_EQ(run.Text(IDC_STATUS2_TEXT), "tvrtoday.vdb");
    // A changing transfer must give a rate shown in KB/s that is not zero.
    const std::string rate = run.Text(IDC_RATE_VALUE);
    EXPECT_EQ(rate.substr(rate.size() - 5), " KB/s") << rate;
    EXPECT_NE(rate, "0 KB/s");
    // A positive position shows the byte counts reached the progress bar, whatever scale is used.
    EXPECT_GT(::SendMessageA(run.Item(IDC_PROGRESS), PBM_GETPOS, 0, 0), 0);
    Settle(run.hwnd);
    SaveScreenshot("main_window_running");

    // The tray menu through the tray icon's notification: "Settings..." greyed while running.
    // The pointer rests on the notification area, where the shell's click would leave it.
    ::SetCursorPos(tvtest::kTestDesktopWidth - 8, tvtest::kTestDesktopHeight - 8);
    ::PostMessageA(run.hwnd, tvwindow::kTrayCallbackMessage, tvwindow::kTrayIconId, WM_RBUTTONUP);
    // The popup menu appears as a window of the system menu class, found by that class;
    // MN_GETHMENU then gives its HMENU for the state checks.
    HWND menuWindow = nullptr;
    ASSERT_TRUE(tvtest::WaitUntil(
        [&] { return (menuWindow = ::FindWindowA("#32768", nullptr)) != nullptr; }, kWaitMs));
    HMENU menu = reinterpret_cast<HMENU>(::SendMessageA(menuWindow, MN_GETHMENU, 0, 0));
    ASSERT_NE(menu, nullptr);
    // While running, Settings is greyed and Exit stays available.
    EXPECT_TRUE((::GetMenuState(menu, IDM_TRAY_SETTINGS, MF_BYCOMMAND) & MF_GRAYED) != 0);
    EXPECT_FALSE((::GetMenuState(menu, IDM_TRAY_EXIT, MF_BYCOMMAND) & MF_GRAYED) != 0);
    ::Sleep(200);
    SaveScreenshot("tray_menu_running");
    // Escape dismisses the menu without choosing a command, so the window must still exist
    // afterwards.
    ASSERT_TRUE(tvtest::PressKey(VK_ESCAPE).ok());
    ASSERT_TRUE(
        tvtest::WaitUntil([&] { return ::FindWindowA("#32768", nullptr) == nullptr; }, kWaitMs));
    EXPECT_TRUE(::IsWindow(run.hwnd));

    // Ending the loop first means no further progress call can arrive after the completed state is
    // shown.
    transferring = false;
    toCompleted.Open();
    ASSERT_TRUE(completedShown.Wait(kWaitMs));
    // The button is re-enabled once the completed state is shown, still labelled Close.
    ASSERT_TRUE(tvtest::WaitUntil([&] { return run.Enabled(IDC_START); }, kWaitMs));
    for (int id : {IDC_PROGRESS, IDC_STOP, IDC_RATE_VALUE, IDC_RATE_LABEL, IDC_LOG_DETAILS})
        EXPECT_FALSE(run.Visible(id)) << id;
    EXPECT_EQ(run.Text(IDC_START), "Close");
    // The rate display stays stopped after the session state changed.
    ::Sleep(500);
    // After 500 ms the rate is still hidden, so nothing periodic brings it back after the state
    // change.
    EXPECT_FALSE(run.Visible(IDC_RATE_VALUE));
    Settle(run.hwnd);
    SaveScreenshot("main_window_completed");

    // The session then shows the failed state and returns, which sets sessionEnded.
    toFailed.Open();
    ASSERT_TRUE(tvtest::WaitUntil([&] { return run.sessionEnded.load(); }, kWaitMs));
    Settle(run.hwnd);
    SaveScreenshot("main_window_failed");
    EXPECT_TRUE(run.Enabled(IDC_START));
}

TEST_F(MainWindowTest, StatusLineKeepsItsTextForAnEmptyTextAndChangesTheIcon)
{
    // One status-line call and the text the line must show after it.
    struct Step {
        int line;
        int kind;
        const char* text;
        const char* shown;  // the line's text afterwards
    };
    // Rows two and five pass an empty text with a new kind: the text must stay as it was while the
    // icon changes.
    const Step steps[] = {
        {tvsession::kUpperStatusLine, tvsession::kStatusActivity, "Connecting", "Connecting"},
        {tvsession::kUpperStatusLine, tvsession::kStatusError, "", "Connecting"},
        {tvsession::kUpperStatusLine, tvsession::kStatusNeutral, "Done", "Done"},
        {tvsession::kLowerStatusLine, tvsession::kStatusInProgress, "file.vdb", "file.vdb"},
        {tvsession::kLowerStatusLine, tvsession::kStatusActivity, "", "file.vdb"},
    };
    // A handshake between the threads: the test raises allowed, the session applies one step and
    // raises next, so each step is checked before the next is applied.
    std::atomic<int> allowed{0};
    std::atomic<int> next{0};
    WindowTestRun run([&](SessionWindow& w) {
        for (const Step& s : steps) {
            // The result of the wait is ignored; if the test hangs, the session goes on after
            // kWaitMs and the test's own wait reports the failure.
            tvtest::WaitUntil([&] { return allowed.load() > next.load(); }, kWaitMs);
            w.SetStatusLine(s.line, s.kind, s.text);
            next++;
        }
        return 0;
    });
    ASSERT_EQ(run.Start(), "");
    tvtest::PressButton(run.Item(IDC_START));
    // The icons before any step, so the first step on each line must differ from the line's
    // starting icon.
    HICON previous[2] = {StatusIcon(run, IDC_STATUS1_ICON), StatusIcon(run, IDC_STATUS2_ICON)};
    for (int i = 0; i < static_cast<int>(std::size(steps)); ++i) {
        allowed++;
        ASSERT_TRUE(tvtest::WaitUntil([&] { return next.load() > i; }, kWaitMs));
        const Step& s = steps[i];
        // Line value 1 maps to the upper controls and any other value to the lower ones; previous
        // is indexed by line minus one, so the line values are taken to be 1 and 2.
        const int textId = s.line == 1 ? IDC_STATUS1_TEXT : IDC_STATUS2_TEXT;
        const int iconId = s.line == 1 ? IDC_STATUS1_ICON : IDC_STATUS2_ICON;
        EXPECT_EQ(run.Text(textId), s.shown) << i;
        const HICON icon = StatusIcon(run, iconId);
        EXPECT_NE(icon, nullptr) << i;
        // Every step, including the ones with empty text, must change its line's icon.
        EXPECT_NE(icon, previous[s.line - 1]) << "the icon of step " << i << " changed";
        previous[s.line - 1] = icon;
    }
}

TEST_F(MainWindowTest, StopButtonCancelsTheSessionAndStopsTheRate)
{
    Gate progressShown;
    WindowTestRun run([&](SessionWindow& w) {
        w.ShowSessionState(SessionState::kRunning);
        uint64_t done = 0;
        // The loop runs until the Stop button sets the cancel flag; nothing else in this test sets
        // it.
        while (!run.flags.cancelRequested) {
            w.Redraw();
            done += 4096;
            // 4096 bytes every 20 ms never reaches the 1073741824-byte total during the test, so
            // the transfer keeps running until it is cancelled.
            w.ShowTransferProgress(done, 1 << 30);
            progressShown.Open();
            ::Sleep(20);
        }
        w.SetStatusLine(tvsession::kUpperStatusLine, tvsession::kStatusNeutral,
                        "Connection interrupted");
        w.ShowSessionState(SessionState::kFailed);
        return 300;
    });
    ASSERT_EQ(run.Start(), "");
    tvtest::PressButton(run.Item(IDC_START));
    ASSERT_TRUE(progressShown.Wait(kWaitMs));
    ASSERT_TRUE(tvtest::WaitUntil([&] { return run.Visible(IDC_STOP); }, kWaitMs));
    // Stop is clicked only after it is visible, since the button appears only in the running
    // state.
    tvtest::PressButton(run.Item(IDC_STOP));
    ASSERT_TRUE(tvtest::WaitUntil([&] { return run.sessionEnded.load(); }, kWaitMs))
        << "cancel " << run.flags.cancelRequested << " stop visible " << run.Visible(IDC_STOP);
    // Stop requests a cancel but not a close, so the window stays open after the session.
    EXPECT_EQ(run.flags.cancelRequested, 1);
    EXPECT_EQ(run.flags.closeAfterSession, 0);
    // The rate display is stopped along with the session.
    EXPECT_FALSE(run.Visible(IDC_RATE_VALUE));
    EXPECT_EQ(run.Text(IDC_STATUS1_TEXT), "Connection interrupted");
    EXPECT_TRUE(::IsWindow(run.hwnd)) << "stop leaves the window open";
}

// Closing while a session runs: the window stays until the session ends it. Both ways of
// closing behave alike.
TEST_F(MainWindowTest, CloseDuringASessionWaitsForTheSessionToEndIt)
{
    // One way of asking the window to close during a session.
    struct Way {
        const char* name;
        std::function<void(HWND)> close;
    };
    // The system menu close and the tray menu's Exit command, each sent as the messages the system
    // would post for them.
    const Way ways[] = {
        {"title bar close", [](HWND w) { ::PostMessageA(w, WM_SYSCOMMAND, SC_CLOSE, 0); }},
        {"tray Exit", [](HWND w) { ::PostMessageA(w, WM_COMMAND, IDM_TRAY_EXIT, 0); }},
    };
    // A fresh window and session for each way; SCOPED_TRACE names the way in any failure.
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        Gate running;
        // The session waits for the cancel that the close sets, stays 300 ms longer, and then ends
        // the window only when the close asked for that through closeAfterSession.
        WindowTestRun run([&](SessionWindow& w) {
            w.ShowSessionState(SessionState::kRunning);
            running.Open();
            while (!run.flags.cancelRequested) ::Sleep(10);
            ::Sleep(300);  // longer than the close command waits
            w.ShowSessionState(SessionState::kFailed);
            if (run.flags.closeAfterSession) {
                // The finished flag is set before EndAfterSession, the order the window is
                // expected to check.
                run.flags.sessionFinished = 1;
                w.EndAfterSession();
            }
            return 300;
        });
        ASSERT_EQ(run.Start(), "");
        tvtest::PressButton(run.Item(IDC_START));
        ASSERT_TRUE(running.Wait(kWaitMs));
        way.close(run.hwnd);
        // The close is recorded as a request to close after the session, not carried out at once.
        ASSERT_TRUE(tvtest::WaitUntil([&] { return run.flags.closeAfterSession == 1; }, kWaitMs));
        EXPECT_TRUE(::IsWindow(run.hwnd)) << "the window waits for the session";
        // The thread ends only after the session calls EndAfterSession, about 300 ms after the
        // cancel.
        ASSERT_TRUE(tvtest::WaitUntil([&] { return run.Ended(); }, kWaitMs));
        // Taken by Main after WaitForSession, so it is the body's 300.
        EXPECT_EQ(run.sessionResult, 300);
        // The program-wide handle is cleared once the window is destroyed.
        EXPECT_EQ(tvwindow::MainWindowHandle(), nullptr);
    }
}

TEST_F(MainWindowTest, EscapeAndEnterDoNothingAndCloseWithoutSessionEndsTheLoop)
{
    WindowTestRun run([](SessionWindow&) { return 0; });
    ASSERT_EQ(run.Start(), "");
    ::SetForegroundWindow(run.hwnd);
    // PressKey sends input to the foreground window, so the window must be in front first.
    ASSERT_TRUE(tvtest::WaitUntil([&] { return ::GetForegroundWindow() == run.hwnd; }, kWaitMs));
    // Keys reach the window: the space bar on the focused "Log details" box ticks it.
    ::PostMessageA(run.hwnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(run.Item(IDC_LOG_DETAILS)),
                   TRUE);
    // WM_NEXTDLGCTL with lParam TRUE takes wParam as the control to focus. The focus is read
    // through the window thread's GUI info, because the test thread cannot see another thread's
    // focus directly.
    ASSERT_TRUE(tvtest::WaitUntil(
        [&] {
            GUITHREADINFO info{};
            info.cbSize = sizeof info;
            return ::GetGUIThreadInfo(run.uiThread, &info) &&
                   info.hwndFocus == run.Item(IDC_LOG_DETAILS);
        },
        kWaitMs));
    ::Sleep(100);
    // The space bar ticks the focused box, which shows that keys reach the window and set
    // detailedLog.
    ASSERT_TRUE(tvtest::PressKey(VK_SPACE).ok());
    ASSERT_TRUE(tvtest::WaitUntil([&] { return run.flags.detailedLog; }, kWaitMs));
    // In a plain dialog, Escape and Enter would cancel or press the default button; here they must
    // neither close the window nor start a session.
    ASSERT_TRUE(tvtest::PressKey(VK_ESCAPE).ok());
    ASSERT_TRUE(tvtest::PressKey(VK_RETURN).ok());
    ASSERT_TRUE(tvtest::PressKey(VK_SPACE).ok());
    // The last key came after the others: once it unticked the box, they were handled.
    ASSERT_TRUE(tvtest::WaitUntil([&] { return !run.flags.detailedLog; }, kWaitMs));
    // The window still exists, no session has started, and the program's handle still points at
    // it.
    EXPECT_TRUE(::IsWindow(run.hwnd));
    EXPECT_EQ(run.sessionsStarted, 0);
    EXPECT_EQ(tvwindow::MainWindowHandle(), run.hwnd);
    ::PostMessageA(run.hwnd, WM_CLOSE, 0, 0);
    // With no session running, a close ends the message loop with 0 and sets the cancel flag
    // itself; Stop has not run at this point.
    ASSERT_TRUE(tvtest::WaitUntil([&] { return run.Ended(); }, kWaitMs));
    EXPECT_EQ(run.loopResult, 0);
    EXPECT_EQ(run.flags.cancelRequested, 1);
}

TEST_F(MainWindowTest, FinishedSessionMakesTheCloseButtonEndTheProgram)
{
    WindowTestRun run([&](SessionWindow& w) {
        w.ShowSessionState(SessionState::kCompleted);
        // The session marks itself finished but does not call EndAfterSession, so the window stays
        // until Close is clicked.
        run.flags.sessionFinished = 1;
        return 0;
    });
    ASSERT_EQ(run.Start(), "");
    tvtest::PressButton(run.Item(IDC_START));
    // The second click must come only after the session has returned and the button is enabled
    // again.
    ASSERT_TRUE(
        tvtest::WaitUntil([&] { return run.sessionEnded && run.Enabled(IDC_START); }, kWaitMs));
    // Once the session has finished, the Close button ends the window thread and does not start a
    // second session.
    tvtest::PressButton(run.Item(IDC_START));
    ASSERT_TRUE(tvtest::WaitUntil([&] { return run.Ended(); }, kWaitMs));
    EXPECT_EQ(run.sessionResult, 0);
    EXPECT_EQ(run.sessionsStarted, 1);
}

TEST_F(MainWindowTest, StartAtOnceRunsWithoutAClickAndHiddenShowsNoWindow)
{
    tvwindow::MainWindowSetup setup;
    // Together these make the session start without a click and keep the window from ever being
    // shown.
    setup.startAtOnce = true;
    setup.hidden = true;
    WindowTestRun run(
        [&](SessionWindow& w) {
            w.ShowSessionState(SessionState::kCompleted);
            run.flags.sessionFinished = 1;
            // Ends the window from the session itself, since a hidden window gets no click.
            w.EndAfterSession();
            return 5;
        },
        setup);
    ASSERT_EQ(run.Start(), "");
    // Checked right after Start, while the session may already be running.
    EXPECT_FALSE(::IsWindowVisible(run.hwnd));
    ASSERT_TRUE(tvtest::WaitUntil([&] { return run.Ended(); }, kWaitMs));
    EXPECT_EQ(run.sessionResult, 5);
    EXPECT_EQ(run.sessionsStarted, 1);
}

TEST_F(MainWindowTest, ControlsOfTheWindowReachTheProgram)
{
    std::atomic<int> settingsOpened{0};
    std::atomic<bool> ownerEnabledMeanwhile{true};
    std::atomic<HWND> settingsOwner{nullptr};
    tvwindow::MainWindowSetup setup;
    // Records the owner and whether that owner was enabled while the callback ran; the callback
    // returns at once, so the sheet counts as closed right after it.
    setup.openSettings = [&](HWND owner) {
        settingsOwner = owner;
        ownerEnabledMeanwhile = ::IsWindowEnabled(owner) != FALSE;
        ++settingsOpened;
    };
    WindowTestRun run([](SessionWindow&) { return 0; }, setup);
    ASSERT_EQ(run.Start(), "");
    // With a settings callback the button is enabled, unlike in the idle test.
    EXPECT_TRUE(run.Enabled(IDC_SETTINGS));
    tvtest::PressButton(run.Item(IDC_SETTINGS));
    ASSERT_TRUE(tvtest::WaitUntil([&] { return settingsOpened == 1; }, kWaitMs));
    EXPECT_EQ(settingsOwner.load(), run.hwnd);
    // The window is disabled while the settings sheet is open, and enabled again after it.
    EXPECT_FALSE(ownerEnabledMeanwhile.load());
    // The owner is enabled again after the callback returns.
    ASSERT_TRUE(tvtest::WaitUntil([&] { return ::IsWindowEnabled(run.hwnd) != FALSE; }, kWaitMs));
    EXPECT_FALSE(run.flags.detailedLog);
    // A click toggles the checkbox, and the window passes the tick into flags.detailedLog.
    tvtest::PressButton(run.Item(IDC_LOG_DETAILS));
    ASSERT_TRUE(tvtest::WaitUntil([&] { return run.flags.detailedLog; }, kWaitMs));
    // The show command (the instance watcher, a tray double click) restores the window.
    ::ShowWindow(run.hwnd, SW_MINIMIZE);
    ASSERT_TRUE(tvtest::WaitUntil([&] { return ::IsIconic(run.hwnd) != FALSE; }, kWaitMs));
    ::PostMessageA(run.hwnd, tvwindow::kTrayCallbackMessage, tvwindow::kTrayIconId,
                   WM_LBUTTONDBLCLK);
    // The tray double click restores a minimised window.
    ASSERT_TRUE(tvtest::WaitUntil([&] { return ::IsIconic(run.hwnd) == FALSE; }, kWaitMs));
}

TEST_F(MainWindowTest, WatchdogTripIsHandedOverAfterTheTimerTick)
{
    std::atomic<int> ticks{0};
    std::atomic<DWORD> tripThread{0};
    std::atomic<bool> tripped{false};
    tvwindow::MainWindowSetup setup;
    // Reports a trip on the third tick and on every later one.
    setup.watchdogTick = [&] { return ++ticks >= 3; };
    // Records which thread ran the handler; setting tripped releases the stalled session.
    setup.onWatchdogTrip = [&] {
        tripThread = ::GetCurrentThreadId();
        tripped = true;
    };
    WindowTestRun run(
        [&](SessionWindow& w) {
            // The session starts the timer; the ticks and the trip are then driven by the window
            // thread.
            w.StartWatchdogTimer(30);
            // A stalled session: it waits for the cancel that the trip handler's program sets.
            while (!tripped) ::Sleep(10);
            // Stopped by the session before it returns; the test then checks that no ticks follow.
            w.StopWatchdogTimer();
            return 300;
        },
        setup);
    ASSERT_EQ(run.Start(), "");
    tvtest::PressButton(run.Item(IDC_START));
    ASSERT_TRUE(tvtest::WaitUntil([&] { return run.sessionEnded.load(); }, kWaitMs));
    // The trip is handed over on the window thread, not on the session thread.
    EXPECT_EQ(tripThread.load(), run.uiThread);
    // Read after the session ended and so after StopWatchdogTimer; the count must stay unchanged
    // for the next 200 ms.
    const int ticksAtStop = ticks;
    EXPECT_GE(ticksAtStop, 3);
    ::Sleep(200);
    EXPECT_EQ(ticks.load(), ticksAtStop) << "the timer stopped";
}

TEST_F(MainWindowTest, WorkCarriedToTheWindowThreadBringsItsExceptionBack)
{
    WindowTestRun run([](SessionWindow&) { return 0; });
    ASSERT_EQ(run.Start(), "");
    DWORD ranOn = 0;
    // Runs the work on the window thread and returns after it; ranOn is read right after the call.
    const tavro::WinStatus ran =
        tvdialogs::RunOnWindowThread(run.hwnd, [&] { ranOn = ::GetCurrentThreadId(); });
    EXPECT_TRUE(ran.ok());
    EXPECT_EQ(ranOn, run.uiThread);
    // An exception thrown by the work is rethrown to the caller, and the window lives on.
    EXPECT_THROW(tvdialogs::RunOnWindowThread(
                     run.hwnd, [] { throw std::runtime_error("failed on the window thread"); }),
                 std::runtime_error);
    EXPECT_TRUE(::IsWindow(run.hwnd));
    ::PostMessageA(run.hwnd, WM_CLOSE, 0, 0);
    ASSERT_TRUE(tvtest::WaitUntil([&] { return run.Ended(); }, kWaitMs));
    // After the window is destroyed, the call fails with ERROR_INVALID_WINDOW_HANDLE and runs
    // nothing.
    const tavro::WinStatus gone = tvdialogs::RunOnWindowThread(run.hwnd, [] {});
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.failure().error, static_cast<uint32_t>(ERROR_INVALID_WINDOW_HANDLE));
}

// The window to pass over and the first match found, shared with the enumeration callback through
// its LPARAM.
struct WindowSearch {
    HWND skip;
    HWND found;
};

// Returns TRUE to keep enumerating past the skipped or hidden windows, and FALSE to stop at the
// first visible other window.
BOOL CALLBACK FindOtherVisible(HWND candidate, LPARAM param)
{
    auto* search = reinterpret_cast<WindowSearch*>(param);
    if (candidate == search->skip || !::IsWindowVisible(candidate)) return TRUE;
    search->found = candidate;
    return FALSE;
}

// A visible top-level window of thread other than window (the box a session asked for).
HWND OtherWindowOfThread(DWORD thread, HWND window)
{
    // found stays null when the thread has no other visible top-level window.
    WindowSearch search{window, nullptr};
    ::EnumThreadWindows(thread, &FindOtherVisible, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Whether the shell holds the window's tray icon (a modification succeeds only then).
bool TrayIconPresent(HWND window)
{
    // A NIM_MODIFY for an icon the shell does not hold fails. When the icon is present, this probe
    // also sets its tip to "probe".
    NOTIFYICONDATAA data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = tvwindow::kTrayIconId;
    data.uFlags = NIF_TIP;
    std::strcpy(data.szTip, "probe");
    return ::Shell_NotifyIconA(NIM_MODIFY, &data) != FALSE;
}

TEST_F(MainWindowTest, TrayIconOnlyWhenShownAndNotSilent)
{
    struct Case {
        bool showTrayIcon;
        bool hidden;
        bool present;
    };
    // Each case: the tray option, hidden, and whether the icon must exist. Shown with the option
    // gives an icon; without the option, or when hidden, there is none.
    const Case cases[] = {{true, false, true}, {false, false, false}, {true, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.showTrayIcon << c.hidden);
        tvwindow::MainWindowSetup setup;
        setup.showTrayIcon = c.showTrayIcon;
        setup.hidden = c.hidden;
        Gate done;
        WindowTestRun run(
            [&](SessionWindow& w) {
                // The states run without a tray icon as well.
                w.ShowSessionState(SessionState::kRunning);
                w.ShowSessionState(SessionState::kFailed);
                done.Open();
                return 0;
            },
            setup);
        ASSERT_EQ(run.Start(), "");
        // Checked right after Start, before the session is started.
        EXPECT_EQ(TrayIconPresent(run.hwnd), c.present);
        ::PostMessageA(run.hwnd, WM_COMMAND, MAKEWPARAM(IDC_START, BN_CLICKED), 0);
        // The running and failed states must also work when no tray icon exists.
        ASSERT_TRUE(done.Wait(kWaitMs));
        ASSERT_TRUE(tvtest::WaitUntil([&] { return run.sessionEnded.load(); }, kWaitMs));
        ::PostMessageA(run.hwnd, WM_CLOSE, 0, 0);
        ASSERT_TRUE(tvtest::WaitUntil([&] { return run.Ended(); }, kWaitMs));
        // After the window is destroyed, the icon must be gone in every case.
        EXPECT_FALSE(TrayIconPresent(run.hwnd)) << "removed with the window";
    }
}

TEST_F(MainWindowTest, SessionBoxIsModalOverTheWindowAndSilentRunsShowNone)
{
    for (bool silent : {false, true}) {
        SCOPED_TRACE(silent);
        tvwindow::MainWindowSetup setup;
        setup.silentBoxes = silent;
        // Starts at a value ShowMessageBox must overwrite: kNotShown in the silent case, and the
        // clicked button otherwise.
        std::atomic<tvsession::BoxChoice> choice{tvsession::BoxChoice::kClosingButton};
        WindowTestRun run(
            [&](SessionWindow& w) {
                // Blocks the session thread until the box is closed, or returns at once when boxes
                // are silent.
                choice = w.ShowMessageBox(tvsession::MessageBoxRequest{
                    "Updating failed", "See the log for details",
                    tvsession::kBoxIconError | tvsession::kBoxCloseLabel, "Show log", ""});
                return 0;
            },
            setup);
        ASSERT_EQ(run.Start(), "");
        tvtest::PressButton(run.Item(IDC_START));
        if (silent) {
            ASSERT_TRUE(tvtest::WaitUntil([&] { return run.sessionEnded.load(); }, kWaitMs));
            // A silent run shows no box and reports kNotShown.
            EXPECT_EQ(choice.load(), tvsession::BoxChoice::kNotShown);
            continue;
        }
        HWND box = nullptr;
        ASSERT_TRUE(tvtest::WaitUntil(
            [&] {
                // The box is found among the window thread's windows, so it is created on that
                // thread, not the session's.
                box = OtherWindowOfThread(run.uiThread, run.hwnd);
                return box != nullptr && ::IsWindowVisible(box);
            },
            kWaitMs));
        // The box is owned by the main window, and the main window is disabled while it is open.
        EXPECT_EQ(::GetWindow(box, GW_OWNER), run.hwnd);
        EXPECT_FALSE(::IsWindowEnabled(run.hwnd)) << "the window waits for the box";
        EXPECT_FALSE(run.sessionEnded.load()) << "the session waits for the box";
        Settle(box);
        SaveScreenshot("main_window_with_box");
        // The first extra button is the one labelled "Show log" in the request, and it reports
        // kFirstExtraButton.
        tvtest::PressButton(::GetDlgItem(box, IDC_BOX_FIRST_BUTTON));
        ASSERT_TRUE(tvtest::WaitUntil([&] { return run.sessionEnded.load(); }, kWaitMs));
        EXPECT_EQ(choice.load(), tvsession::BoxChoice::kFirstExtraButton);
        // Closing the box enables the main window again.
        EXPECT_TRUE(::IsWindowEnabled(run.hwnd));
    }
}

// The help request as the system delivers it for F1: sent (it carries a pointer), from a
// thread of its own since the handler's box is modal.
TEST_F(MainWindowTest, HelpRequestWithoutAHelpFileSaysSo)
{
    WindowTestRun run([](SessionWindow&) { return 0; });
    ASSERT_EQ(run.Start(), "");
    HELPINFO request{};
    request.cbSize = sizeof request;
    request.iContextType = HELPINFO_WINDOW;
    request.hItemHandle = run.Item(IDC_START);
    request.iCtrlId = IDC_START;
    // SendMessage blocks until the handler returns, which happens only after its modal box has
    // been closed, so the test thread stays free to find and click the box.
    std::thread helpCaller(
        [&] { ::SendMessageA(run.hwnd, WM_HELP, 0, reinterpret_cast<LPARAM>(&request)); });
    // On a failed check the box may still be open: it is closed before the caller is joined.
    struct Joiner {
        // Declared after helpCaller, so it is destroyed first; destroying a joinable std::thread
        // ends the program, so the join must run on every path, including failed asserts.
        std::thread& caller;
        WindowTestRun& run;
        ~Joiner()
        {
            // Closing any box still open lets the handler return, so the join cannot hang.
            if (HWND box = OtherWindowOfThread(run.uiThread, run.hwnd))
                ::PostMessageA(box, WM_CLOSE, 0, 0);
            caller.join();
        }
    } joiner{helpCaller, run};
    HWND box = nullptr;
    ASSERT_TRUE(tvtest::WaitUntil(
        [&] { return (box = OtherWindowOfThread(run.uiThread, run.hwnd)) != nullptr; }, kWaitMs));
    char text[256] = {};
    ::GetDlgItemTextA(box, IDC_BOX_MAIN_TEXT, text, sizeof text);
    // With no help file, the handler shows a box that says so, with a Close button.
    EXPECT_STREQ(text, "Help file not found");
    ::GetDlgItemTextA(box, IDC_BOX_CLOSE_BUTTON, text, sizeof text);
    EXPECT_STREQ(text, "Close");
    tvtest::PressButton(::GetDlgItem(box, IDC_BOX_CLOSE_BUTTON));
    // After the click, the box is destroyed and the main window is enabled again.
    ASSERT_TRUE(tvtest::WaitUntil([&] { return !::IsWindow(box) && ::IsWindowEnabled(run.hwnd); },
                                  kWaitMs));
}

TEST(MainWindowRules, HelpContextOnlyForContextRequests)
{
    HELPINFO request{};
    request.cbSize = sizeof request;
    request.dwContextId = 4711;
    request.iContextType = HELPINFO_WINDOW;
    // The context id is used for window help requests; a menu-item request gives 0.
    EXPECT_EQ(tvwindow::HelpContextOf(request), 4711u);
    request.iContextType = HELPINFO_MENUITEM;
    EXPECT_EQ(tvwindow::HelpContextOf(request), 0u);
}

TEST(MainWindowRules, ErrorSoundAndProgressRange)
{
    struct SoundCase {
        bool playSounds;
        bool hidden;
        const char* file;
        bool wanted;
    };
    const SoundCase sounds[] = {
        {true, false, "C:\\error.wav", true},
        {false, false, "C:\\error.wav", false},
        {true, true, "C:\\error.wav", false},
        {true, false, "", false},
    };
    for (const SoundCase& c : sounds) {
        tvwindow::MainWindowSetup setup;
        setup.playSounds = c.playSounds;
        setup.hidden = c.hidden;
        setup.errorSound = c.file;
        // Of the four cases, only the one with sounds on, a window that is not hidden and a
        // non-empty file wants the error sound; turning off any one of these alone turns the sound
        // off.
        EXPECT_EQ(tvwindow::ErrorSoundWanted(setup), c.wanted)
            << c.playSounds << c.hidden << c.file;
    }
    // Totals up to 0x7FFFFFFF use a scale of 1, and 0x80000000 needs a scale of 2.
    EXPECT_EQ(tvwindow::ProgressScale(0), 1u);
    EXPECT_EQ(tvwindow::ProgressScale(0x7FFFFFFF), 1u);
    EXPECT_EQ(tvwindow::ProgressScale(0x80000000ull), 2u);
    const uint64_t big = 10ull << 32;
    // big is 42949672960. Dividing by 20 gives 2147483648, one more than 0x7FFFFFFF, so the scale
    // for it must be at least 21.
    EXPECT_LE(big / tvwindow::ProgressScale(big), 0x7FFFFFFFull);
}

TEST(MainWindowRules, RunModesFromTheOptions)
{
    tvupd::UpdateOptions options;
    tvupd::EffectiveSettings settings;
    // Stealth makes the run hidden, starting at once, and with silent boxes; the tray icon follows
    // the settings and playSounds is copied across.
    options.stealth = true;
    options.playSounds = true;
    settings.showTrayIcon = false;
    tvwindow::MainWindowSetup setup;
    tvwindow::ApplyOptions(setup, options, settings);
    EXPECT_TRUE(setup.hidden);
    EXPECT_TRUE(setup.startAtOnce);
    EXPECT_TRUE(setup.silentBoxes);
    EXPECT_FALSE(setup.showTrayIcon);
    EXPECT_TRUE(setup.playSounds);
    options = tvupd::UpdateOptions();
    options.autoStart = true;
    settings.showTrayIcon = true;
    // setup is reused from the first call, so this call must itself clear hidden; autoStart alone
    // starts at once with the window shown.
    tvwindow::ApplyOptions(setup, options, settings);
    EXPECT_FALSE(setup.hidden);
    EXPECT_TRUE(setup.startAtOnce);
    EXPECT_TRUE(setup.silentBoxes);
    EXPECT_TRUE(setup.showTrayIcon);
}

}  // namespace
}  // namespace tvwindowtest
