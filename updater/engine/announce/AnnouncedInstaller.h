// The install step of an announcement: the installer named by the announcement runs only
// after its code signature is verified; exit codes 0 and 1 mark the announcement handled.
#pragma once

#include <cstdint>
#include <string>

#include "Announcement.h"
#include "ProgramRunner.h"
#include "WinResult.h"

namespace tvannounce {

// Exit codes of the installer that mean it did its work.
constexpr uint32_t kInstallerDone = 0;
constexpr uint32_t kInstallerDoneRestart = 1;

// Verifies installerPath's code signature; when valid, runs it with a.cmdLine (hidden when
// the Type bit says so) in workingFolder and waits for its end. A refused installer is not
// started: started stays false and status names the failed check.
tvinstall::ProgramRun RunAnnouncedInstaller(const std::string& installerPath, const Announcement& a,
                                            const std::string& workingFolder);

// Stores SignUpdate := signatureText (the key is made when missing).
tavro::WinStatus MarkAnnouncementHandled(const std::string& settingsKey,
                                         const std::string& signatureText);

// Runs the installer and, when it ended with kInstallerDone or kInstallerDoneRestart, marks
// the announcement handled.
tvinstall::ProgramRun InstallAnnouncedVersion(const std::string& installerPath,
                                              const Announcement& a,
                                              const std::string& workingFolder,
                                              const std::string& settingsKey);

}  // namespace tvannounce
