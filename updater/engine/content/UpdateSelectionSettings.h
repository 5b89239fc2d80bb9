// What the update-list reader and the file selection take from the rest of the updater: the
// option values and folders (filled from UpdateOptions and the application object), the
// platform facts, and two narrow interfaces for reporting and for folder work.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct UpdateSelectionSettings {
    // Modes.
    bool updateAll = false;          // UA / UpdateAllFiles
    bool basesOnly = false;          // UVB / UpdateVirusBasesOnly
    bool languagesOnly = false;      // ULNG
    bool fetchNotInstalled = false;  // OLD
    bool noLzma = false;             // NOLZMA
    bool noPatch = false;            // NOPATCH
    bool localSource = false;        // the update source is a folder

    // Folders, each ending with a backslash (empty = not set).
    std::string updateFolder;
    std::string downloadFolder;  // "Tavro32.tmp" under the update folder, or the source folder
    std::string engineFolder;
    std::string baseFolder;
    std::string filterFolder;   // empty when the common application-data folder is unknown
    std::string systemFolder;   // for "%SYSDIR%" and "%SYSDIR64%"
    std::string windowsFolder;  // for "%WINDIR%"
    std::string appPath;        // folder of the running updater, without trailing backslash
    std::string settingsFile;   // the updater's ini file of this run (empty: the one beside it)

    // MDEF user macros ("%NAME%", value) in the order they were defined.
    std::vector<std::pair<std::string, std::string>> userMacros;

    // Platform.
    bool platform9x = false;
    bool platformNT = true;
    unsigned osMajor = 6;
    unsigned osMinor = 1;
    bool onWin64 = false;  // running under 64-bit Windows

    // Installed components (registry, read once at start).
    bool parentalControl = false;
    bool webGate = false;

    // Set by the user interface; polled between steps.
    const volatile int* cancelRequested = nullptr;

    bool Cancelled() const { return cancelRequested && *cancelRequested; }
};

// Numbers of the updater's message table used here, with their default texts.
enum UpdateMessage {
    kMsgNotFound = 7,              // "not found"
    kMsgPresent = 10,              // "present"
    kMsgInvalidCheckSum = 42,      // "invalid check sum"
    kMsgCannotCreateFile = 47,     // "Cannot create file"
    kMsgNotInstalledSkipped = 50,  // "not installed - skipped"
    kMsgFolderCreated = 481,       // "Folder created"
    kMsgFolderNotCreated = 482,    // "Unable to create folder"
};
const char* DefaultUpdateMessageText(int number);

// Reporting: the updater log, the main window's status lines and the error sound.
class UpdateReporter {
public:
    virtual ~UpdateReporter() = default;
    virtual std::string Message(int number) { return DefaultUpdateMessageText(number); }
    virtual void LogLine(const std::string& text) = 0;
    // Status line 1 or 2 of the main window with an icon kind (0 none .. 3 error).
    virtual void StatusLine(int line, int kind, const std::string& text) = 0;
    virtual void PlayErrorSound() = 0;
    virtual void InternalError(const std::string& what) = 0;
};

// Folder work the list reader needs (real Windows calls in the product).
class UpdateFolderOps {
public:
    virtual ~UpdateFolderOps() = default;
    // Expands %NAME% environment variables; unknown names stay as written.
    virtual std::string ExpandEnvironment(const std::string& text) = 0;
    virtual bool IsDirectory(const std::string& path) = 0;
    // Creates the missing levels of a drive-letter path one by one.
    virtual bool CreateFolderPath(const std::string& path) = 0;
};
