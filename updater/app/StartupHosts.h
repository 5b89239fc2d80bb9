// What the engine's start-up steps (the work-offline check, the sweep of files moved aside)
// need from the program before the main window exists: texts from the message table, lines in
// the log, and the program's message box (none in silent runs).
#pragma once

#include <string>

#include "InstallHost.h"
#include "SessionSeams.h"
#include "TransportHost.h"
#include "UpdateSelectionSettings.h"

namespace tvapp {

// Shows the program's message box (no owner window); kNotShown in silent runs.
tvsession::BoxChoice ShowStartupBox(const tvsession::MessageBoxRequest& request, bool silent);

class StartupReporter : public UpdateReporter {
public:
    std::string Message(int number) override;
    void LogLine(const std::string& text) override;
    void StatusLine(int, int, const std::string&) override {}  // no window yet
    void PlayErrorSound() override {}
    void InternalError(const std::string& what) override { LogLine(what); }
};

class StartupTransportHost : public transport::TransportHost {
public:
    explicit StartupTransportHost(bool silent) : silent_(silent) {}
    void ErrorBox(const std::string& text) override;
    // The question box with an "OK" button beside the closing one; a box not shown is No.
    bool AskYesNo(const std::string& text) override;
    bool PrepareDownloadFolder(const std::string&) override { return false; }

private:
    bool silent_;
};

class StartupInstallHost : public tvinstall::Win32InstallHost {
public:
    explicit StartupInstallHost(bool silent) : silent_(silent) {}
    void ShowMessageBox(const std::string& text) override;

private:
    bool silent_;
};

}  // namespace tvapp
