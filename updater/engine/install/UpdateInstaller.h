// CUpdateInstaller: puts the files of one update in place. Fetched copies are moved (or
// copied) from the download folder to their targets, files in use are replaced through a
// ".new" copy and ReplaceOrDeleteLater, '-' records delete by mask, '!' programs are checked
// and run, and the registration tool is told the installed names. Every target is judged by
// the target rules first, and with a signed area every final file is checked against the
// area's statement before it is placed. The results tell the session whether a restart is
// needed and what changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "AreaStatement.h"
#include "InstallHost.h"
#include "ProgramRunner.h"
#include "SignatureAnchors.h"
#include "TargetRules.h"
#include "UpdateElement.h"
#include "UpdateSelectionSettings.h"
#include "WinInitRenames.h"
#include "WinResult.h"

namespace tvinstall {

struct InstallOptions {
    bool stealth = false;  // silent run: no message boxes, programs hidden
    int rebootMode = 0;    // handed to the registration tool
    uint32_t programWaitLimitMs = kProgramWaitLimitMs;
};

struct InstallResults {
    bool restartNeeded = false;
    bool filesChanged = false;
    bool basesChanged = false;
    bool error = false;
    std::vector<std::string> installedNames;  // in the order they were placed
};

// The folders an update of these settings may touch (see TargetRules.h).
tvtargets::ProductFolders ProductFoldersOf(const UpdateSelectionSettings& settings);

class CUpdateInstaller {
public:
    static constexpr const char* kRegistrationTool = "tvrreg.exe";
    static constexpr const char* kRegistrationKeyParent = "CLSID\\";

    // Logged before the target of an entry the target rules refuse, after the reason.
    static constexpr const char* kRefusedEntry = "Entry refused, ";
    // Logged before the full path of every file placed or deleted.
    static constexpr const char* kPlacedFile = "Placed - ";
    static constexpr const char* kDeletedFile = "Deleted - ";

    // anchors: the trust anchors programs are checked against (the built-in ones in the
    // product). statement: the verified statement of the area the files came from; null for
    // an unsigned area the administrator accepted. Both outlive the installer.
    CUpdateInstaller(const UpdateSelectionSettings& settings, const InstallOptions& options,
                     UpdateReporter& reporter, InstallHost& host,
                     const tavro::FileSignatureAnchors& anchors,
                     const tvarea::AreaStatement* statement)
        : settings_(settings),
          options_(options),
          reporter_(reporter),
          host_(host),
          anchors_(anchors),
          statement_(statement),
          folders_(ProductFoldersOf(settings)),
          winInit_(settings.windowsFolder)
    {}

    // Installs every record of list; true when nothing failed and the user did not abort.
    // Records whose folder begins with "%SYSDIR64%" keep the resolved folder.
    bool InstallUpdatedFiles(CUpdateElementList& list);

    // With a destination, existing (a ".new" copy) is to replace it; without one, existing
    // is to be deleted. True when done now; false when left to the next start of Windows or
    // when it could not even be scheduled.
    bool ReplaceOrDeleteLater(const std::string& existing, const std::string& destination = {});

    InstallResults& Results() { return results_; }
    const WinInitRenames& RenameFile() const { return winInit_; }
    // The registry key (under the classes root) that holds the installed names for the
    // registration tool; empty until the tool was prepared.
    const std::string& RegistrationKey() const { return registrationKey_; }

private:
    void InstallRecord(CUpdateElement& element);
    void PlaceFile(CUpdateElement& element);
    void PlaceThroughNewCopy(const CUpdateElement& element, const std::string& copy,
                             const std::string& target);
    void DeleteMatching(const CUpdateElement& element);
    void RunInstalledProgram(const CUpdateElement& element, const std::string& target);
    void RunRegistrationTool();
    void DeleteFetchedPrograms(CUpdateElementList& list);

    bool ReplaceOnNt(const std::string& existing, const std::string& destination);
    bool DeleteOnNt(const std::string& existing);
    bool LeaveToRestart(const std::string& existing, const std::string& destination);
    bool ScheduleOn9x(const std::string& existing, const std::string& destination);

    // Contract: true unless path is a program module whose signature does not verify (in
    // all-files mode too).
    bool StagedProgramValid(const std::string& path) const;
    // A local source's copy staged beside its target: the file the statement names, and a
    // program module only with its code signature; the failure says which.
    tavro::WinStatus CheckStagedCopy(const CUpdateElement& element, const std::string& staged);
    void ReportStagedRefusal(const CUpdateElement& element, const tavro::WinStatus& refusal);
    bool SignatureValid(const std::string& path) const;
    // The target rules on a placement: false (the entry refused, logged) when the target may
    // not take this fetched copy.
    bool PlacementAllowed(const CUpdateElement& element, const std::string& copy,
                          const std::string& target);
    // With a statement: whether the file matches the statement's object of that name; a
    // mismatch is logged with its detail.
    bool MatchesStatement(const std::string& name, const std::string& path);
    // A fetched copy that is not placed (refused or failing its check) is deleted, outside
    // local-source mode, so that nothing resumes from it.
    void DiscardCopy(const std::string& copy);
    void RefuseEntry(const CUpdateElement& element, const std::string& target,
                     tvtargets::TargetVerdict verdict);
    void ReportError(const std::string& line);  // sound, log, status line, error flag
    void ShowAndLog(const std::string& line);
    std::string Text(int number) { return reporter_.Message(number); }

    const UpdateSelectionSettings& settings_;
    InstallOptions options_;
    UpdateReporter& reporter_;
    InstallHost& host_;
    const tavro::FileSignatureAnchors& anchors_;
    const tvarea::AreaStatement* statement_;
    tvtargets::ProductFolders folders_;
    WinInitRenames winInit_;
    InstallResults results_;
    std::string registrationKey_;
};

// Whether the file begins with the two bytes of a program module ("MZ").
bool IsProgramModule(const std::string& path);
// Whether placing name changes what the scanning service loads (bases and engine).
bool IsBaseOrEngine(const std::string& name);

}  // namespace tvinstall
