// One update session: the server attempts from the server list to the installed files, the
// follow-up program, the outdated-updater notice and the outcome (the files-updated event,
// the resident service's notification, the restart hand-over). RunUpdateSession runs on the
// main window's worker thread and returns the session result.
#pragma once

#include <functional>
#include <string>

#include "SessionSeams.h"
#include "Watchdog.h"

namespace tvupd {
struct UpdateOptions;
class UpdateLog;
class UpdaterMessages;
}  // namespace tvupd

namespace tvsession {

// Session results (also the program's exit code after a session).
enum SessionResult : int {
    kSessionSuccess = 0,
    kSessionFileAccessDenied = 101,
    kSessionDiskFull = 102,
    kSessionInternetError = 200,
    kSessionNoConnection = 201,
    kSessionOtherFailure = 300,  // cancellation included
    kSessionUnsignedArea = 310,  // the last server's area has no signed statement
    kSessionAreaRefused = 311,   // its statement does not verify or has expired
};

// Folders and files the program resolved at start.
struct SessionPaths {
    std::string updateFolder;  // ends with "\"
    std::string updateRoot;    // "X:\" or "\\server\share\"
    std::string modulePath;    // the running executable
    std::string engineFile;    // absolute EnginePath
    std::string engineFolder;  // empty or ending with "\"
    std::string baseFolder;    // empty or ending with "\"
    std::string errorSound;    // absolute ErrorWav
    std::string logFile;       // the log file's path
};

struct SessionPlatform {
    unsigned osMajor = 0, osMinor = 0, osBuild = 0;
    bool win9x = false;
    bool parentalControlInstalled = false;  // optional components, read at start
    bool webGateInstalled = false;
};

// Everything RunUpdateSession works with; owned by the program, alive for the whole session.
struct SessionContext {
    tvupd::UpdateOptions* options = nullptr;
    tvupd::UpdateLog* log = nullptr;
    tvupd::UpdaterMessages* messages = nullptr;
    SessionPaths paths;
    SessionPlatform platform;
    SessionFlags* flags = nullptr;
    SessionWindow* window = nullptr;
    InstanceSignals* instances = nullptr;  // null when the named objects could not be made
    Watchdog* watchdog = nullptr;
    // The new-version announcement: called with the fetched announcement file; true when the
    // user chose the new version (the session then ends and the window closes). Empty: no
    // announcement handling.
    std::function<bool(const std::string& announcementPath)> checkNewVersion;
    // The restart rule after a successful session, given whether the installation needs a
    // restart. Empty: nothing to do.
    std::function<void(bool restartNeeded)> restartHandover;
};

// Runs one session to its end and returns a SessionResult; also stores it as the program's
// exit code through exitCode.
int RunUpdateSession(SessionContext& context, int& exitCode);

// Logs the engine library's installed version ("%s: %lu.%02lu", 401 when unreadable).
void LogInstalledVersion(const SessionContext& context);

}  // namespace tvsession
