// CTvUpd32wDlg: the main window's handlers, its session seam and its tray icon.
#include "TvUpd32wDlg.h"

#include <commctrl.h>
#include <mmsystem.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <cstring>
#include <exception>

#include "Application.h"
#include "ProgramMessageBox.h"
#include "RunOnWindowThread.h"
#include "UpdateLog.h"
#include "WindowMessages.h"
#include "WindowTexts.h"

namespace tvwindow {

namespace {

// The live main window (Parts of the program send to it); cleared when it is destroyed.
std::atomic<HWND> g_mainWindow{nullptr};

// These are listed in status-kind order; LoadIcons fills statusIcons_ in the same order, and
// ApplyStatusLine indexes it by kind.
constexpr int kStatusIconIds[kStatusKindCount] = {IDI_STATUS_NEUTRAL, IDI_STATUS_ACTIVITY,
                                                  IDI_STATUS_IN_PROGRESS, IDI_STATUS_ERROR};
// These are in frame-index order, so a NextFrame result (0..5) picks the matching icon.
constexpr int kTrayFrameIds[kTrayFrameCount] = {IDI_TRAY_FRAME0, IDI_TRAY_FRAME1, IDI_TRAY_FRAME2,
                                                IDI_TRAY_FRAME3, IDI_TRAY_FRAME4, IDI_TRAY_FRAME5};
// Weight of the title line's and the description's font.
constexpr int kLargerFontWeight = 500;
// The close command waits this long for the session worker before leaving the window open.
constexpr DWORD kCloseWaitMs = 100;
// Shell library versions: balloons from 5.0, the tray icon as the balloon's picture from 6.0.
constexpr DWORD kShellBalloonVersion = 5;
constexpr DWORD kShellUserIconVersion = 6;
// The progress bar's range is a 32-bit signed value.
constexpr uint64_t kProgressRangeMax = 0x7FFFFFFF;
// There are two status lines, the upper and the lower; kStatusIcon, kStatusText and statusKind_
// are indexed by line minus kUpperStatusLine.
constexpr int kStatusLineCount = 2;
// The HTML help viewer's library, entry and its show-context command.
constexpr char kHelpViewerLibrary[] = "hhctrl.ocx";
constexpr char kHelpViewerEntry[] = "HtmlHelpA";
constexpr UINT kHelpShowContext = 15;
using HtmlHelpProc = HWND(WINAPI*)(HWND, LPCSTR, UINT, DWORD_PTR);
constexpr int kStatusIcon[kStatusLineCount] = {IDC_STATUS1_ICON, IDC_STATUS2_ICON};
constexpr int kStatusText[kStatusLineCount] = {IDC_STATUS1_TEXT, IDC_STATUS2_TEXT};

// The icon is loaded at the system's small-icon size; the result is null when the resource cannot
// be loaded.
HICON LoadSmallIcon(HINSTANCE instance, int id)
{
    return static_cast<HICON>(::LoadImageA(instance, MAKEINTRESOURCEA(id), IMAGE_ICON,
                                           ::GetSystemMetrics(SM_CXSMICON),
                                           ::GetSystemMetrics(SM_CYSMICON), 0));
}

// The major version of the system's shell library (0 when it does not say).
DWORD ShellMajorVersion()
{
    tavro::UniqueModule shell(::LoadLibraryA("shell32.dll"));
    if (!shell) return 0;
    // Through a neutral function type: the exported address has no prototype of its own.
    auto getVersion = reinterpret_cast<DLLGETVERSIONPROC>(
        reinterpret_cast<void (*)()>(::GetProcAddress(shell.get(), "DllGetVersion")));
    if (getVersion == nullptr) return 0;
    DLLVERSIONINFO info{};
    info.cbSize = sizeof info;
    // Any failure gives 0, which is below both shell-version thresholds, so balloons are then
    // skipped.
    return SUCCEEDED(getVersion(&info)) ? info.dwMajorVersion : 0;
}

void CopyText(char* target, std::size_t size, const std::string& text)
{
    // strncpy leaves the text unterminated when it is too long, so the last byte is always set to
    // zero; longer text is cut to size-1 characters.
    std::strncpy(target, text.c_str(), size - 1);
    target[size - 1] = '\0';
}

// NIM_ADD, NIM_MODIFY and NIM_DELETE all start from this window and kTrayIconId, so they address
// the same tray icon.
NOTIFYICONDATAA TrayData(HWND window)
{
    NOTIFYICONDATAA data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = kTrayIconId;
    return data;
}

// Waits for thread; on a thread with windows, messages sent by the thread meanwhile are
// handled (the worker may be waiting for this thread to carry out its work).
void WaitHandlingSentMessages(HANDLE thread)
{
    for (;;) {
        const DWORD woke = ::MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_SENDMESSAGE);
        // The loop ends when the thread handle is signalled or the wait fails. Result
        // WAIT_OBJECT_0+1 means a sent message is pending, and peeking with PM_QS_SENDMESSAGE
        // delivers it before waiting again.
        if (woke != WAIT_OBJECT_0 + 1) return;
        MSG message;
        ::PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

}  // namespace

bool ErrorSoundWanted(const MainWindowSetup& setup)
{
    // The sound plays only with sounds on, the window not hidden and a sound file named.
    return setup.playSounds && !setup.hidden && !setup.errorSound.empty();
}

DWORD HelpContextOf(const HELPINFO& request)
{
    // Only help for a window carries a context; other help requests give context 0.
    return request.iContextType == HELPINFO_WINDOW ? static_cast<DWORD>(request.dwContextId) : 0;
}

uint64_t ProgressScale(uint64_t total)
{
    // The scale keeps total/scale within the signed 32-bit range. For example, 0x7FFFFFFF gives 1,
    // and 5,000,000,000 gives 2+1 = 3, so the range becomes 1,666,666,666.
    return total <= kProgressRangeMax ? 1 : total / kProgressRangeMax + 1;
}

// A null instance falls back to the executable's own module.
CTvUpd32wDlg::CTvUpd32wDlg(const MainWindowSetup& setup)
    : CDlgBase(setup.instance != nullptr ? setup.instance : ::GetModuleHandleA(nullptr),
               IDD_TVUPD32W_DIALOG, IDC_TITLE_LINE),
      setup_(setup)
{}

CTvUpd32wDlg::~CTvUpd32wDlg()
{
    // WorkerMain writes into this object, so the worker is waited for before destruction; sent
    // messages are handled meanwhile so its calls to the window thread can finish.
    WaitForSession();
    Destroy();
}

// ---- session seam (worker thread) ----

void CTvUpd32wDlg::OnWindowThread(const std::function<void()>& work)
{
    // With no window yet, or none any more, the work is dropped.
    HWND window = hwnd();
    if (window == nullptr) return;
    const tavro::WinStatus done = tvdialogs::RunOnWindowThread(window, work);
    // A failure is logged only while the window still exists.
    if (!done && setup_.log != nullptr && ::IsWindow(window))
        setup_.log->Line("CTvUpd32wDlg", done.failure().Describe());
}

void CTvUpd32wDlg::SetStatusLine(int line, int kind, const std::string& text)
{
    // These lambdas capture the arguments by reference, as ShowMessageBox does with choice, so the
    // seams rely on RunOnWindowThread having run the work before it returns.
    OnWindowThread([&] { ApplyStatusLine(line, kind, text); });
}

void CTvUpd32wDlg::ShowTransferProgress(uint64_t done, uint64_t total)
{
    OnWindowThread([&] { ApplyProgress(done, total); });
}

void CTvUpd32wDlg::StopTransferDisplay()
{
    OnWindowThread([&] { StopRateDisplay(); });
}

void CTvUpd32wDlg::ShowSessionState(tvsession::SessionState state)
{
    OnWindowThread([&] { ApplySessionState(state); });
}

void CTvUpd32wDlg::Redraw()
{
    OnWindowThread([&] {
        ::RedrawWindow(hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    });
}

void CTvUpd32wDlg::PlayErrorSound()
{
    // Playback is asynchronous from a file name; SND_NODEFAULT plays nothing, rather than the
    // system sound, when the file cannot be played, and that failure is logged.
    if (!ErrorSoundWanted(setup_)) return;
    if (!::PlaySoundA(setup_.errorSound.c_str(), nullptr,
                      SND_ASYNC | SND_FILENAME | SND_NODEFAULT) &&
        setup_.log != nullptr)
        setup_.log->Line("PlaySound",
                         tavro::LastFailure("PlaySoundA", setup_.errorSound).Describe());
}

tvsession::BoxChoice CTvUpd32wDlg::ShowMessageBox(const tvsession::MessageBoxRequest& request)
{
    // When boxes are silent, the answer is kNotShown and the window thread is not involved.
    if (setup_.silentBoxes) return tvsession::BoxChoice::kNotShown;
    tvsession::BoxChoice choice = tvsession::BoxChoice::kNotShown;
    OnWindowThread([&] {
        // The box runs on the window thread, between BeginModalState and EndModalState.
        BeginModalState();
        choice = ShowProgramMessageBox(hwnd(), request, false, instance());
        EndModalState();
    });
    return choice;
}

void CTvUpd32wDlg::EndAfterSession()
{
    // This reads window_, set in OnInitDialog, and posts the click instead of waiting for it.
    // OnStart then handles it on the window thread and destroys the window if the session is
    // marked finished and Start is enabled.
    HWND window = window_;
    if (window == nullptr || !::IsWindow(window)) return;
    if (::IsWindowVisible(window)) ::ShowWindowAsync(window, SW_MINIMIZE);
    ::PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDC_START, BN_CLICKED), 0);
}

void CTvUpd32wDlg::StartWatchdogTimer(unsigned periodMs)
{
    // The timer is killed before it is set, so a new period starts cleanly.
    OnWindowThread([&] {
        ::KillTimer(hwnd(), kWatchdogTimerId);
        ::SetTimer(hwnd(), kWatchdogTimerId, periodMs, nullptr);
    });
}

void CTvUpd32wDlg::StopWatchdogTimer()
{
    OnWindowThread([&] { ::KillTimer(hwnd(), kWatchdogTimerId); });
}

// ---- worker ----

DWORD WINAPI CTvUpd32wDlg::WorkerMain(void* param)
{
    auto* self = static_cast<CTvUpd32wDlg*>(param);
    int result = -1;
    try {
        // Exceptions from the session are logged, and the result stays -1.
        result = self->setup_.runSession(*self);
    } catch (const std::exception& e) {
        if (self->setup_.log != nullptr) self->setup_.log->Line("RunUpdateSession", e.what());
    } catch (...) {
        if (self->setup_.log != nullptr) self->setup_.log->Line("RunUpdateSession", "exception");
    }
    // The result is stored before hasResult_ is set, the order that sessionResult reads them in.
    self->result_ = result;
    self->hasResult_ = true;
    return 0;
}

void CTvUpd32wDlg::WaitForSession()
{
    // When no worker was started or its handle was released, there is nothing to wait for.
    if (worker_) WaitHandlingSentMessages(worker_.get());
}

std::optional<int> CTvUpd32wDlg::sessionResult() const
{
    // This is empty until a session ends, and again from the next OnStart until that session ends.
    if (!hasResult_) return std::nullopt;
    return result_.load();
}

// ---- window thread ----

void CTvUpd32wDlg::LoadIcons()
{
    // Icons are loaded by kind index, matching kStatusIconIds, and by frame index for the tray
    // frames.
    for (int k = 0; k < kStatusKindCount; ++k)
        statusIcons_[k].reset(LoadSmallIcon(instance(), kStatusIconIds[k]));
    trayIdle_.reset(LoadSmallIcon(instance(), IDI_TRAY_IDLE));
    trayFailed_.reset(LoadSmallIcon(instance(), IDI_TRAY_FAILED));
    for (int f = 0; f < kTrayFrameCount; ++f)
        trayFrames_[f].reset(LoadSmallIcon(instance(), kTrayFrameIds[f]));
    // The handles are held in members so the icons given by WM_SETICON stay valid while the window
    // lives.
    smallIcon_.reset(LoadSmallIcon(instance(), setup_.applicationIconId));
    largeIcon_.reset(static_cast<HICON>(
        ::LoadImageA(instance(), MAKEINTRESOURCEA(setup_.applicationIconId), IMAGE_ICON,
                     ::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON), 0)));
    ::SendMessageA(hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_.get()));
    ::SendMessageA(hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(largeIcon_.get()));
}

void CTvUpd32wDlg::SetTexts()
{
    HWND w = hwnd();
    const tvupd::UpdaterMessages* m = setup_.messages;
    ::SetWindowTextA(w, CaptionText(m).c_str());
    tvdialogs::SetItemText(w, IDC_TITLE_LINE, CaptionText(m));
    tvdialogs::SetItemText(w, IDC_DESCRIPTION, WindowTextOf(m, kTextDescription));
    tvdialogs::SetItemText(w, IDC_START, WindowTextOf(m, kTextUpdateNow));
    tvdialogs::SetItemText(w, IDC_STOP, WindowTextOf(m, kTextCancel));
    tvdialogs::SetItemText(w, IDC_LOG_DETAILS, WindowTextOf(m, kTextLogDetails));
    tvdialogs::SetItemText(w, IDC_RATE_LABEL, WindowTextOf(m, kTextRateLabel));
    tvdialogs::SetItemText(w, IDC_SETTINGS, WindowTextOf(m, kTextSettings));
    // The font is kept in largerFont_ because WM_SETFONT leaves ownership with the caller, so it
    // must outlive both controls.
    largerFont_ = MakeLargerGuiFont(kLargerFontWeight);
    for (int id : {IDC_TITLE_LINE, IDC_DESCRIPTION})
        ::SendDlgItemMessageA(w, id, WM_SETFONT, reinterpret_cast<WPARAM>(largerFont_.get()), TRUE);
    // Without a settings callback the Settings button stays disabled.
    if (!setup_.openSettings) tvdialogs::EnableItem(w, IDC_SETTINGS, false);
}

void CTvUpd32wDlg::AddTrayIcon()
{
    // Hidden runs and runs with the tray icon turned off add no icon; trayAdded_ stays false, so
    // ModifyTray, the balloon and OnDestroy skip it.
    if (setup_.hidden || !setup_.showTrayIcon) return;
    NOTIFYICONDATAA data = TrayData(hwnd());
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = kTrayCallbackMessage;
    data.hIcon = trayIdle_.get();
    CopyText(data.szTip, sizeof data.szTip, CaptionText(setup_.messages));
    // trayAdded_ records whether NIM_ADD worked; only then is the icon modified or deleted later.
    trayAdded_ = ::Shell_NotifyIconA(NIM_ADD, &data) != FALSE;
    if (!trayAdded_ && setup_.log != nullptr)
        setup_.log->Line("Shell_NotifyIcon",
                         tavro::LastFailure("Shell_NotifyIconA", "NIM_ADD").Describe());
}

void CTvUpd32wDlg::BuildTrayMenu()
{
    trayMenu_.reset(::CreatePopupMenu());
    // If the menu cannot be created, trayMenu_ stays empty and ShowTrayMenu does nothing.
    if (!trayMenu_) return;
    ::AppendMenuA(trayMenu_.get(), MF_STRING, IDM_TRAY_SETTINGS,
                  WindowTextOf(setup_.messages, kTextTraySettings).c_str());
    ::AppendMenuA(trayMenu_.get(), MF_SEPARATOR, 0, nullptr);
    ::AppendMenuA(trayMenu_.get(), MF_STRING, IDM_TRAY_EXIT,
                  WindowTextOf(setup_.messages, kTextTrayExit).c_str());
}

bool CTvUpd32wDlg::OnInitDialog()
{
    // window_ is the handle EndAfterSession uses from the worker; g_mainWindow publishes it for
    // MainWindowHandle.
    window_ = hwnd();
    g_mainWindow = hwnd();
    LoadIcons();
    SetTexts();
    ::SendDlgItemMessageA(hwnd(), IDC_PROGRESS, PBM_SETRANGE32, 0, 100);
    AddTrayIcon();
    BuildTrayMenu();
    // Posting lets the start run after initialization has returned, through the same path as a
    // click.
    if (setup_.startAtOnce)
        ::PostMessageA(hwnd(), WM_COMMAND, MAKEWPARAM(IDC_START, BN_CLICKED), 0);
    return true;
}

void CTvUpd32wDlg::OnStart()
{
    HWND w = hwnd();
    // A disabled Start ignores clicks, including posted ones; ApplySessionState keeps it disabled
    // while a session runs.
    if (!::IsWindowEnabled(Item(IDC_START))) return;
    // Once the session has finished, the button reads Close and a press destroys the window
    // instead of starting again.
    if (setup_.flags != nullptr && setup_.flags->sessionFinished) {
        Destroy();
        return;
    }
    for (int id : {IDC_PRODUCT_ICON, IDC_DESCRIPTION, IDC_TITLE_LINE})
        tvdialogs::ShowItem(w, id, false);
    for (int i = 0; i < kStatusLineCount; ++i) {
        tvdialogs::ShowItem(w, kStatusIcon[i], true);
        tvdialogs::ShowItem(w, kStatusText[i], true);
    }
    tvdialogs::EnableItem(w, IDC_SETTINGS, false);
    tvdialogs::EnableItem(w, IDC_START, false);
    tvdialogs::SetItemText(w, IDC_START, WindowTextOf(setup_.messages, kTextClose));
    // The earlier worker is waited for before hasResult_ is cleared and worker_ is replaced, so
    // its late result write cannot land after the reset.
    WaitForSession();  // an earlier worker that is ending
    hasResult_ = false;
    DWORD threadId = 0;
    // The worker receives this object; if the thread cannot be created, worker_ stays empty and
    // the failure is logged.
    worker_.reset(::CreateThread(nullptr, 0, &CTvUpd32wDlg::WorkerMain, this, 0, &threadId));
    if (!worker_ && setup_.log != nullptr)
        setup_.log->Line("CTvUpd32wDlg",
                         tavro::LastFailure("CreateThread", "update worker").Describe());
}

void CTvUpd32wDlg::OnStop()
{
    if (!worker_) return;
    // While the worker still runs, Stop only hides the rate and asks for cancellation, keeping
    // worker_; once it has ended, the handle is released.
    if (::WaitForSingleObject(worker_.get(), 0) == WAIT_TIMEOUT) {
        StopRateDisplay();
        if (setup_.flags != nullptr) setup_.flags->cancelRequested = 1;
        return;
    }
    worker_.reset();
}

void CTvUpd32wDlg::CloseWindow()
{
    // Cancellation is asked for first, and the worker gets 100 ms. If it is still running,
    // closeAfterSession is set and the window stays open; otherwise the window is destroyed.
    if (setup_.flags != nullptr) setup_.flags->cancelRequested = 1;
    if (worker_) {
        if (::WaitForSingleObject(worker_.get(), kCloseWaitMs) == WAIT_TIMEOUT) {
            if (setup_.flags != nullptr) setup_.flags->closeAfterSession = 1;
            return;
        }
        worker_.reset();
    }
    Destroy();
}

void CTvUpd32wDlg::ShowWindowNormally()
{
    ::ShowWindow(hwnd(), SW_SHOWNORMAL);
    ::SetForegroundWindow(hwnd());
}

void CTvUpd32wDlg::OpenSettings()
{
    if (!setup_.openSettings) return;
    BeginModalState();
    setup_.openSettings(hwnd());
    EndModalState();
}

void CTvUpd32wDlg::ShowTrayMenu()
{
    if (!trayMenu_) return;
    // Settings is grayed while a session runs or when there is no settings callback.
    const bool settingsAvailable = static_cast<bool>(setup_.openSettings) && !sessionActive_;
    ::EnableMenuItem(trayMenu_.get(), IDM_TRAY_SETTINGS,
                     MF_BYCOMMAND | (settingsAvailable ? MF_ENABLED : MF_GRAYED));
    // The window becomes foreground before TrackPopupMenu and a WM_NULL is posted after it, the
    // usual pattern that makes a tray menu close when the user clicks elsewhere.
    POINT at;
    ::GetCursorPos(&at);
    ::SetForegroundWindow(hwnd());
    ::TrackPopupMenu(trayMenu_.get(), TPM_RIGHTBUTTON, at.x, at.y, 0, hwnd(), nullptr);
    ::PostMessageA(hwnd(), WM_NULL, 0, 0);
}

bool CTvUpd32wDlg::OnCommand(int id, int code, HWND control)
{
    (void)code;
    (void)control;
    switch (id) {
        case IDC_START: OnStart(); return true;
        case IDC_STOP: OnStop(); return true;
        case IDC_SETTINGS:
        // The Settings button and the tray menu's Settings item share one handler.
        case IDM_TRAY_SETTINGS: OpenSettings(); return true;
        case IDC_LOG_DETAILS:
            // The checkbox state is copied into the shared flags on each click.
            if (setup_.flags != nullptr)
                setup_.flags->detailedLog =
                    ::IsDlgButtonChecked(hwnd(), IDC_LOG_DETAILS) == BST_CHECKED;
            return true;
        case IDM_SHOW_WINDOW: ShowWindowNormally(); return true;
        case IDM_TRAY_EXIT: CloseWindow(); return true;
        case IDOK:
        case IDCANCEL: return true;  // Enter and Escape do nothing on the main window
        default: return false;
    }
}

void CTvUpd32wDlg::OnClose()
{
    CloseWindow();
}

void CTvUpd32wDlg::OnDestroy()
{
    // All three timers are killed, whether or not they are running.
    for (UINT_PTR timer : {kRateTimerId, kTrayAnimationTimerId, kWatchdogTimerId})
        ::KillTimer(hwnd(), timer);
    // The tray icon is deleted only if NIM_ADD succeeded.
    if (trayAdded_) {
        NOTIFYICONDATAA data = TrayData(hwnd());
        ::Shell_NotifyIconA(NIM_DELETE, &data);
        trayAdded_ = false;
    }
    // Cleared so MainWindowHandle returns null once the window is gone.
    g_mainWindow = nullptr;
}

void CTvUpd32wDlg::ApplyStatusLine(int line, int kind, const std::string& text)
{
    // Unknown lines and kinds outside 0..kStatusKindCount-1 are ignored before any array is
    // indexed.
    if (line != tvsession::kUpperStatusLine && line != tvsession::kLowerStatusLine) return;
    if (kind < 0 || kind >= kStatusKindCount) return;
    const int i = line - tvsession::kUpperStatusLine;
    // The icon is sent only when the line's kind changes.
    if (statusKind_[i] != kind) {
        ::SendDlgItemMessageA(hwnd(), kStatusIcon[i], STM_SETICON,
                              reinterpret_cast<WPARAM>(statusIcons_[kind].get()), 0);
        statusKind_[i] = kind;
    }
    // Empty text changes only the icon; the previous text stays.
    if (text.empty()) return;
    const std::string shown = tvdialogs::ItemText(hwnd(), kStatusText[i]);
    // Only the first kStatusCompareLength characters are compared, so a text that differs only
    // after them does not replace the shown one.
    if (shown.compare(0, kStatusCompareLength, text, 0, kStatusCompareLength) != 0)
        tvdialogs::SetItemText(hwnd(), kStatusText[i], text);
}

void CTvUpd32wDlg::ApplyProgress(uint64_t done, uint64_t total)
{
    // The first progress report starts the rate timer; StopRateDisplay clears the flag so the next
    // report starts it again.
    if (!rateTimerRunning_) {
        rateTimerRunning_ = true;
        ::SetTimer(hwnd(), kRateTimerId, kRateTimerPeriodMs, nullptr);
    }
    // Range and position are divided by the same scale on each report, so a different total
    // rescales the bar.
    progressScale_ = ProgressScale(total);
    ::SendDlgItemMessageA(hwnd(), IDC_PROGRESS, PBM_SETRANGE32, 0,
                          static_cast<LPARAM>(total / progressScale_));
    ::SendDlgItemMessageA(hwnd(), IDC_PROGRESS, PBM_SETPOS,
                          static_cast<WPARAM>(done / progressScale_), 0);
    // The same done value feeds the rate counter; a 0 there marks a new file.
    rate_.Report(done);
}

void CTvUpd32wDlg::StopRateDisplay()
{
    ::KillTimer(hwnd(), kRateTimerId);
    rateTimerRunning_ = false;
    // Only the rate value is hidden here; a non-running session state also hides the label.
    tvdialogs::ShowItem(hwnd(), IDC_RATE_VALUE, false);
}

void CTvUpd32wDlg::ModifyTray(HICON icon, int tipText)
{
    // Without a tray icon there is nothing to modify.
    if (!trayAdded_) return;
    NOTIFYICONDATAA data = TrayData(hwnd());
    data.uFlags = NIF_ICON | NIF_TIP;
    data.hIcon = icon;
    CopyText(data.szTip, sizeof data.szTip, WindowTextOf(setup_.messages, tipText));
    ::Shell_NotifyIconA(NIM_MODIFY, &data);
}

void CTvUpd32wDlg::ShowFailureBalloon()
{
    if (!trayAdded_) return;
    const DWORD shellVersion = ShellMajorVersion();
    // Shells older than 5 show no balloon.
    if (shellVersion < kShellBalloonVersion) return;
    NOTIFYICONDATAA data = TrayData(hwnd());
    data.uFlags = NIF_INFO;
    CopyText(data.szInfoTitle, sizeof data.szInfoTitle, CaptionText(setup_.messages));
    CopyText(data.szInfo, sizeof data.szInfo, WindowTextOf(setup_.messages, kTextStateFailed));
    // Shell 6 and later use the tray icon as the balloon's picture; 5 uses the information icon.
    data.dwInfoFlags = shellVersion >= kShellUserIconVersion ? NIIF_USER : NIIF_INFO;
    ::Shell_NotifyIconA(NIM_MODIFY, &data);
}

void CTvUpd32wDlg::ApplySessionState(tvsession::SessionState state)
{
    HWND w = hwnd();
    // Only kRunning counts as active, and every other state ends the running display. kFailed gets
    // the failure icon and balloon; all other states get the completed tip.
    const bool running = state == tvsession::SessionState::kRunning;
    sessionActive_ = running;
    if (running) {
        ModifyTray(trayFrames_[0].get(), kTextStateRunning);
        // The animation runs only when there is a tray icon, starting again from frame 0.
        if (trayAdded_) {
            animation_.Restart();
            ::SetTimer(w, kTrayAnimationTimerId, kTrayAnimationPeriodMs, nullptr);
        }
        tvdialogs::ShowItem(w, IDC_LOG_DETAILS, false);
        tvdialogs::ShowItem(w, IDC_STOP, true);
        tvdialogs::ShowItem(w, IDC_PROGRESS, true);
        tvdialogs::EnableItem(w, IDC_START, false);
        return;
    }
    ::KillTimer(w, kTrayAnimationTimerId);
    const bool failed = state == tvsession::SessionState::kFailed;
    ModifyTray(failed ? trayFailed_.get() : trayIdle_.get(),
               failed ? kTextStateFailed : kTextStateCompleted);
    if (failed) ShowFailureBalloon();
    StopRateDisplay();
    for (int id : {IDC_LOG_DETAILS, IDC_STOP, IDC_PROGRESS, IDC_RATE_VALUE, IDC_RATE_LABEL})
        tvdialogs::ShowItem(w, id, false);
    tvdialogs::EnableItem(w, IDC_START, true);
}

void CTvUpd32wDlg::AnimateTray()
{
    // NextFrame returns 0..5, always a valid index into trayFrames_.
    const int frame = animation_.NextFrame();
    ModifyTray(trayFrames_[frame].get(), kTextStateRunning);
}

void CTvUpd32wDlg::ShowRate()
{
    // Each rate-timer tick calls Tick once, so each tick closes one sample.
    const std::string text =
        FormatTransferRate(rate_, WindowTextOf(setup_.messages, kTextRateUnit));
    tvdialogs::SetItemText(hwnd(), IDC_RATE_VALUE, text);
    tvdialogs::ShowItem(hwnd(), IDC_RATE_VALUE, true);
    tvdialogs::ShowItem(hwnd(), IDC_RATE_LABEL, true);
    ::InvalidateRect(Item(IDC_RATE_VALUE), nullptr, TRUE);
}

// The watchdog's tick must not wait for the session: a trip is posted and handled after the
// timer handler has returned.
void CTvUpd32wDlg::OnWatchdogTimer()
{
    // A trip needs a watchdog callback that returns true.
    if (setup_.watchdogTick && setup_.watchdogTick())
        ::PostMessageA(hwnd(), kWatchdogTrippedMessage, 0, 0);
}

// F1: the help file through the HTML help viewer, or the program's box saying there is none.
void CTvUpd32wDlg::ShowHelp(const HELPINFO* request)
{
    if (setup_.helpFile.empty()) {
        // Without a help file, an error box with the close label says so; silentBoxes suppresses
        // it.
        tvsession::MessageBoxRequest box;
        box.mainText = WindowTextOf(setup_.messages, kTextHelpNotFound);
        box.flags = tvsession::kBoxIconError | tvsession::kBoxCloseLabel;
        BeginModalState();
        ShowProgramMessageBox(hwnd(), box, setup_.silentBoxes, instance());
        EndModalState();
        return;
    }
    tavro::UniqueModule viewer(::LoadLibraryA(kHelpViewerLibrary));
    // The entry is fetched through a neutral function-pointer type, as in ShellMajorVersion.
    auto htmlHelp = viewer ? reinterpret_cast<HtmlHelpProc>(reinterpret_cast<void (*)()>(
                                 ::GetProcAddress(viewer.get(), kHelpViewerEntry)))
                           : nullptr;
    // Without the viewer's entry, the failure is logged and no help is shown.
    if (htmlHelp == nullptr) {
        if (setup_.log != nullptr)
            setup_.log->Line("HtmlHelp",
                             tavro::LastFailure("LoadLibraryA", kHelpViewerLibrary).Describe());
        return;
    }
    // A null request uses context 0.
    const DWORD context = request != nullptr ? HelpContextOf(*request) : 0;
    if (htmlHelp(hwnd(), setup_.helpFile.c_str(), kHelpShowContext, context) == nullptr &&
        setup_.log != nullptr)
        setup_.log->Line("HtmlHelp",
                         setup_.helpFile + " not shown at context " + std::to_string(context));
    // The viewer stays loaded while its window is open.
    (void)viewer.release();
}

void CTvUpd32wDlg::OnTimer(UINT_PTR timerId)
{
    switch (timerId) {
        case kRateTimerId:
            // A tick already queued after StopRateDisplay is ignored because of the flag.
            if (rateTimerRunning_) ShowRate();
            break;
        case kTrayAnimationTimerId: AnimateTray(); break;
        case kWatchdogTimerId: OnWatchdogTimer(); break;
        default: break;
    }
}

bool CTvUpd32wDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    switch (message) {
        case kTrayCallbackMessage:
            // Only this icon's callbacks act: a double click posts the show-window command and a
            // right-button release opens the menu; every callback counts as handled.
            if (wParam == kTrayIconId) {
                if (lParam == WM_LBUTTONDBLCLK)
                    ::PostMessageA(hwnd(), WM_COMMAND, MAKEWPARAM(IDM_SHOW_WINDOW, 0), 0);
                else if (lParam == WM_RBUTTONUP)
                    ShowTrayMenu();
            }
            return true;
        case kWatchdogTrippedMessage:
            if (setup_.onWatchdogTrip) setup_.onWatchdogTrip();
            return true;
        // WM_CONTEXTMENU is swallowed, so the window shows no context menu.
        case WM_CONTEXTMENU: return true;
        // WM_HELP is answered TRUE after the help is shown or the error box is closed.
        case WM_HELP:
            ShowHelp(reinterpret_cast<const HELPINFO*>(lParam));
            *result = TRUE;
            return true;
        // All other messages go to the base dialog.
        default: return CDlgBase::OnMessage(message, wParam, lParam, result);
    }
}

HWND MainWindowHandle()
{
    // May be read from any thread; null before OnInitDialog and after OnDestroy.
    return g_mainWindow.load();
}

}  // namespace tvwindow
