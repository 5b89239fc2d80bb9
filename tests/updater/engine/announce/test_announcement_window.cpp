// The announcement window under Wine on the test display, driven through its controls: what it
// shows for an announcement (headline, links, postpone choices), the download link ending it
// with OK, the news link and the closing and postpone buttons not; its screenshot.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "AnnouncementIds.h"
#include "AnnouncementWindow.h"
#include "CheckNewVersion.h"
#include "TestDesktop.h"
#include "Waits.h"
#include "UniqueHandle.h"
#include "UpdaterMessages.h"

namespace tvannounce {
namespace {

// Waits end when the awaited state is reached; only a hang reaches the bound.
constexpr DWORD kWaitMs = static_cast<DWORD>(tvtest::kHangBound.count());
// The screenshot must show more than this many distinct colours, so a blank or single-fill capture
// fails.
constexpr std::size_t kFewColours = 8;
// Rounded down to a whole number of days, so deadlines a whole number of days later also fall on a
// day boundary.
constexpr int64_t kMidnight = 1'800'000'000 - 1'800'000'000 % kSecondsPerDay;

// Supplies texts by message number from the updater's defaults, as MakeAnnouncementView expects.
std::string Message(int n)
{
    return tvupd::DefaultMessage(n).text;
}

// The announcement the tests show: news and download links, headline 406, postpone until a
// deadline daysAhead days after today's midnight.
AnnouncementView ViewFor(int daysAhead)
{
    Announcement a;
    a.newsDefault = "http://127.0.0.1/news";
    a.newsLinks.push_back({"de", "http://127.0.0.1/news-de"});
    a.downloadDefault = "http://127.0.0.1/download";
    a.type = kTypeHeadline406;
    a.offerPostpone = true;
    a.deadline = static_cast<uint32_t>(kMidnight + daysAhead * kSecondsPerDay);
    // The view is built for "en", so the "de" news entry is not chosen and the default news URL is
    // the one opened.
    return MakeAnnouncementView(a, kMidnight, "en", Message, false);
}

// One window shown on a thread of its own, as the session's worker shows it.
class WindowRun {
public:
    // The actions record into the members before the thread starts, because Main reads view_ and
    // actions_ as soon as it runs.
    explicit WindowRun(AnnouncementView view) : view_(std::move(view))
    {
        actions_.openUrl = [this](const std::string& url) { opened_.push_back(url); };
        actions_.postpone = [this](int days) { postponedDays_ = days; };
        thread_.reset(::CreateThread(nullptr, 0, &WindowRun::Main, this, 0, &threadId_));
    }
    ~WindowRun()
    {
        // Closing a window that is still open lets the thread end. The wait is bounded so that a
        // hung window cannot stall the destructor.
        if (window_ != nullptr && ::IsWindow(window_)) ::PostMessageA(window_, WM_CLOSE, 0, 0);
        ::WaitForSingleObject(thread_.get(), kWaitMs);
    }
    // Repeatedly scans the thread's windows until a visible dialog is found, and returns null if
    // the hang bound is reached first.
    HWND WaitForWindow()
    {
        tvtest::WaitUntil(
            [&] {
                ::EnumThreadWindows(threadId_, &WindowRun::Found, reinterpret_cast<LPARAM>(this));
                return window_ != nullptr && ::IsWindowVisible(window_);
            },
            kWaitMs);
        return window_;
    }
    // True only when the window's thread has exited within ms milliseconds.
    bool Done(DWORD ms) { return ::WaitForSingleObject(thread_.get(), ms) == WAIT_OBJECT_0; }
    bool chosen() const { return chosen_; }
    bool failed() const { return failed_; }
    const std::vector<std::string>& opened() const { return opened_; }
    int postponedDays() const { return postponedDays_; }

private:
    static BOOL CALLBACK Found(HWND window, LPARAM self)
    {
        char className[64] = {};
        ::GetClassNameA(window, className, sizeof className);
        // "#32770" is the Windows dialog class. Returning FALSE stops enumeration at the first
        // visible dialog.
        if (!::IsWindowVisible(window) || std::string(className) != "#32770") return TRUE;
        reinterpret_cast<WindowRun*>(self)->window_ = window;
        return FALSE;
    }
    static DWORD WINAPI Main(void* param)
    {
        auto* self = static_cast<WindowRun*>(param);
        // The window's thread joins the test desktop itself, as the fixture does for the test
        // thread. If that fails, no window appears and WaitForWindow returns null.
        if (!tvtest::JoinTestDesktop().ok()) return 1;
        tavro::WinResult<bool> ended =
            ShowAnnouncementWindow(nullptr, nullptr, self->view_, self->actions_);
        self->failed_ = !ended.ok();
        // chosen is set only when the call succeeded and returned true.
        self->chosen_ = ended.ok() && ended.value();
        return 0;
    }

    AnnouncementView view_;
    AnnouncementActions actions_;
    DWORD threadId_ = 0;
    tavro::UniqueHandle thread_;
    // These are atomic because the window's thread writes them while the test thread reads them.
    std::atomic<HWND> window_{nullptr};
    std::atomic<bool> chosen_{false};
    std::atomic<bool> failed_{false};
    std::vector<std::string> opened_;  // written on the window's thread, read after its end
    // -1 means postpone was never called.
    std::atomic<int> postponedDays_{-1};
};

std::string Text(HWND window, int id)
{
    char text[256] = {};
    ::GetDlgItemTextA(window, id, text, sizeof text);
    return text;
}

bool Visible(HWND window, int id)
{
    return ::IsWindowVisible(::GetDlgItem(window, id)) != FALSE;
}

// Reads the postpone list's entries in display order, each taken to fit in 127 characters.
std::vector<std::string> ListEntries(HWND window)
{
    HWND list = ::GetDlgItem(window, IDC_ANN_POSTPONE_LIST);
    std::vector<std::string> entries;
    const LRESULT count = ::SendMessageA(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        char text[128] = {};
        ::SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        entries.push_back(text);
    }
    return entries;
}

// A click on a link as the link itself reports one to its window (a static control with
// SS_NOTIFY sends STN_CLICKED; posted, as PressButton does for buttons). Pointer clicks
// through the input queue were seen to land on the desktop under Wine while the window was
// being mapped.
void PressLink(HWND link)
{
    ::PostMessageA(::GetParent(link), WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(link), STN_CLICKED),
                   reinterpret_cast<LPARAM>(link));
}

class AnnouncementWindowTest : public testing::Test {
protected:
    // The test thread joins the test desktop so it can find, drive and capture windows shown
    // there.
    void SetUp() override { ASSERT_TRUE(tvtest::JoinTestDesktop().ok()); }
};

TEST_F(AnnouncementWindowTest, ShowsTheAnnouncementAndTheDownloadLinkEndsItWithOk)
{
    // Five days ahead gives the 1- and 3-day choices, and LB_GETCURSEL below checks that the first
    // choice is preselected.
    WindowRun run(ViewFor(5));
    HWND window = run.WaitForWindow();
    ASSERT_NE(window, nullptr);
    char title[64] = {};
    ::GetWindowTextA(window, title, sizeof title);
    EXPECT_STREQ(title, "Tavro upgrade");
    EXPECT_EQ(Text(window, IDC_ANN_HEADLINE), "Critical Tavro update available!");
    EXPECT_EQ(Text(window, IDC_ANN_NEWS_LINK), "Know  more");
    EXPECT_EQ(Text(window, IDC_ANN_DOWNLOAD_LINK), "Download Tavro");
    EXPECT_TRUE(Visible(window, IDC_ANN_NEWS_LINK));
    EXPECT_TRUE(Visible(window, IDC_ANN_DOWNLOAD_LINK));
    EXPECT_FALSE(Visible(window, IDC_ANN_INSTALL));
    EXPECT_TRUE(Visible(window, IDC_ANN_POSTPONE));
    EXPECT_EQ(Text(window, IDC_ANN_POSTPONE), "Postpone");
    EXPECT_EQ(Text(window, IDC_ANN_CLOSE), "Close");
    EXPECT_EQ(ListEntries(window), (std::vector<std::string>{"For 1 day", "For 3 days"}));
    EXPECT_EQ(::SendDlgItemMessageA(window, IDC_ANN_POSTPONE_LIST, LB_GETCURSEL, 0, 0), 0);

    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    tavro::WinResult<tvtest::Screenshot> shot = tvtest::CaptureWindow(window);
    ASSERT_TRUE(shot.ok());
    EXPECT_GT(tvtest::DistinctColours(shot.value()), kFewColours);
    EXPECT_TRUE(
        tvtest::SavePng(shot.value(), tvtest::ScreenshotFolder() + "/announcement.png").ok());

    // The download link ends the window with OK, opens only the default download URL, and leaves
    // postpone uncalled.
    PressLink(::GetDlgItem(window, IDC_ANN_DOWNLOAD_LINK));
    ASSERT_TRUE(run.Done(kWaitMs));
    EXPECT_FALSE(run.failed());
    EXPECT_TRUE(run.chosen());
    EXPECT_EQ(run.opened(), (std::vector<std::string>{"http://127.0.0.1/download"}));
    EXPECT_EQ(run.postponedDays(), -1);
}

TEST_F(AnnouncementWindowTest, NewsLinkOpensItsPageAndCloseEndsWithoutOk)
{
    WindowRun run(ViewFor(5));
    HWND window = run.WaitForWindow();
    ASSERT_NE(window, nullptr);
    PressLink(::GetDlgItem(window, IDC_ANN_NEWS_LINK));
    // The news link opens its page but leaves the window running, so the thread must still be
    // alive after 500 ms.
    EXPECT_FALSE(run.Done(500));
    tvtest::PressButton(::GetDlgItem(window, IDC_ANN_CLOSE));
    ASSERT_TRUE(run.Done(kWaitMs));
    EXPECT_FALSE(run.chosen());
    EXPECT_EQ(run.opened(), (std::vector<std::string>{"http://127.0.0.1/news"}));
    EXPECT_EQ(run.postponedDays(), -1);
}

TEST_F(AnnouncementWindowTest, PostponeTakesTheSelectedEntry)
{
    // Twenty days ahead gives all four entries, and selecting index 2, "For 1 week", postpones by
    // 7 days.
    WindowRun run(ViewFor(20));
    HWND window = run.WaitForWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(ListEntries(window),
              (std::vector<std::string>{"For 1 day", "For 3 days", "For 1 week", "For 2 weeks"}));
    ::SendDlgItemMessageA(window, IDC_ANN_POSTPONE_LIST, LB_SETCURSEL, 2, 0);
    tvtest::PressButton(::GetDlgItem(window, IDC_ANN_POSTPONE));
    ASSERT_TRUE(run.Done(kWaitMs));
    EXPECT_FALSE(run.chosen());
    EXPECT_EQ(run.postponedDays(), 7);
    EXPECT_TRUE(run.opened().empty());
}

TEST_F(AnnouncementWindowTest, WithoutChoicesOrLinksTheirControlsAreHidden)
{
    // One day ahead leaves no postpone choices, so the postpone controls are hidden. Clearing
    // newsUrl hides the news link.
    AnnouncementView view = ViewFor(1);
    view.newsUrl.clear();
    WindowRun run(view);
    HWND window = run.WaitForWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(Visible(window, IDC_ANN_NEWS_LINK));
    EXPECT_TRUE(Visible(window, IDC_ANN_DOWNLOAD_LINK));
    for (int id : {IDC_ANN_POSTPONE_GROUP, IDC_ANN_POSTPONE_LIST, IDC_ANN_POSTPONE})
        EXPECT_FALSE(Visible(window, id)) << id;
    tvtest::PressButton(::GetDlgItem(window, IDC_ANN_CLOSE));
    ASSERT_TRUE(run.Done(kWaitMs));
    EXPECT_FALSE(run.chosen());
}

// An automatic run's window closes by itself, as with Close; without it the window waits.
TEST_F(AnnouncementWindowTest, AutomaticRunClosesTheWindowByItself)
{
    // A window without autoClose is still open after three times the close delay. The one with
    // autoClose ends within the bound, with no OK, postponement or opened link.
    constexpr UINT kShortCloseMs = 300;
    AnnouncementView waiting = ViewFor(5);
    waiting.autoCloseMs = kShortCloseMs;
    WindowRun manual(waiting);
    ASSERT_NE(manual.WaitForWindow(), nullptr);
    EXPECT_FALSE(manual.Done(3 * kShortCloseMs));

    AnnouncementView automatic = waiting;
    automatic.autoClose = true;
    WindowRun run(automatic);
    ASSERT_NE(run.WaitForWindow(), nullptr);
    ASSERT_TRUE(run.Done(kWaitMs));
    EXPECT_FALSE(run.failed());
    EXPECT_FALSE(run.chosen());
    EXPECT_EQ(run.postponedDays(), -1);
    EXPECT_TRUE(run.opened().empty());
}

}  // namespace
}  // namespace tvannounce
