// The session's side of the engine's seams, over the main window, the log and the message
// table: the reporter (log, status lines, error sound), the prompts (the program's message
// box), the transport's host (watchdog, progress, download folder) and the installation's host.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "InstallHost.h"
#include "SessionSeams.h"
#include "TransportHost.h"
#include "UpdatePrompts.h"
#include "UpdateSelectionSettings.h"

namespace tvupd {
class UpdateLog;
class UpdaterMessages;
}  // namespace tvupd

namespace tvsession {

class Watchdog;

// Texts come from the message table (its defaults when the table was not built); lines go to
// the log, status lines and the error sound to the window.
class SessionReporter : public UpdateReporter {
public:
    SessionReporter(tvupd::UpdateLog* log, tvupd::UpdaterMessages* messages, SessionWindow& window)
        : log_(log), messages_(messages), window_(window)
    {}
    std::string Message(int number) override;
    void LogLine(const std::string& text) override;
    void StatusLine(int line, int kind, const std::string& text) override;
    void PlayErrorSound() override { window_.PlayErrorSound(); }
    void InternalError(const std::string& what) override { LogLine(what); }

private:
    tvupd::UpdateLog* log_;
    tvupd::UpdaterMessages* messages_;
    SessionWindow& window_;
};

// The engine's boxes as the program's message box. Questions get the table's "OK" and
// "Cancel" texts on the two extra buttons (the table has no Yes and No texts); a box not shown
// (silent run) answers No or Cancel to a question.
class SessionPrompts : public tavro::UpdatePrompts {
public:
    SessionPrompts(UpdateReporter& reporter, SessionWindow& window)
        : reporter_(reporter), window_(window)
    {}
    tavro::PromptAnswer ShowBox(const std::string& headline, const std::string& detail,
                                tavro::PromptIcon icon, tavro::PromptButtons buttons) override;

private:
    UpdateReporter& reporter_;
    SessionWindow& window_;
};

// The icon flag of the program's message box for a prompt icon.
uint32_t BoxIconOf(tavro::PromptIcon icon);

class SessionInstallHost : public tvinstall::InstallHost {
public:
    using StepObserver = std::function<void(const char* step, const std::string& path)>;
    SessionInstallHost(SessionWindow& window, Watchdog* watchdog, StepObserver observer)
        : window_(window), watchdog_(watchdog), observer_(std::move(observer))
    {}
    void ShowMessageBox(const std::string& text) override;
    std::string CommonFilesFolder() override { return system_.CommonFilesFolder(); }
    // Every change on disk is progress (and goes to the observer).
    void StepDone(const char* step, const std::string& path) override;

private:
    SessionWindow& window_;
    Watchdog* watchdog_;
    StepObserver observer_;
    tvinstall::Win32InstallHost system_;
};

class SessionTransportHost : public transport::TransportHost {
public:
    SessionTransportHost(SessionWindow& window, Watchdog* watchdog, SessionPrompts& prompts,
                         UpdateReporter& reporter, tvinstall::InstallHost& installHost,
                         UpdateSelectionSettings& selection, bool stealth)
        : window_(window),
          watchdog_(watchdog),
          prompts_(prompts),
          reporter_(reporter),
          installHost_(installHost),
          selection_(selection),
          stealth_(stealth)
    {}
    void KickWatchdog() override;
    void ShowTransferProgress(uint64_t done, uint64_t total) override
    {
        window_.ShowTransferProgress(done, total);
    }
    void ErrorBox(const std::string& text) override;
    bool AskYesNo(const std::string& text) override;
    bool MainWindowExists() override { return true; }
    // The download folder of the attempt, made by the installation side (which also sets
    // it in the selection settings).
    bool PrepareDownloadFolder(const std::string& folder) override;

private:
    SessionWindow& window_;
    Watchdog* watchdog_;
    SessionPrompts& prompts_;
    UpdateReporter& reporter_;
    tvinstall::InstallHost& installHost_;
    UpdateSelectionSettings& selection_;
    bool stealth_;
};

}  // namespace tvsession
