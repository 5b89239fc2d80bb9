// The installation loop and its steps: the target rules and the statement check, placement
// with its ".new" fallback, deletion by mask, program runs, the registration tool, and the
// replacement of files in use.
#include "UpdateInstaller.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "CaseCompare.h"
#include "FileSignature.h"
#include "FolderWork.h"
#include "InstallMessages.h"
#include "ObjectCheck.h"
#include "Placement.h"
#include "PlacementDiagnostics.h"
#include "Redirection.h"
#include "ReplacementJournal.h"
#include "RestartRenames.h"
#include "ScopeExit.h"
#include "UniqueHandle.h"
#include "UpdateNameMatch.h"

namespace tvinstall {
namespace {

constexpr const char* kSysDir64 = "%SYSDIR64%";
constexpr char kActionCopy = '!';
constexpr char kActionAdd = '+';
constexpr char kActionSame = '=';
constexpr char kActionDelete = '-';
constexpr uint32_t kExitOk = 0;
constexpr uint32_t kExitRestart = 1;
constexpr int kRegistrationKeyParts = 4;
constexpr const char* kSettingsFileName = "tavro32.ini";

std::string WithBackslash(std::string folder)
{
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    return folder;
}

std::wstring Wide(const std::string& text)
{
    int need = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (need <= 0) return std::wstring();
    std::wstring wide(size_t(need), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], need);
    wide.resize(size_t(need) - 1);
    return wide;
}

bool IsPlacedAction(char action)
{
    return action == kActionInstallOnly || action == kActionAdd || action == kActionSame ||
           action == kActionCopy;
}

// "%X-%X-%X-%X" of tick count times a pseudo-random number seeded with the tick count.
std::string RandomKeyName()
{
    const DWORD ticks = GetTickCount();
    std::srand(ticks);
    std::string name;
    for (int i = 0; i < kRegistrationKeyParts; ++i) {
        char part[16];
        std::snprintf(part, sizeof part, "%X", unsigned(ticks * unsigned(std::rand())));
        if (i) name += '-';
        name += part;
    }
    return name;
}

// The volatile key under the classes root holding names as values "0", "1", ...
tavro::WinStatus WriteVolatileNames(const std::string& key, const std::vector<std::string>& names)
{
    tavro::UniqueRegKey created;
    LONG rc = RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                              KEY_SET_VALUE, nullptr, created.put(), nullptr);
    if (rc != ERROR_SUCCESS) return tavro::FailureOf(uint32_t(rc), "RegCreateKeyExA", key);
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string value = std::to_string(i);
        rc = RegSetValueExA(created.get(), value.c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(names[i].c_str()),
                            DWORD(names[i].size() + 1));
        if (rc != ERROR_SUCCESS)
            return tavro::FailureOf(uint32_t(rc), "RegSetValueExA", key + "\\" + value);
    }
    return tavro::WinStatus::Ok();
}

std::string ExecLine(const std::string& what, const ProgramRun& run)
{
    return "EXEC(" + what + ") = " + std::to_string(run.started ? 1 : 0) +
           " (rc = " + std::to_string(int32_t(run.exitCode)) + ")";
}

}  // namespace

// The cause a staged copy refused for its signature carries.
constexpr uint32_t kUnsignedStagedCopy = static_cast<uint32_t>(TRUST_E_NOSIGNATURE);
// The cause a staged copy that is not the file the area's statement names carries.
constexpr uint32_t kStagedCopyMismatch = static_cast<uint32_t>(TRUST_E_BAD_DIGEST);

tvtargets::ProductFolders ProductFoldersOf(const UpdateSelectionSettings& settings)
{
    tvtargets::ProductFolders folders;
    for (const std::string* folder : {&settings.updateFolder, &settings.engineFolder,
                                      &settings.baseFolder, &settings.filterFolder})
        if (!folder->empty()) folders.own.push_back(WithBackslash(*folder));
    for (const std::string* folder :
         {&settings.systemFolder, &settings.windowsFolder, &settings.appPath})
        if (!folder->empty()) folders.system.push_back(WithBackslash(*folder));
    if (!settings.appPath.empty())
        folders.settingsFiles.push_back(WithBackslash(settings.appPath) + kSettingsFileName);
    if (!settings.settingsFile.empty()) folders.settingsFiles.push_back(settings.settingsFile);
    return folders;
}

bool IsProgramModule(const std::string& path)
{
    tavro::UniqueHandle file(CreateFileA(path.c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    char head[2] = {};
    DWORD got = 0;
    return ReadFile(file.get(), head, sizeof head, &got, nullptr) && got == sizeof head &&
           head[0] == 'M' && head[1] == 'Z';
}

bool IsBaseOrEngine(const std::string& name)
{
    return UpdateNameMatches("*.vdb", name) || tavro::EqualsNoCase(name, "tavro32.dll") ||
           tavro::EqualsNoCase(name, "vrcpp.dll");
}

bool CUpdateInstaller::SignatureValid(const std::string& path) const
{
    const std::wstring wide = Wide(path);
    return !wide.empty() && tavro::VerifyFileSignatureWith(anchors_, wide.c_str());
}

void CUpdateInstaller::RefuseEntry(const CUpdateElement& element, const std::string& target,
                                   tvtargets::TargetVerdict verdict)
{
    ReportError(std::string(kRefusedEntry) + tvtargets::VerdictReason(verdict) + " - " +
                element.action + target);
}

void CUpdateInstaller::DiscardCopy(const std::string& copy)
{
    if (settings_.localSource) return;
    MakeWritable(copy);
    if (DeleteFileA(copy.c_str())) host_.StepDone("delete", copy);
}

// Own folders take any file; a system folder takes a program module with a valid code
// signature; nothing else is placed.
bool CUpdateInstaller::PlacementAllowed(const CUpdateElement& element, const std::string& copy,
                                        const std::string& target)
{
    const tvtargets::TargetVerdict verdict =
        tvtargets::JudgeTarget(folders_, target, tvtargets::TargetUse::kPlace);
    if (verdict == tvtargets::TargetVerdict::kAllowed) return true;
    if (verdict == tvtargets::TargetVerdict::kProgramOnly && IsProgramModule(copy) &&
        SignatureValid(copy))
        return true;
    RefuseEntry(element, target, verdict);
    return false;
}

bool CUpdateInstaller::MatchesStatement(const std::string& name, const std::string& path)
{
    if (!statement_) return true;
    const tvarea::ObjectCheckResult check = tvarea::CheckObjectFile(*statement_, name, path);
    if (check) return true;
    reporter_.LogLine(check.Describe(name));
    return false;
}

tavro::WinStatus CUpdateInstaller::CheckStagedCopy(const CUpdateElement& element,
                                                   const std::string& staged)
{
    if (!MatchesStatement(element.name, staged))
        return tavro::FailureOf(kStagedCopyMismatch, "statement", staged);
    if (!StagedProgramValid(staged))
        return tavro::FailureOf(kUnsignedStagedCopy, "signature", staged);
    return tavro::WinStatus::Ok();
}

void CUpdateInstaller::ReportStagedRefusal(const CUpdateElement& element,
                                           const tavro::WinStatus& refusal)
{
    const bool mismatch = refusal.failure().error == kStagedCopyMismatch;
    ReportError(element.name + " - " + Text(mismatch ? kMsgInvalidCheckSum : kMsgInvalidSignature));
}

bool CUpdateInstaller::StagedProgramValid(const std::string& path) const
{
    // All-files mode too: a program module is placed only with its code signature.
    return !IsProgramModule(path) || SignatureValid(path);
}

void CUpdateInstaller::ShowAndLog(const std::string& line)
{
    reporter_.LogLine(line);
    reporter_.StatusLine(kStatusLineDetail, kStatusError, line);
}

void CUpdateInstaller::ReportError(const std::string& line)
{
    reporter_.PlayErrorSound();
    ShowAndLog(line);
    results_.error = true;
}

bool CUpdateInstaller::InstallUpdatedFiles(CUpdateElementList& list)
{
    results_.installedNames.clear();
    winInit_.ClearPending();
    const std::string updating = Text(kMsgUpdatingFiles);
    reporter_.LogLine(updating);
    reporter_.StatusLine(kStatusLineMain, kStatusPlain, updating);

    for (CUpdateElement* element : list.Items()) {
        if (settings_.Cancelled()) break;
        InstallRecord(*element);
    }

    if (!settings_.languagesOnly && !settings_.updateAll) RunRegistrationTool();

    if (settings_.Cancelled() || results_.error) return false;
    if (!settings_.updateAll && !settings_.localSource) DeleteFetchedPrograms(list);
    return true;
}

// One record: the %SYSDIR64% folder with redirection off, then its placement or deletion.
void CUpdateInstaller::InstallRecord(CUpdateElement& element)
{
    bool sysdir64 = tavro::StartsWithNoCase(element.folder, kSysDir64);
    if (sysdir64)
        element.folder = settings_.systemFolder +
                         element.folder.substr(std::char_traits<char>::length(kSysDir64));
    RedirectionPause redirection(sysdir64 && settings_.onWin64);
    if (IsPlacedAction(element.action))
        PlaceFile(element);
    else if (element.action == kActionDelete)
        DeleteMatching(element);
}

void CUpdateInstaller::PlaceFile(CUpdateElement& element)
{
    const std::string copy = settings_.downloadFolder + element.name;
    const std::string target = element.Path();
    const bool runsProgram = element.action == kActionCopy && !settings_.updateAll;

    if (!IsFile(copy)) {
        ReportError(copy + " - " + Text(kMsgFileAbsent));
        return;
    }
    if (!PlacementAllowed(element, copy, target)) {
        DiscardCopy(copy);
        return;
    }
    // A local source can change between two reads: there the copy staged beside the target is
    // what is checked (below), never the source. Elsewhere the downloaded copy is checked: the
    // final file, after any unpacking or patching, is the one the statement names.
    if (!settings_.localSource && !MatchesStatement(element.name, copy)) {
        DiscardCopy(copy);
        ReportError(element.name + " - " + Text(kMsgInvalidCheckSum));
        return;
    }
    if (!settings_.localSource && !StagedProgramValid(copy)) {
        ReportError(element.name + " - " + Text(kMsgInvalidSignature));
        return;
    }

    // The target is replaced in one step below, never deleted first: an updater stopped
    // at any point leaves either the old or the new file there.
    MakeWritable(target);
    if (auto folder = EnsureFolder(element.folder); !folder)
        reporter_.LogLine(folder.failure().Describe());

    tavro::WinStatus placed;
    if (settings_.localSource) {
        reporter_.LogLine(Text(kMsgTransferring) + " " + element.name);
        placed = CopyIntoPlace(copy, target, host_, [&](const std::string& staged) {
            return CheckStagedCopy(element, staged);
        });
        if (!placed && (placed.failure().error == kUnsignedStagedCopy ||
                        placed.failure().error == kStagedCopyMismatch)) {
            ReportStagedRefusal(element, placed);
            return;
        }
    } else if (runsProgram) {
        placed = CopyIntoPlace(copy, target, host_);
    } else {
        placed = MoveIntoPlace(copy, target, host_);
    }

    if (placed) {
        reporter_.LogLine(kPlacedFile + target);
        results_.filesChanged = true;
        if (IsBaseOrEngine(element.name)) results_.basesChanged = true;
        results_.installedNames.push_back(element.name);
        if (runsProgram) RunInstalledProgram(element, target);
        return;
    }
    if (runsProgram) {
        WritePlacementDiagnostics(reporter_, copy, target, placed.failure().error);
        results_.error = true;
        return;
    }
    PlaceThroughNewCopy(element, copy, target);
}

// The target could not be replaced (in use): the new content goes beside it as ".new" and
// takes its place now or at the next start of Windows.
void CUpdateInstaller::PlaceThroughNewCopy(const CUpdateElement& element, const std::string& copy,
                                           const std::string& target)
{
    const std::string newPath = target + kNewSuffix;
    SetFileAttributesA(newPath.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!CopyFileA(copy.c_str(), newPath.c_str(), FALSE)) {
        WritePlacementDiagnostics(reporter_, copy, newPath, GetLastError());
        results_.error = true;
        return;
    }
    host_.StepDone("copy", newPath);
    (void)FlushToDisk(newPath);
    if (settings_.localSource) {
        const tavro::WinStatus checked = CheckStagedCopy(element, newPath);
        if (!checked) {
            SetFileAttributesA(newPath.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(newPath.c_str());
            ReportStagedRefusal(element, checked);
            return;
        }
    }
    if (!settings_.localSource) {
        MakeWritable(copy);
        if (DeleteFileA(copy.c_str())) host_.StepDone("delete", copy);
    }
    if (!ReplaceOrDeleteLater(newPath, target) && !settings_.updateAll)
        results_.restartNeeded = true;
    reporter_.LogLine(kPlacedFile + target);
    results_.installedNames.push_back(element.name);
}

// A mask acts only inside the product's own folders, and never on the settings file.
void CUpdateInstaller::DeleteMatching(const CUpdateElement& element)
{
    const tvtargets::TargetVerdict verdict =
        tvtargets::JudgeTarget(folders_, element.Path(), tvtargets::TargetUse::kDelete);
    if (verdict != tvtargets::TargetVerdict::kAllowed) {
        RefuseEntry(element, element.Path(), verdict);
        return;
    }
    for (const std::string& name : FilesMatching(element.folder, "*")) {
        if (!UpdateNameMatches(element.name, name)) continue;
        const std::string path = element.folder + name;
        const tvtargets::TargetVerdict file =
            tvtargets::JudgeTarget(folders_, path, tvtargets::TargetUse::kDelete);
        if (file != tvtargets::TargetVerdict::kAllowed) {
            RefuseEntry(element, path, file);
            continue;
        }
        MakeWritable(path);
        if (DeleteFileA(path.c_str())) {
            host_.StepDone("delete", path);
            reporter_.LogLine(kDeletedFile + path);
            continue;
        }
        if (GetLastError() == ERROR_FILE_NOT_FOUND) continue;
        if (!ReplaceOrDeleteLater(path)) results_.restartNeeded = true;
        reporter_.LogLine(kDeletedFile + path);
    }
}

// A program runs only as the signed statement names it (in a signed area) and with its code
// signature, by its full path.
void CUpdateInstaller::RunInstalledProgram(const CUpdateElement& element, const std::string& target)
{
    if (!MatchesStatement(element.name, target)) {
        ReportError(element.name + " - " + Text(kMsgExecutionError) + " (" +
                    Text(kMsgInvalidCheckSum) + ")");
        return;
    }
    if (!IsProgramModule(target) || !SignatureValid(target)) {
        ReportError(element.name + " - " + Text(kMsgExecutionError) + " (" +
                    Text(kMsgInvalidSignature) + ")");
        return;
    }
    ProgramRun run =
        RunModule(target, element.arguments, options_.stealth ? SW_HIDE : SW_SHOWNORMAL,
                  settings_.updateFolder, options_.programWaitLimitMs);
    reporter_.LogLine(ExecLine(target + element.arguments, run));
    if (!run.status) reporter_.LogLine(run.status.failure().Describe());
    const std::string code = " (" + std::to_string(int32_t(run.exitCode)) + ")";
    if (run.exitCode == kExitOk) {
        reporter_.LogLine(element.name + " - " + Text(kMsgExecuted) + code);
    } else if (run.exitCode == kExitRestart) {
        reporter_.LogLine(element.name + " - " + Text(kMsgExecuted) + " (" +
                          Text(kMsgRestartRequested) + ")" + code);
        results_.restartNeeded = true;
    } else {
        ReportError(element.name + " - " + Text(kMsgExecutionError) + code);
    }
}

// The registration tool learns the installed names through a volatile key named on its
// command line.
void CUpdateInstaller::RunRegistrationTool()
{
    const std::string tool = settings_.appPath + "\\" + kRegistrationTool;
    if (!IsFile(tool)) return;
    registrationKey_ = RandomKeyName();
    if (auto written =
            WriteVolatileNames(kRegistrationKeyParent + registrationKey_, results_.installedNames);
        !written)
        reporter_.LogLine(written.failure().Describe());
    if (!SignatureValid(tool)) {
        reporter_.LogLine(tool + " - " + Text(kMsgExecutionError) + " (" +
                          Text(kMsgInvalidSignature) + ")");
        return;
    }
    const std::string commandLine = "\"" + tool + "\" -update:" + registrationKey_ +
                                    " -urm:" + std::to_string(options_.rebootMode);
    ProgramRun run = RunCommandLine(commandLine, settings_.updateFolder);
    reporter_.LogLine(ExecLine(commandLine, run));
    if (!run.status) reporter_.LogLine(run.status.failure().Describe());
    if (run.exitCode == kExitRestart)
        reporter_.LogLine(Text(kMsgExecuted) + " (" + Text(kMsgRestartRequested) + ")");
}

void CUpdateInstaller::DeleteFetchedPrograms(CUpdateElementList& list)
{
    for (CUpdateElement* element : list.Items()) {
        if (element->action != kActionCopy) continue;
        const std::string copy = settings_.downloadFolder + element->name;
        MakeWritable(copy);
        if (DeleteFileA(copy.c_str())) host_.StepDone("delete", copy);
    }
}

bool CUpdateInstaller::ReplaceOrDeleteLater(const std::string& existing,
                                            const std::string& destination)
{
    if (settings_.platform9x) return ScheduleOn9x(existing, destination);
    return destination.empty() ? DeleteOnNt(existing) : ReplaceOnNt(existing, destination);
}

// The old file is renamed aside (it stays usable for whoever holds it open) and the new one
// takes its name.
bool CUpdateInstaller::ReplaceOnNt(const std::string& existing, const std::string& destination)
{
    if (MoveFileExA(existing.c_str(), destination.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        host_.StepDone("replace", destination);
        return true;
    }
    // From the first rename to the second the name is empty: a journal names both renames so
    // that a next start can finish or undo them.
    const bool madeForJournal = !JournalFolderExists(settings_.updateFolder);
    auto journalled = tavro::ScopeExit(
        [this, madeForJournal] { RemoveJournal(settings_.updateFolder, madeForJournal); });
    for (unsigned n = 0; !settings_.Cancelled(); ++n) {
        const std::string aside = destination + "." + std::to_string(n) + kAsideSuffix;
        if (auto written = WriteJournal(settings_.updateFolder, {destination, existing, aside});
            !written) {
            // Without a journal the name is never left empty: the replacement waits for a
            // restart instead.
            reporter_.LogLine(written.failure().Describe());
            return LeaveToRestart(existing, destination);
        }
        host_.StepDone("journal", aside);
        if (MoveFileA(destination.c_str(), aside.c_str())) {
            host_.StepDone("rename aside", aside);
            break;
        }
        DWORD error = GetLastError();
        if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) {
            const std::string line = FillFirst(Text(kMsgCannotReplaceFile), destination) + " " +
                                     tavro::SystemErrorText(error);
            if (!options_.stealth) host_.ShowMessageBox(line);
            reporter_.LogLine(line);
            break;
        }
        // Only a taken name moves on to the next number; anything else cannot get better.
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) break;
    }
    if (MoveFileExA(existing.c_str(), destination.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        host_.StepDone("replace", destination);
        return true;
    }
    // Neither replaced nor renamed aside (held without delete sharing): the ".new" copy takes
    // the destination's place at the next start of Windows.
    return LeaveToRestart(existing, destination);
}

// Hands a replacement (or, without destination, a deletion) to the next start of Windows and
// logs it; false: a restart is needed (also when the system refused, as on 9x, the cause
// logged and the ".new" copy kept for the next session).
bool CUpdateInstaller::LeaveToRestart(const std::string& existing, const std::string& destination)
{
    const std::string subject = destination.empty() ? existing : destination;
    if (auto scheduled = ScheduleAtRestart(existing, destination); !scheduled) {
        reporter_.LogLine(scheduled.failure().Describe());
        return false;
    }
    host_.StepDone("schedule at restart", subject);
    reporter_.LogLine(subject + " - " + Text(kMsgRestartRequested));
    return false;
}

bool CUpdateInstaller::DeleteOnNt(const std::string& existing)
{
    if (DeleteFileA(existing.c_str())) {
        host_.StepDone("delete", existing);
        return true;
    }
    const std::string aside = existing + "." + kAsideSuffix;
    if (MoveFileA(existing.c_str(), aside.c_str())) {
        host_.StepDone("rename aside", aside);
        return true;
    }
    return LeaveToRestart(existing, std::string());
}

bool CUpdateInstaller::ScheduleOn9x(const std::string& existing, const std::string& destination)
{
    if (auto scheduled = winInit_.Schedule(existing, destination); !scheduled)
        reporter_.LogLine(scheduled.failure().Describe());
    else
        host_.StepDone("schedule", winInit_.FilePath());
    return false;
}

}  // namespace tvinstall
