// The program's message box under Wine: icon choice, button labels and default, the headline
// form, the size following the texts, the chosen button by real clicks, silent runs, and the
// box before any main window exists; screenshots of the boxes.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>

#include "MessageBox.h"
#include "ProgramMessageBox.h"
#include "TempFolder.h"
#include "TestDesktop.h"
#include "UniqueHandle.h"
#include "UpdateLog.h"
#include "UpdateOptions.h"
#include "Waits.h"
#include "WindowIds.h"

namespace {

using tvsession::BoxChoice;
using tvsession::MessageBoxRequest;

// Waits end when the awaited state is reached; only a hang reaches the bound (a fresh Wine
// prefix can take many seconds over its first dialog).
constexpr DWORD kWaitMs = static_cast<DWORD>(tvtest::kHangBound.count());
// A capture with no more than this many distinct colours counts as not yet drawn, so
// SaveBoxScreenshot keeps capturing until the box shows more than that.
constexpr std::size_t kFewColours = 8;

// One box shown on a thread of its own (as a worker or the program's start would).
class BoxRun {
public:
    // The object must outlive its thread, because Main reads and writes its members through the
    // pointer it is given; the destructor waits for the thread for that reason.
    BoxRun(MessageBoxRequest request, bool silent) : request_(std::move(request)), silent_(silent)
    {
        // The thread is started in the constructor body, after every member is initialised, so
        // Main sees request_ and silent_ already set; CreateThread also fills threadId_, which
        // WaitForBox needs to enumerate the thread's windows.
        thread_.reset(::CreateThread(nullptr, 0, &BoxRun::Main, this, 0, &threadId_));
    }
    // Closes a box that is still open, so ShowProgramMessageBox returns and the thread can end,
    // then waits up to the hang bound before thread_ releases its handle.
    ~BoxRun()
    {
        // Posted rather than sent, so the destructor does not block on the box's thread while it
        // handles the message.
        if (box_ != nullptr && ::IsWindow(box_)) ::PostMessageA(box_, WM_CLOSE, 0, 0);
        ::WaitForSingleObject(thread_.get(), kWaitMs);
    }
    // The box's window once it is shown; null when the bound passed or the thread ended
    // without showing one (joinFailure() then tells why, if the desktop was the cause).
    HWND WaitForBox()
    {
        // Each poll enumerates the thread's top-level windows, and Done(0) checks without waiting
        // whether the thread has ended. A silent run or a failed desktop join therefore ends the
        // wait early instead of at the bound.
        tvtest::WaitUntil(
            [&] {
                ::EnumThreadWindows(threadId_, &BoxRun::Found, reinterpret_cast<LPARAM>(this));
                return (box_ != nullptr && ::IsWindowVisible(box_)) || Done(0);
            },
            kWaitMs);
        // Visibility is checked again, so a window seen earlier but now hidden still gives null,
        // as does a thread that ended without showing one.
        return box_ != nullptr && ::IsWindowVisible(box_) ? box_.load() : nullptr;
    }
    const std::string& joinFailure() const { return joinFailure_; }
    // Done(0) only polls; any other value waits up to that many milliseconds for the thread to
    // exit.
    bool Done(DWORD ms) { return ::WaitForSingleObject(thread_.get(), ms) == WAIT_OBJECT_0; }
    // Stays kNotShown until Main stores the box's result, so it is read only after Done has
    // returned true.
    BoxChoice choice() const { return choice_; }

private:
    // The thread's visible dialog window (the thread may own other, hidden windows).
    static BOOL CALLBACK Found(HWND window, LPARAM self)
    {
        // GetClassNameA truncates longer names to fit this buffer, and the comparison below still
        // works on the result.
        char className[64] = {};
        ::GetClassNameA(window, className, sizeof className);
        // "#32770" is the system dialog class. Returning TRUE for hidden windows and other classes
        // keeps the enumeration going.
        if (!::IsWindowVisible(window) || std::string(className) != "#32770") return TRUE;
        // Returning FALSE right after recording the window stops the enumeration at the first
        // visible dialog.
        reinterpret_cast<BoxRun*>(self)->box_ = window;
        return FALSE;
    }
    static DWORD WINAPI Main(void* param)
    {
        auto* self = static_cast<BoxRun*>(param);
        // The join is done on this thread too, because the box is created here and not on the
        // test's thread.
        const tavro::WinStatus joined = tvtest::JoinTestDesktop();
        if (!joined.ok()) {
            // Returning 1 leaves choice_ at kNotShown, so a caller that only checks choice() still
            // sees that no box appeared.
            self->joinFailure_ = joined.failure().Describe();
            return 1;
        }
        // The null owner gives a box with no main window behind it. The call blocks until the box
        // is closed, and its result becomes the value of choice().
        self->choice_ = tvwindow::ShowProgramMessageBox(nullptr, self->request_, self->silent_);
        return 0;
    }

    MessageBoxRequest request_;
    bool silent_;
    DWORD threadId_ = 0;
    tavro::UniqueHandle thread_;
    std::atomic<HWND> box_{nullptr};
    // Atomic because the box's thread writes it while the test thread reads it.
    std::atomic<BoxChoice> choice_{BoxChoice::kNotShown};
    std::string joinFailure_;  // written by the box's thread before it ends
};

class MessageBoxTest : public testing::Test {
protected:
    // A failed join ends each test before any box is made.
    void SetUp() override { ASSERT_TRUE(tvtest::JoinTestDesktop().ok()); }
};

std::string Text(HWND box, int id)
{
    // The buffer starts zeroed, so a failed GetDlgItemTextA yields an empty string.
    char text[1024] = {};
    ::GetDlgItemTextA(box, id, text, sizeof text);
    return text;
}

bool Visible(HWND box, int id)
{
    // A missing control counts as hidden: GetDlgItem gives null, and IsWindowVisible returns FALSE
    // for it.
    return ::IsWindowVisible(::GetDlgItem(box, id)) != FALSE;
}

void SaveBoxScreenshot(HWND box, const std::string& name)
{
    ::RedrawWindow(box, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    // The box's pixels reach the screen a little after its painting: wait for a drawn box.
    tavro::WinResult<tvtest::Screenshot> shot = tvtest::CaptureWindow(box);
    // Retakes the capture until it has enough colours. At the bound, the last capture is kept and
    // the checks below report it.
    tvtest::WaitUntil(
        [&] {
            shot = tvtest::CaptureWindow(box);
            return shot.ok() && tvtest::DistinctColours(shot.value()) > kFewColours;
        },
        kWaitMs);
    // An ASSERT in this void helper returns only from the helper; the calling test goes on.
    ASSERT_TRUE(shot.ok()) << shot.failure().Describe();
    EXPECT_GT(tvtest::DistinctColours(shot.value()), kFewColours) << name;
    const tavro::WinStatus saved =
        tvtest::SavePng(shot.value(), tvtest::ScreenshotFolder() + "/" + name + ".png");
    EXPECT_TRUE(saved.ok()) << saved.failure().Describe();
}

TEST(MessageBoxRules, IconAndDefaultButtonFollowTheRequest)
{
    struct IconCase {
        uint32_t flags;
        int icon;
    };
    // A request without an icon flag falls back to the information icon. Other flags, such as
    // kBoxCloseLabel or kBoxDetailAsHeadline, leave the icon unchanged.
    const IconCase icons[] = {
        {tvsession::kBoxIconInformation, IDI_BOX_INFORMATION},
        {tvsession::kBoxIconWarning, IDI_BOX_WARNING},
        {tvsession::kBoxIconQuestion, IDI_BOX_QUESTION},
        {tvsession::kBoxIconError | tvsession::kBoxCloseLabel, IDI_BOX_ERROR},
        {0, IDI_BOX_INFORMATION},
        {tvsession::kBoxDetailAsHeadline | tvsession::kBoxIconWarning, IDI_BOX_WARNING},
    };
    for (const IconCase& c : icons)
        EXPECT_EQ(tvwindow::BoxIconResource(c.flags), c.icon) << c.flags;
    // This agrees with the cases in ButtonsLabelsAndTheChosenButton. With both extra buttons, the
    // second one is the default; with only the first, that one is; with neither, the close button
    // is.
    EXPECT_EQ(tvwindow::BoxDefaultButton(true, true), IDC_BOX_SECOND_BUTTON);
    EXPECT_EQ(tvwindow::BoxDefaultButton(true, false), IDC_BOX_FIRST_BUTTON);
    EXPECT_EQ(tvwindow::BoxDefaultButton(false, false), IDC_BOX_CLOSE_BUTTON);
    // Only a bare \n gains a \r; the existing \r\n stays a single pair.
    EXPECT_EQ(tvwindow::WithCarriageReturns("a\nb\r\nc"), "a\r\nb\r\nc");
}

TEST(MessageBoxRules, SilentRunsAreThoseOfGoAndSt)
{
    tvupd::UpdateOptions options;
    EXPECT_FALSE(tvwindow::IsSilentRun(options));
    options.autoStart = true;
    EXPECT_TRUE(tvwindow::IsSilentRun(options));
    // Reset so that stealth is checked on its own, without autoStart still set.
    options = tvupd::UpdateOptions();
    options.stealth = true;
    EXPECT_TRUE(tvwindow::IsSilentRun(options));
}

TEST_F(MessageBoxTest, ButtonsLabelsAndTheChosenButton)
{
    struct Case {
        const char* name;
        MessageBoxRequest request;
        int click;  // control clicked
        BoxChoice expected;
        // Expected label of the close button: "Close" when kBoxCloseLabel is set, otherwise "OK".
        const char* closeLabel;
        int defaultId;
    };
    const Case cases[] = {
        {"message_box_error",
         {"Failed to create the update folder.", "C:\\Program Files\\Tavro\\Bases",
          tvsession::kBoxIconError | tvsession::kBoxCloseLabel, "", ""},
         IDC_BOX_CLOSE_BUTTON,
         BoxChoice::kClosingButton,
         "Close",
         IDC_BOX_CLOSE_BUTTON},
        {"message_box_question",
         {"A new version of the program is available.", "Version 2.0 can be downloaded now.",
          tvsession::kBoxIconQuestion, "Download", "Details"},
         IDC_BOX_FIRST_BUTTON,
         BoxChoice::kFirstExtraButton,
         "OK",
         IDC_BOX_SECOND_BUTTON},
        {"message_box_one_extra",
         {"Updating failed", "", tvsession::kBoxIconWarning, "Show log", ""},
         IDC_BOX_FIRST_BUTTON,
         BoxChoice::kFirstExtraButton,
         "OK",
         IDC_BOX_FIRST_BUTTON},
        {"message_box_second",
         {"Two choices", "", tvsession::kBoxIconInformation, "One", "Two"},
         IDC_BOX_SECOND_BUTTON,
         BoxChoice::kSecondExtraButton,
         "OK",
         IDC_BOX_SECOND_BUTTON},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case's BoxRun lives only in the loop body, so its destructor closes a box left open
        // by a failed assertion before the next case starts.
        BoxRun run(c.request, false);
        HWND box = run.WaitForBox();
        ASSERT_NE(box, nullptr) << run.joinFailure();
        EXPECT_EQ(Text(box, IDC_BOX_MAIN_TEXT), c.request.mainText);
        EXPECT_EQ(Text(box, IDC_BOX_DETAIL_TEXT), c.request.detailText);
        EXPECT_EQ(Text(box, IDC_BOX_CLOSE_BUTTON), c.closeLabel);
        EXPECT_EQ(Visible(box, IDC_BOX_FIRST_BUTTON), !c.request.firstButton.empty());
        EXPECT_EQ(Visible(box, IDC_BOX_SECOND_BUTTON), !c.request.secondButton.empty());
        // The headline control stays hidden when kBoxDetailAsHeadline is not requested.
        EXPECT_FALSE(Visible(box, IDC_BOX_HEADLINE));
        // DM_GETDEFID returns the control id in its low word; the high word carries DC_HASDEFID.
        EXPECT_EQ(LOWORD(::SendMessageA(box, DM_GETDEFID, 0, 0)), c.defaultId);
        char caption[256] = {};
        ::GetWindowTextA(box, caption, sizeof caption);
        EXPECT_STREQ(caption, "Tavro Updater for Windows");
        SaveBoxScreenshot(box, c.name);
        // A real click; the box must then end, and its result must name the clicked button.
        tvtest::PressButton(::GetDlgItem(box, c.click));
        ASSERT_TRUE(run.Done(kWaitMs));
        EXPECT_EQ(run.choice(), c.expected);
    }
}

TEST_F(MessageBoxTest, HeadlineFormAndTheCloseControl)
{
    // With kBoxDetailAsHeadline, the detail text "Access denied" goes into the headline control
    // and the detail area stays empty.
    MessageBoxRequest request{"Only the system administrator may launch the application",
                              "Access denied",
                              tvsession::kBoxIconError | tvsession::kBoxDetailAsHeadline, "", ""};
    BoxRun run(request, false);
    HWND box = run.WaitForBox();
    ASSERT_NE(box, nullptr) << run.joinFailure();
    EXPECT_TRUE(Visible(box, IDC_BOX_HEADLINE));
    EXPECT_EQ(Text(box, IDC_BOX_HEADLINE), "Access denied");
    EXPECT_EQ(Text(box, IDC_BOX_DETAIL_TEXT), "");
    SaveBoxScreenshot(box, "message_box_headline");
    ::PostMessageA(box, WM_SYSCOMMAND, SC_CLOSE, 0);
    ASSERT_TRUE(run.Done(kWaitMs));
    EXPECT_EQ(run.choice(), BoxChoice::kClosingButton);
}

TEST_F(MessageBoxTest, BoxGrowsWithItsTextAndEveryLineFits)
{
    // Only the short box's frame height is kept; the box is closed before the long one is made.
    BoxRun shortRun(MessageBoxRequest{"One line", "", tvsession::kBoxIconInformation, "", ""},
                    false);
    HWND shortBox = shortRun.WaitForBox();
    ASSERT_NE(shortBox, nullptr) << shortRun.joinFailure();
    RECT shortFrame;
    ::GetWindowRect(shortBox, &shortFrame);
    ::PostMessageA(shortBox, WM_CLOSE, 0, 0);
    ASSERT_TRUE(shortRun.Done(kWaitMs));

    std::string longText;
    // Twelve lines that each end in \n, plus "last line", give 13 lines. That is the count checked
    // below, with zero-based index 12 for the last one.
    for (int i = 1; i <= 12; ++i) longText += "Invalid option /X" + std::to_string(i) + "\n";
    longText += "last line";
    BoxRun longRun(MessageBoxRequest{longText, "", tvsession::kBoxIconError, "", ""}, false);
    HWND longBox = longRun.WaitForBox();
    ASSERT_NE(longBox, nullptr) << longRun.joinFailure();
    RECT longFrame;
    ::GetWindowRect(longBox, &longFrame);
    // The long box must be more than 100 pixels taller than the one-line box.
    EXPECT_GT(longFrame.bottom - longFrame.top, shortFrame.bottom - shortFrame.top + 100);
    // The main text area shows all of its lines: the first visible line is the first one and
    // the area is tall enough for the count.
    HWND mainText = ::GetDlgItem(longBox, IDC_BOX_MAIN_TEXT);
    EXPECT_EQ(::SendMessageA(mainText, EM_GETLINECOUNT, 0, 0), 13);
    EXPECT_EQ(::SendMessageA(mainText, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    const LRESULT lastLineStart = ::SendMessageA(mainText, EM_LINEINDEX, 12, 0);
    const LRESULT lastPoint = ::SendMessageA(mainText, EM_POSFROMCHAR, lastLineStart, 0);
    RECT area;
    ::GetClientRect(mainText, &area);
    // Cast to short because the y coordinate is signed and can be negative for a line scrolled
    // above the area.
    EXPECT_LT(static_cast<short>(HIWORD(lastPoint)), area.bottom) << "the last line is inside";
    // The buttons stay inside the box.
    RECT button, client;
    ::GetWindowRect(::GetDlgItem(longBox, IDC_BOX_CLOSE_BUTTON), &button);
    ::GetWindowRect(longBox, &client);
    // Both rectangles are screen coordinates from GetWindowRect, so the close button's bottom is
    // compared with the box frame's bottom.
    EXPECT_LE(button.bottom, client.bottom);
    SaveBoxScreenshot(longBox, "message_box_long");
    tvtest::PressButton(::GetDlgItem(longBox, IDC_BOX_CLOSE_BUTTON));
    ASSERT_TRUE(longRun.Done(kWaitMs));
}

TEST_F(MessageBoxTest, SilentRunShowsNoBox)
{
    // With silent set, no window is shown, so the thread ends on its own and WaitForBox is not
    // needed.
    BoxRun run(MessageBoxRequest{"Updating failed", "", tvsession::kBoxIconError, "Log", ""}, true);
    ASSERT_TRUE(run.Done(kWaitMs));
    EXPECT_EQ(run.choice(), BoxChoice::kNotShown);
}

TEST_F(MessageBoxTest, BoxThatCannotBeMadeIsNotShownAndLogsItsCause)
{
    // A module without the box's dialog resource: the dialog cannot be made.
    tvtest::TempFolder folder("tvbox");
    const std::string logPath = folder.File("box.log");
    tvupd::UpdateLog& log = tvupd::TheUpdateLog();
    log.SetEnabled(true);
    log.Open(logPath, true, "", "", 0, "");
    // Called on the test thread with kernel32's module as the source of the dialog resource.
    // Logging is enabled only around this one call.
    const BoxChoice choice = tvwindow::ShowProgramMessageBox(
        nullptr, MessageBoxRequest{"Updating failed", "", tvsession::kBoxIconError, "", ""}, false,
        ::GetModuleHandleA("kernel32.dll"));
    log.Close();
    log.SetEnabled(false);
    EXPECT_EQ(choice, BoxChoice::kNotShown);
    const std::string text = folder.Read("box.log");
    // The log line must name the failed call and give its error code.
    EXPECT_NE(text.find("DialogBoxParamA(dialog 191) failed: error "), std::string::npos) << text;
}

}  // namespace
