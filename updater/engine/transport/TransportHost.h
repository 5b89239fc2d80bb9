// What the transport needs from the session driver and the main window, and the settings it
// runs with. The session driver implements TransportHost; tests record what it is told.
#pragma once

#include <cstdint>
#include <string>

namespace transport {

// Host name sent in the Host header to servers of the standard server list.
constexpr const char* kDefaultUpdateHost = "update.tavro.com";
// Name of the download folder inside the update folder (HTTP mode).
constexpr const char* kDownloadFolderName = "Tavro32.tmp";

class TransportHost {
public:
    virtual ~TransportHost() = default;
    // Resets the session's no-progress watchdog.
    virtual void KickWatchdog() {}
    // Transfer progress of the current file (bytes done of total).
    virtual void ShowTransferProgress(uint64_t /*done*/, uint64_t /*total*/) {}
    // An error message box (the caller decides quiet and silent modes before calling).
    virtual void ErrorBox(const std::string& /*text*/) {}
    // A Yes/No question; true for Yes.
    virtual bool AskYesNo(const std::string& /*text*/) { return false; }
    // Whether the main window exists (connection events reach status line 1 only then).
    virtual bool MainWindowExists() { return false; }
    // Makes the download folder ready for a server attempt; false stops the attempt.
    virtual bool PrepareDownloadFolder(const std::string& folder) = 0;
};

struct TransportSettings {
    std::string updateFolder;  // ends with "\"; the download folder lies inside it
    bool detailedLogging = false;
    bool silent = false;  // option ST: no questions, no boxes
    std::string defaultHost = kDefaultUpdateHost;
    // The operating system's version for the agent string.
    unsigned osMajor = 0;
    unsigned osMinor = 0;
    unsigned osBuild = 0;
    // Set by the user interface; read at each check point.
    const volatile int* cancelRequested = nullptr;

    bool Cancelled() const { return cancelRequested && *cancelRequested; }
};

// Result of one DownloadFile.
enum TransferOutcome {
    kTransferOk = 0,
    kTransferFileError = 100,
    kTransferDiskFull = 102,
    kTransferNetworkError = 200,
    kTransferOtherFailure = 300,  // also cancellation
};

}  // namespace transport
