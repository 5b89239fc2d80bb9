// Download folder and sweep over the Windows file functions.
#include "DownloadFolder.h"

#include <windows.h>

#include "AccessControl.h"
#include "CaseCompare.h"
#include "FolderWork.h"
#include "InstallMessages.h"
#include "Placement.h"
#include "ReplacementJournal.h"
#include "WinResult.h"

namespace tvinstall {
namespace {

// Contract: the owner and this account asked of the system for DownloadFolderReusable; a
// system without file security reuses the folder.
bool MayReuseDownloadFolder(const std::string& folder, DWORD attributes)
{
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return false;
    auto owner = tavro::FileOwnerSid(folder);
    if (!owner) return owner.failure().error == ERROR_CALL_NOT_IMPLEMENTED;
    auto own = tavro::CurrentUserSid();
    return own && DownloadFolderReusable(attributes, owner.value(), own.value());
}

// Contract: a folder that may not be reused is renamed aside ("NAME.<n>.delete_on_reboot",
// the first free n; a reparse point is renamed itself, never what it points to).
tavro::WinStatus MoveForeignFolderAside(const std::string& folder)
{
    constexpr int kMaxAsideNames = 1000;
    for (int n = 0; n < kMaxAsideNames; ++n) {
        const std::string aside = folder + "." + std::to_string(n) + kAsideSuffix;
        if (MoveFileA(folder.c_str(), aside.c_str())) return tavro::WinStatus::Ok();
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS)
            return tavro::FailureOf(error, "MoveFileA", folder);
    }
    return tavro::FailureOf(ERROR_ALREADY_EXISTS, "MoveFileA", folder);
}

tavro::WinStatus MakeDownloadFolder(const std::string& folder)
{
    DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        if (MayReuseDownloadFolder(folder, attributes)) return tavro::WinStatus::Ok();
        if (auto moved = MoveForeignFolderAside(folder); !moved) return moved;
    } else if (attributes != INVALID_FILE_ATTRIBUTES) {
        MakeWritable(folder);
        if (!DeleteFileA(folder.c_str())) return tavro::LastFailure("DeleteFileA", folder);
    }
    // Made fresh with its own list: nobody but the system and the administrators writes in it.
    auto descriptor = tavro::DescriptorFromSddl(tavro::DownloadFolderSddl());
    if (!descriptor && descriptor.failure().error != ERROR_CALL_NOT_IMPLEMENTED)
        return descriptor.failure();
    SECURITY_ATTRIBUTES security{sizeof security, descriptor ? descriptor.value().get() : nullptr,
                                 FALSE};
    if (!CreateDirectoryA(folder.c_str(), descriptor ? &security : nullptr))
        return tavro::LastFailure("CreateDirectoryA", folder);
    return tavro::WinStatus::Ok();
}

// "NAME" of "NAME.<digits>.delete_on_reboot"; empty for any other name.
std::string ReplacedNameOf(const std::string& asideName)
{
    const std::string suffix = kAsideSuffix;
    if (asideName.size() <= suffix.size() ||
        !tavro::EqualsNoCase(asideName.substr(asideName.size() - suffix.size()), suffix))
        return std::string();
    std::string rest = asideName.substr(0, asideName.size() - suffix.size());
    size_t dot = rest.rfind('.');
    if (dot == std::string::npos || dot + 1 == rest.size()) return std::string();
    for (size_t i = dot + 1; i < rest.size(); ++i)
        if (rest[i] < '0' || rest[i] > '9') return std::string();
    return rest.substr(0, dot);
}

void DeleteMatchingIn(const std::string& folder, const char* mask, InstallHost& host)
{
    for (const std::string& name : FilesMatching(folder, mask)) {
        const std::string path = folder + name;
        MakeWritable(path);
        if (DeleteFileA(path.c_str())) host.StepDone("delete", path);
    }
}

// Copies the update list of this attempt over the one kept in the update folder. An attempt
// that ended before a list came (a dead server, a source without one) leaves the kept list
// as it is and logs nothing; a list that is there but cannot be copied logs the cause.
void KeepFetchedList(const std::string& fetchedList, const std::string& keptList,
                     UpdateReporter& reporter, InstallHost& host)
{
    if (!IsFile(fetchedList)) return;
    MakeWritable(keptList);
    if (auto copied = CopyIntoPlace(fetchedList, keptList, host); !copied)
        reporter.LogLine(copied.failure().Describe());
}

}  // namespace

bool DownloadFolderReusable(unsigned long attributes, const std::string& ownerSid,
                            const std::string& ownSid)
{
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return false;
    return ownerSid == ownSid || ownerSid == tavro::account::kAdministratorsSid ||
           ownerSid == tavro::account::kLocalSystemSid;
}

bool PrepareDownloadFolder(UpdateSelectionSettings& settings, bool stealth,
                           UpdateReporter& reporter, InstallHost& host)
{
    const std::string folder = settings.updateFolder + kDownloadFolderName;
    tavro::WinStatus made = MakeDownloadFolder(folder);
    if (made) {
        settings.downloadFolder = folder + "\\";
        return true;
    }
    const std::string line = reporter.Message(kMsgCannotCreateTempFolder) + " " +
                             tavro::SystemErrorText(made.failure().error) + " " + folder;
    if (!stealth) host.ShowMessageBox(line);
    reporter.LogLine(line);
    return false;
}

void CleanupDownloadFolder(const UpdateSelectionSettings& settings, CUpdateElementList& list,
                           UpdateReporter& reporter, InstallHost& host,
                           const std::function<void()>& closeSource)
{
    list.Clear();
    const std::string keptList = settings.updateFolder + kUpdateListName;
    const std::string disconnected = reporter.Message(kMsgDisconnected);
    if (settings.localSource) {
        KeepFetchedList(settings.downloadFolder + kUpdateListName, keptList, reporter, host);
        reporter.LogLine(disconnected);
        return;
    }
    if (closeSource) closeSource();
    if (settings.Cancelled()) return;
    const std::string fetchedList = settings.downloadFolder + kUpdateListName;
    KeepFetchedList(fetchedList, keptList, reporter, host);
    MakeWritable(fetchedList);
    DeleteFileA(fetchedList.c_str());
    RemoveDirectoryA(settings.downloadFolder.c_str());  // only when empty
    reporter.LogLine(disconnected);
    reporter.StatusLine(kStatusLineMain, kStatusPlain, disconnected);
}

int RestoreInterruptedReplacements(const std::string& folder, InstallHost& host)
{
    int restored = 0;
    for (const std::string& aside : FilesMatching(folder, kSweepMask)) {
        const std::string name = ReplacedNameOf(aside);
        if (name.empty() || GetFileAttributesA((folder + name).c_str()) != INVALID_FILE_ATTRIBUTES)
            continue;
        const std::string target = folder + name;
        const std::string newCopy = target + kNewSuffix;
        if (!IsFile(newCopy)) continue;  // a name deleted on purpose stays deleted
        if (MoveFileExA(newCopy.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
            host.StepDone("restore", target);
            ++restored;
        }
    }
    return restored;
}

void SweepDeleteOnReboot(const std::string& updateFolder, InstallHost& host)
{
    // The journalled replacement first: its undo may need an aside file the sweep removes.
    RepairJournalledReplacement(updateFolder, host);
    RestoreInterruptedReplacements(updateFolder, host);
    DeleteMatchingIn(updateFolder, kSweepMask, host);
    const std::string common = host.CommonFilesFolder();
    if (common.empty()) return;
    RestoreInterruptedReplacements(common + kSharedEngineFolder, host);
    DeleteMatchingIn(common + kSharedEngineFolder, kSweepMask, host);
}

}  // namespace tvinstall
