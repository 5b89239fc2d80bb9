// The installation loop and its steps: placement with its ".new" fallback, deletion by mask,
// program runs, the registration tool, and the replacement of files in use.
#include "UpdateInstaller.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "CaseCompare.h"
#include "FileSignature.h"
#include "FolderWork.h"
#include "InstallMessages.h"
#include "Placement.h"
#include "PlacementDiagnostics.h"
#include "Redirection.h"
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

bool CUpdateInstaller::StagedProgramValid(const std::string& path) const
{
    return settings_.updateAll || !IsProgramModule(path) || SignatureValid(path);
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
    // A local source can change between two reads: there the copy staged beside the target
    // is what is checked (below), never the source.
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
        placed = CopyIntoPlace(copy, target, host_, [this](const std::string& staged) {
            return StagedProgramValid(staged) ? tavro::WinStatus::Ok()
                                              : tavro::WinStatus(tavro::FailureOf(
                                                    kUnsignedStagedCopy, "signature", staged));
        });
        if (!placed && placed.failure().error == kUnsignedStagedCopy) {
            ReportError(element.name + " - " + Text(kMsgInvalidSignature));
            return;
        }
    } else if (runsProgram) {
        placed = CopyIntoPlace(copy, target, host_);
    } else {
        placed = MoveIntoPlace(copy, target, host_);
    }

    if (placed) {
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
    if (settings_.localSource && !StagedProgramValid(newPath)) {
        SetFileAttributesA(newPath.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(newPath.c_str());
        ReportError(element.name + " - " + Text(kMsgInvalidSignature));
        return;
    }
    if (!settings_.localSource) {
        MakeWritable(copy);
        if (DeleteFileA(copy.c_str())) host_.StepDone("delete", copy);
    }
    if (!ReplaceOrDeleteLater(newPath, target) && !settings_.updateAll)
        results_.restartNeeded = true;
    results_.installedNames.push_back(element.name);
}

void CUpdateInstaller::DeleteMatching(const CUpdateElement& element)
{
    for (const std::string& name : FilesMatching(element.folder, "*")) {
        if (!UpdateNameMatches(element.name, name)) continue;
        const std::string path = element.folder + name;
        MakeWritable(path);
        if (DeleteFileA(path.c_str())) {
            host_.StepDone("delete", path);
            continue;
        }
        if (GetLastError() == ERROR_FILE_NOT_FOUND) continue;
        if (!ReplaceOrDeleteLater(path)) results_.restartNeeded = true;
    }
}

void CUpdateInstaller::RunInstalledProgram(const CUpdateElement& element, const std::string& target)
{
    if (!SignatureValid(target)) {
        ReportError(element.name + " - " + Text(kMsgExecutionError) + " (" +
                    Text(kMsgInvalidSignature) + ")");
        return;
    }
    ProgramRun run =
        RunProgram(target, element.arguments, options_.stealth ? SW_HIDE : SW_SHOWNORMAL, true,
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
    for (unsigned n = 0; !settings_.Cancelled(); ++n) {
        const std::string aside = destination + "." + std::to_string(n) + kAsideSuffix;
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
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        host_.StepDone("replace", destination);
    return true;
}

bool CUpdateInstaller::DeleteOnNt(const std::string& existing)
{
    if (DeleteFileA(existing.c_str())) {
        host_.StepDone("delete", existing);
        return true;
    }
    const std::string aside = existing + "." + kAsideSuffix;
    if (MoveFileA(existing.c_str(), aside.c_str())) host_.StepDone("rename aside", aside);
    return true;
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
