// CTvUpd32wApp: the updater program's start and end. InitInstance runs the start-up steps in
// their fixed order and either creates the main window (the message loop then runs) or ends
// the program; ExitInstance waits for the session, closes everything in order and gives the
// exit code. The settings window and the reboot prompt are hooks filled by later work.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "GuardHandles.h"
#include "GuiHandles.h"
#include "InstancesThread.h"
#include "SessionSeams.h"
#include "UniqueHandle.h"
#include "Watchdog.h"

namespace tvwindow {
class MainWindow;
}  // namespace tvwindow

namespace tvapp {

// Exit code of a start that ended before a window (after the guards were made), of a second
// instance and of a SETTINGS run.
constexpr int kExitNotStarted = -1;
// Exit code when the Windows Sockets library cannot be started (before anything else).
constexpr int kExitSocketsFailed = 401;

// Work of later parts of the program, called at their places; empty: nothing happens.
struct AppHooks {
    std::function<void(HWND owner)> showSettings;  // settings window, modal (owner may be null)
    std::function<void()> rebootPrompt;  // the reboot prompt; returns when answered (empty:
                                         // the program's own CRebootThread)
};

class CTvUpd32wApp {
public:
    explicit CTvUpd32wApp(AppHooks hooks = {});
    ~CTvUpd32wApp();
    CTvUpd32wApp(const CTvUpd32wApp&) = delete;
    CTvUpd32wApp& operator=(const CTvUpd32wApp&) = delete;

    // The start-up steps; true when the message loop is to run (a main window exists, or a
    // SETTINGS run that ends at once). rawCommandLine: the text after the program's name.
    bool InitInstance(HINSTANCE instance, const std::string& rawCommandLine);
    // Waits for the session, closes the window, the reboot prompt when one is due, stops the
    // watcher, closes the log; returns exitCode.
    int ExitInstance();
    bool hasMainWindow() const { return mainWindow_ != nullptr; }

    // Members the other parts read (see the class comment of each step).
    int exitCode = 0;
    std::string logFile;
    OSVERSIONINFOEXA osVersion{};
    std::string updateRoot;
    std::string modulePath;
    std::string engineFile;
    std::string updateFolder;
    std::string errorSound;
    int languageMissing = 1;
    tavro::UniqueIcon smallIcon, largeIcon;
    std::unique_ptr<WardenHandle> guardHandle;
    std::unique_ptr<WardenG3Handle> guardHandle2;
    std::string engineFolder;
    std::string baseFolder;

private:
    // Start-up steps in their order; each returns false when the program is to end.
    bool StartSockets();
    bool MakeGuardHandles();
    bool BuildMessages();
    void ReadComputerName();
    void CollectCommandLine();
    bool ReadSystemFolders();
    void LoadSettings();
    void LoadLanguage();
    void ReportRejectedOptions();
    void ResolveFolders();
    bool StartInstanceWatcher();
    bool ChooseUpdateFolder();
    bool CreateMissingFolders();
    bool HandleHelpRequest();
    void ResolveFiles();
    bool CheckOperatingSystem();
    void OpenLogWithHeader();
    void LogSquattedPipe();
    bool CheckAdministrator();
    void LoadIcons();
    bool CheckOnline();
    void ReadComponents();
    void SweepOldFiles();
    bool CreateWindowAndStart();

    int RunSession(tvsession::SessionWindow& window);
    void RestartHandover(bool restartNeeded);
    void WatchdogTrip();
    void EndThroughMainWindow();
    void InternalError(const char* what, unsigned line);
    tvsession::BoxChoice Box(const std::string& main, const std::string& detail, uint32_t icon);
    bool silent() const;

    AppHooks hooks_;
    HINSTANCE instance_ = nullptr;
    bool socketsStarted_ = false;
    std::string computerName_;
    std::string collectedCommandLine_;
    std::string registryKeyWord_;
    std::string systemFolder_, windowsFolder_, tempFolder_;
    std::vector<std::string> words_;
    tvupd::OptionWords optionWords_;
    bool iniUnreadable_ = false;
    std::string iniFailure_;
    bool parentalControl_ = false, webGate_ = false;
    bool win9x_ = false;
    std::string helpFile_;  // the help file chosen at start (step 17), or empty

    tvsession::SessionFlags flags_;
    tvsession::Watchdog watchdog_;
    tavro::UniqueHandle sessionEnded_;
    std::unique_ptr<tvinstance::CInstancesThread> instances_;
    std::unique_ptr<tvwindow::MainWindow> mainWindow_;
};

}  // namespace tvapp
