// MainWindow: creation of the main window and the owner the program keeps.
#include "MainWindow.h"

#include <commctrl.h>

#include "Application.h"
#include "ProgramMessageBox.h"
#include "TvUpd32wDlg.h"

namespace tvwindow {

// Stealth hides the window and starts at once. Autostart also starts at once, but the window stays
// visible. IsSilentRun is true for either, so both suppress the message boxes. The tray icon comes
// from the effective settings; sounds come from the options.
void ApplyOptions(MainWindowSetup& setup, const tvupd::UpdateOptions& options,
                  const tvupd::EffectiveSettings& settings)
{
    setup.hidden = options.stealth;
    setup.startAtOnce = options.stealth || options.autoStart;
    setup.silentBoxes = IsSilentRun(options);
    setup.showTrayIcon = settings.showTrayIcon;
    setup.playSounds = options.playSounds;
}

MainWindow::MainWindow(std::unique_ptr<CTvUpd32wDlg> dialog) : dialog_(std::move(dialog)) {}

MainWindow::~MainWindow() = default;

HWND MainWindow::hwnd() const
{
    return dialog_->hwnd();
}

void MainWindow::WaitForSession()
{
    dialog_->WaitForSession();
}

std::optional<int> MainWindow::sessionResult() const
{
    return dialog_->sessionResult();
}

tvsession::SessionWindow& MainWindow::sessionWindow()
{
    return *dialog_;
}

tavro::WinResult<std::unique_ptr<MainWindow>> CreateMainWindow(const MainWindowSetup& setup)
{
    // Both required inputs are checked before any window work, so a missing one fails with
    // ERROR_INVALID_PARAMETER and creates nothing.
    if (setup.flags == nullptr || !setup.runSession)
        return tavro::FailureOf(ERROR_INVALID_PARAMETER, "CreateMainWindow",
                                "flags and the session callback are required");
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    // The progress class is registered here, before the dialog is created.
    controls.dwICC = ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES;
    ::InitCommonControlsEx(&controls);

    auto dialog = std::make_unique<CTvUpd32wDlg>(setup);
    // Creation is modeless with no owner; on failure the dialog object is dropped and its failure
    // returned.
    const tavro::WinStatus made = dialog->CreateModeless(nullptr);
    if (!made) return made.failure();
    tvdialogs::Application::Instance().SetMainWindow(dialog->hwnd());
    // Hidden wins over minimised: hidden and minimised both true gives SW_HIDE.
    const int show = setup.hidden ? SW_HIDE : setup.minimised ? SW_SHOWMINIMIZED : SW_SHOWNORMAL;
    ::ShowWindow(dialog->hwnd(), show);
    return std::make_unique<MainWindow>(std::move(dialog));
}

}  // namespace tvwindow
