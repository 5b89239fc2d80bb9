// CTvUpd32wDlg: the updater's main window (dialog resource 102). It shows what the update
// session does (two status lines, progress, transfer rate, session state), starts the session
// on a worker thread, and carries the tray icon with its animation, balloon and menu. The
// session's calls arrive on the worker thread and are carried out on the window's thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <optional>
#include <string>

#include "DlgBase.h"
#include "GuiHandles.h"
#include "MainWindow.h"
#include "RateCounter.h"
#include "SessionSeams.h"
#include "TrayAnimation.h"
#include "UniqueHandle.h"

namespace tvwindow {

constexpr int kStatusKindCount = 4;
// Characters of a status text compared with the shown text.
constexpr std::size_t kStatusCompareLength = 1024;

// Whether PlayErrorSound plays: sounds on, not a stealth run, and a file named.
bool ErrorSoundWanted(const MainWindowSetup& setup);
// The progress bar's 32-bit range for a total of bytes: the divisor that brings the total
// within the range (1 when it fits).
uint64_t ProgressScale(uint64_t total);
// The context id F1 passes to the help viewer: the request's context id for a context request,
// 0 otherwise.
DWORD HelpContextOf(const HELPINFO& request);

class CTvUpd32wDlg : public CDlgBase, public tvsession::SessionWindow {
public:
    explicit CTvUpd32wDlg(const MainWindowSetup& setup);
    ~CTvUpd32wDlg() override;

    // tvsession::SessionWindow (worker thread).
    void SetStatusLine(int line, int kind, const std::string& text) override;
    void ShowTransferProgress(uint64_t done, uint64_t total) override;
    void StopTransferDisplay() override;
    void ShowSessionState(tvsession::SessionState state) override;
    void Redraw() override;
    void PlayErrorSound() override;
    tvsession::BoxChoice ShowMessageBox(const tvsession::MessageBoxRequest& request) override;
    void EndAfterSession() override;
    void StartWatchdogTimer(unsigned periodMs) override;
    void StopWatchdogTimer() override;

    void WaitForSession();
    std::optional<int> sessionResult() const;
    bool trayIconShown() const { return trayAdded_; }

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    void OnTimer(UINT_PTR timerId) override;
    void OnClose() override;
    void OnDestroy() override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    // Window-thread steps.
    void LoadIcons();
    void SetTexts();
    void AddTrayIcon();
    void BuildTrayMenu();
    void OnStart();
    void OnStop();
    void CloseWindow();
    void ShowWindowNormally();
    void OpenSettings();
    void ShowTrayMenu();
    void ApplyStatusLine(int line, int kind, const std::string& text);
    void ApplyProgress(uint64_t done, uint64_t total);
    void StopRateDisplay();
    void ApplySessionState(tvsession::SessionState state);
    void ModifyTray(HICON icon, int tipText);
    void ShowFailureBalloon();
    void AnimateTray();
    void ShowRate();
    void OnWatchdogTimer();
    void ShowHelp(const HELPINFO* request);
    // Carries work to the window thread; nothing happens once the window is gone.
    void OnWindowThread(const std::function<void()>& work);

    static DWORD WINAPI WorkerMain(void* self);

    MainWindowSetup setup_;
    tavro::UniqueIcon statusIcons_[kStatusKindCount];
    int statusKind_[2] = {-1, -1};
    tavro::UniqueIcon trayIdle_;
    tavro::UniqueIcon trayFailed_;
    tavro::UniqueIcon trayFrames_[kTrayFrameCount];
    tavro::UniqueIcon smallIcon_;
    tavro::UniqueIcon largeIcon_;
    tavro::UniqueFont largerFont_;
    tavro::UniqueMenu trayMenu_;
    bool trayAdded_ = false;
    bool sessionActive_ = false;
    bool rateTimerRunning_ = false;
    RateCounter rate_;
    TrayAnimation animation_;
    uint64_t progressScale_ = 1;
    HWND window_ = nullptr;  // kept for posting after the worker's last call
    tavro::UniqueHandle worker_;
    std::atomic<bool> hasResult_{false};
    std::atomic<int> result_{0};
};

}  // namespace tvwindow
