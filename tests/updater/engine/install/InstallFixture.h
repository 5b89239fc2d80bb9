// The fixture of the installation tests: a private folder tree (update folder with its
// download folder, targets, the updater's folder, a Windows folder), a reporter that keeps
// every line with the message table's texts, a host that records message boxes, the signed
// test programs, an area statement the tests fill, a process that holds a file open, and the
// system's list of renames at the next start of Windows.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AreaStatement.h"
#include "InstallHost.h"
#include "TempFolder.h"
#include "UniqueHandle.h"
#include "UpdateInstaller.h"

namespace insttest {

struct MessageReporter : UpdateReporter {
    std::vector<std::string> log;
    std::vector<std::string> status;
    int errorSounds = 0;
    std::string Message(int number) override;
    void LogLine(const std::string& text) override { log.push_back(text); }
    void StatusLine(int, int, const std::string& text) override { status.push_back(text); }
    void PlayErrorSound() override { ++errorSounds; }
    void InternalError(const std::string& what) override { log.push_back("internal: " + what); }
    bool Logged(const std::string& line) const;      // a whole line
    bool LoggedPart(const std::string& part) const;  // a part of a line
    std::string All() const;                         // every line, for failure messages
};

struct RecordingHost : tvinstall::InstallHost {
    std::vector<std::string> boxes;
    std::string commonFiles;
    void ShowMessageBox(const std::string& text) override { boxes.push_back(text); }
    std::string CommonFilesFolder() override { return commonFiles; }
};

// A Windows path of a file made by the tests' build (signed programs and the lock holder).
std::string DataFile(const std::string& name);
// A Linux path of the build as the Windows programs see it.
std::string WindowsPathOf(const std::string& linuxPath);
std::string ReadWhole(const std::string& path);
bool WriteWhole(const std::string& path, const std::string& content);
bool Exists(const std::string& path);

// Another process that holds a file open (share "r", "rd" or "image", see lockholder.c) and
// keeps reading it until Release.
class FileHolder {
public:
    FileHolder(const std::string& path, const std::string& share, const std::string& workFolder);
    ~FileHolder();
    bool Holding() const { return holding_; }
    // Ends the hold: "same" when every read the holder made gave the first content, then the
    // first content, as the holder reports it.
    std::string Release();

private:
    std::string ready_, stop_, report_;
    tavro::UniqueHandle process_;
    bool holding_ = false;
};

// The system's list of renames done at the next start of Windows (the session manager's
// PendingFileRenameOperations), kept as it was at construction and put back at destruction,
// so that no test leaves work for a later start of the prefix.
class PendingRenames {
public:
    PendingRenames();
    ~PendingRenames();
    PendingRenames(const PendingRenames&) = delete;
    PendingRenames& operator=(const PendingRenames&) = delete;
    // Whether the list holds source to be renamed to destination (empty: deleted), compared
    // without the system's path prefixes and case.
    bool Holds(const std::string& source, const std::string& destination) const;
    // The list's strings, for failure messages.
    std::string All() const;

private:
    static std::vector<std::string> Read();
    std::string saved_;  // the raw value, empty when there was none
    bool existed_ = false;
};

class InstallTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A record of the list; folder defaults to the target folder.
    CUpdateElement* Add(char action, const std::string& name, const std::string& folder = {},
                        const std::string& arguments = {});
    // Writes the fetched copy of name into the download folder.
    void Fetched(const std::string& name, const std::string& content);
    std::string Target(const std::string& name) const { return dest + name; }
    // Names name with the size and SHA-256 of content in the area statement, which the
    // installer then gets (without a call to Signed it gets none: an unsigned area).
    void Signed(const std::string& name, const std::string& content);
    tvinstall::CUpdateInstaller& Installer();
    bool Install() { return Installer().InstallUpdatedFiles(list); }

    tvtest::TempFolder temp{"tvinst"};
    std::string root, dest, app;
    UpdateSelectionSettings settings;
    tvinstall::InstallOptions options;
    tvarea::AreaStatement statement;
    bool signedArea = false;
    MessageReporter reporter;
    RecordingHost host;
    CUpdateElementList list;
    std::unique_ptr<tvinstall::CUpdateInstaller> installer;
};

}  // namespace insttest
