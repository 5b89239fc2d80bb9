// The program's entry to its main window: what the window needs from the program
// (MainWindowSetup), its creation as a modeless dialog, and the owner the program keeps until
// its exit. The window runs update sessions on a worker thread through the program's callback
// and ends the program's message loop (tvdialogs::Application) by being destroyed.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "SessionSeams.h"
#include "UpdateOptions.h"
#include "WinResult.h"
#include "WindowIds.h"

namespace tvupd {
class UpdateLog;
class UpdaterMessages;
}  // namespace tvupd
namespace tvwindow {

struct MainWindowSetup {
    HINSTANCE instance = nullptr;     // module of the resources (null: the program)
    tvupd::UpdateLog* log = nullptr;  // may be null
    const tvupd::UpdaterMessages* messages = nullptr;  // null: the process's message table
    tvsession::SessionFlags* flags = nullptr;          // required; lives as long as the program

    bool hidden = false;       // stealth: the window stays hidden, no tray icon
    bool startAtOnce = false;  // stealth or autoStart: the start command is posted at once
    bool silentBoxes = false;  // ST or GO: none of the program's message boxes is shown
    bool minimised = false;    // shown minimised instead of normally
    bool showTrayIcon = true;  // the "ShowTrayIcon" setting
    bool playSounds = false;   // the "PlaySounds" setting
    std::string errorSound;    // absolute path of the error sound, or empty
    std::string helpFile;      // the help file chosen at start-up, or empty (F1 then says so)

    // Runs one update session on the worker thread; returns the session's result (the
    // program's exit code). Required.
    std::function<int(tvsession::SessionWindow& window)> runSession;
    // One tick of the watchdog's timer (window thread, while the session's timer runs):
    // returns true when the watchdog tripped; typically the program's Watchdog::Tick. The
    // program attaches its watchdog to sessionWindow() of the created window.
    std::function<bool()> watchdogTick;
    // The watchdog tripped (window thread, posted after the tick, never inside it): the
    // program ends the stalled session.
    std::function<void()> onWatchdogTrip;
    // Opens the settings sheet modally over owner (window thread); empty: the settings
    // button and the tray item are greyed.
    std::function<void(HWND owner)> openSettings;

    int applicationIconId = IDI_APPLICATION_ICON;  // caption icons at both sizes
    int productIconId = IDI_PRODUCT;               // the product picture in the window
};

// Fills the run-mode fields of setup from the options and the effective settings:
// hidden, startAtOnce, silentBoxes, showTrayIcon, playSounds.
void ApplyOptions(MainWindowSetup& setup, const tvupd::UpdateOptions& options,
                  const tvupd::EffectiveSettings& settings);

class CTvUpd32wDlg;

// Owner of the main window object. The window itself may already be destroyed (that is how
// the program ends); the owner still holds the session worker until it is waited for.
class MainWindow {
public:
    explicit MainWindow(std::unique_ptr<CTvUpd32wDlg> dialog);
    // Waits for the session worker, then destroys the window if it still exists.
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // The window, or null once destroyed.
    HWND hwnd() const;
    // Waits without limit for the session worker (if one was started).
    void WaitForSession();
    // The result of the last session that returned; empty when none ran.
    std::optional<int> sessionResult() const;
    // The window as the session sees it (for the program's own use on the worker thread).
    tvsession::SessionWindow& sessionWindow();

private:
    std::unique_ptr<CTvUpd32wDlg> dialog_;
};

// Creates the main window (dialog resource 102) as a modeless dialog, shows it as the setup
// says and makes it the application's main window.
tavro::WinResult<std::unique_ptr<MainWindow>> CreateMainWindow(const MainWindowSetup& setup);

// The live main window, or null (the single-instance watcher posts command 1001 to it).
HWND MainWindowHandle();

}  // namespace tvwindow
