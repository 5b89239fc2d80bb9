// RunUpdateSession: the server attempts of one update session, the handlers that turn an
// attempt's first failure into the session result, the pause between attempts, and what
// follows the attempts (follow-up program, outdated notice, detailed-log box, outcome, window
// closing). LogInstalledVersion logs the engine library's version.
#include "UpdateSession.h"

#include <windows.h>
#include <shellapi.h>

#include <ctime>
#include <memory>
#include <optional>

#include "AreaAdmission.h"
#include "DownloadFolder.h"
#include "HostsCheck.h"
#include "HttpTransport.h"
#include "InstalledVersion.h"
#include "ReleaseRecord.h"
#include "ReplacementJournal.h"
#include "RpcClient.h"
#include "ScopeExit.h"
#include "ServerTimestamp.h"
#include "SessionExceptions.h"
#include "SessionHosts.h"
#include "SessionMessages.h"
#include "SessionRules.h"
#include "SessionSelection.h"
#include "UniqueHandle.h"
#include "UpdateFiles.h"
#include "UpdateInstaller.h"
#include "UpdateLog.h"
#include "UpdateOptions.h"
#include "UpdateSessionDriver.h"
#include "UpdaterMessages.h"
#include "Win32UpdatePlatform.h"

namespace tvsession {

namespace {

constexpr const char* kTimestampName = "timestamp";
constexpr const char* kAnnouncementName = "tavro32.flg";
constexpr int kHttpNotFound = 404;
constexpr const char* kStatementNotFetchedText =
    "Cannot download the signed statement of the update area";

// Adds one attempt's installation results to the session's: the restart, files-changed and
// bases-changed flags, once set by any attempt, last until the session ends, so that an
// attempt that placed files and failed still gets its restart question, pulse and
// notification after a later attempt that had nothing left to do.
void KeepForSession(tvinstall::InstallResults& session, const tvinstall::InstallResults& attempt)
{
    session.restartNeeded = session.restartNeeded || attempt.restartNeeded;
    session.filesChanged = session.filesChanged || attempt.filesChanged;
    session.basesChanged = session.basesChanged || attempt.basesChanged;
    session.error = attempt.error;
    session.installedNames.insert(session.installedNames.end(), attempt.installedNames.begin(),
                                  attempt.installedNames.end());
}

// The line of a resident notification that was refused or not answered.
constexpr const char* kResidentNotifySkipped = "resident notification skipped: ";

// One session from its first attempt to its returned result.
class SessionRun {
public:
    SessionRun(SessionContext& context, const SessionServices& services)
        : c_(context),
          services_(services),
          window_(*context.window),
          flags_(*context.flags),
          options_(*context.options),
          reporter_(context.log, context.messages, window_),
          prompts_(reporter_, window_),
          installHost_(window_, context.watchdog, services.installStep),
          selection_(SelectionSettingsOf(context)),
          transportHost_(window_, context.watchdog, prompts_, reporter_, installHost_, selection_,
                         options_.stealth),
          hostsWarning_(reporter_, prompts_, options_.stealth)
    {
        if (!services_.serverListPlatform) {
            systemPlatform_ = tavro::MakeSystemServerListPlatform();
        }
        tavro::ServerListPlatform& platform =
            services_.serverListPlatform ? *services_.serverListPlatform : *systemPlatform_;
        servers_ =
            std::make_unique<tavro::CServerList>(platform, reporter_, prompts_, services_.geoHost);
        files_ = std::make_unique<CUpdateFiles>(selection_, reporter_, folders_);
        transport_ = std::make_unique<transport::CHttpTransport>(*files_, reporter_, transportHost_,
                                                                 TransportSettingsOf(context));
        files_->SetTransport(transport_.get());
    }

    int Run();

private:
    bool Cancelled() const { return flags_.cancelRequested != 0; }
    std::string Text(int number) { return reporter_.Message(number); }
    void Log(const std::string& line) { reporter_.LogLine(line); }
    void Kick()
    {
        if (c_.watchdog) c_.watchdog->Kick();
    }
    // Ends the attempt as a failure unless the step succeeded (the "fail" of each step).
    static void Require(bool ok, const char* step)
    {
        if (!ok) throw AttemptFailed(step);
    }
    void FailIfCancelled(const char* step) { Require(!Cancelled(), step); }

    // The running state, the log switch, the cancel flag, the local timestamp.
    void BeginSession();
    // One server attempt with its handlers; skippedOlder tells that the server was
    // skipped for its age (no result, no pause).
    void RunAttempt(bool& skippedOlder);
    // The steps of an attempt from the fresh result to the installation; throws on failure.
    void AttemptSteps(bool& skippedOlder);
    // The version line and the server lists, on the first attempt only.
    void FirstAttemptLoad();
    // A suspicious hosts-file line for the server fails the attempt.
    void CheckHosts(const std::string& url);
    // The area's signed statement, fetched and verified before anything else of the area is
    // used; true when the area is older than the installed release (the server is skipped).
    // Throws when the area is refused.
    bool AdmitServerArea(const std::string& url);
    // The statement's bytes as the server has them; nullopt when it has none.
    std::optional<std::string> FetchStatement();
    // After an installation from a signed area: its release is the last one installed.
    void RecordInstalledRelease();
    // True when the server's area is older than the installed one (unsigned areas: the
    // timestamp files).
    bool ServerIsOlder(const std::string& url);
    // The announcement; the user choosing the new version ends the session.
    void CheckAnnouncement();
    // List, selection and transfers, installation.
    void FetchAndInstall();
    // The handler of a failure kind (first cause wins).
    void Handle(AttemptFailure kind, uint32_t internetError = 0,
                const std::string& internetText = {});
    // After each attempt: the transfer display ends and its download folder is cleaned.
    void CleanupAttempt();
    // The pause between attempts; false when cancelled during it.
    bool PauseBetweenAttempts();
    // After the last attempt.
    void RunFollowUpProgram();
    void OutdatedNotice();
    void DetailedLogBox();
    void Outcome();
    void PulseFilesUpdatedEvent();
    void CloseRule();

    SessionContext& c_;
    const SessionServices& services_;
    SessionWindow& window_;
    SessionFlags& flags_;
    tvupd::UpdateOptions& options_;
    SessionReporter reporter_;
    SessionPrompts prompts_;
    SessionInstallHost installHost_;
    UpdateSelectionSettings selection_;
    SessionTransportHost transportHost_;
    tavro::HostsRedirectionWarning hostsWarning_;
    Win32FolderOps folders_;
    std::unique_ptr<tavro::ServerListPlatform> systemPlatform_;
    std::unique_ptr<tavro::CServerList> servers_;
    std::unique_ptr<CUpdateFiles> files_;
    std::unique_ptr<transport::CHttpTransport> transport_;

    int result_ = kSessionSuccess;
    int64_t localTimestamp_ = 0;
    // The verified statement of the current attempt's area; empty for an unsigned one.
    std::optional<tvarea::AreaStatement> area_;
    bool listLoadTried_ = false;  // the server lists are read once per session
    tvinstall::InstallResults installed_;
};

int SessionRun::Run()
{
    if (c_.instances) c_.instances->SetUpdateRunning(true);
    auto running = tavro::MakeScopeExit([&] {
        if (c_.instances) c_.instances->SetUpdateRunning(false);
    });
    BeginSession();
    for (;;) {
        bool skippedOlder = false;
        RunAttempt(skippedOlder);
        CleanupAttempt();
        if (skippedOlder) continue;
        if (AttemptLoopEnds(Cancelled(), result_, servers_->MainList().empty())) break;
        if (!PauseBetweenAttempts()) break;
    }
    RunFollowUpProgram();
    OutdatedNotice();
    DetailedLogBox();
    Outcome();
    servers_->EndSession();
    CloseRule();
    return result_;
}

void SessionRun::BeginSession()
{
    window_.ShowSessionState(SessionState::kRunning);
    if (flags_.detailedLog && !options_.loggingEnabled) {
        options_.loggingEnabled = true;
        if (c_.log) c_.log->SetEnabled(true);
    }
    flags_.cancelRequested = 0;
    // A replacement a stopped updater left between its two renames is finished (or undone)
    // before anything reads the installed files.
    tvinstall::RepairJournalledReplacement(c_.paths.updateFolder, installHost_);
    localTimestamp_ = tavro::ReadTimestampFile(c_.paths.updateFolder + kTimestampName);
}

void SessionRun::RunAttempt(bool& skippedOlder)
{
    try {
        AttemptSteps(skippedOlder);
        return;
    } catch (const nUpdate::exception_FileAccessDenied&) {
        Handle(AttemptFailure::kFileAccessDenied);
    } catch (const nUpdate::exception_Internet& e) {
        Handle(AttemptFailure::kInternet, e.Error(), e.what());
    } catch (const nUpdate::exception_MakeConnection&) {
        Handle(AttemptFailure::kMakeConnection);
    } catch (const std::exception&) {
        Handle(AttemptFailure::kOther);
    }
}

void SessionRun::AttemptSteps(bool& skippedOlder)
{
    // A fresh result, the watchdog going, both status lines cleared (icon only).
    result_ = kSessionSuccess;
    transport_->SetQuiet(false);
    files_->SetQuiet(false);
    Kick();
    if (c_.watchdog) c_.watchdog->Start();
    window_.SetStatusLine(kLowerStatusLine, kStatusNeutral, std::string());
    window_.SetStatusLine(kUpperStatusLine, kStatusNeutral, std::string());
    if (!listLoadTried_) {
        listLoadTried_ = true;
        FirstAttemptLoad();
    }
    // The next server.
    transport_->ClearRequestHeaders();
    transport_->ResetDiskFull();
    FailIfCancelled("cancelled before the server choice");
    tavro::ServerEntry entry;
    Require(servers_->PickNextServer(entry), "no server left");
    CheckHosts(entry.url);
    // The source.
    FailIfCancelled("cancelled before opening the source");
    const transport::UpdateServer server =
        UpdateServerOf(entry, servers_->Effective(), options_.proxyMode);
    if (!transport_->OpenUpdateSource(server)) throw nUpdate::exception_MakeConnection(entry.url);
    selection_.localSource = transport_->LocalSource();
    selection_.downloadFolder = transport_->DownloadFolder();
    // Quiet while the timestamp and the announcement are fetched.
    transport_->SetQuiet(true);
    files_->SetQuiet(true);
    FailIfCancelled("cancelled after opening the source");
    window_.SetStatusLine(kUpperStatusLine, kStatusInProgress,
                          Text(kMsgConnectingToHost) + ": " + entry.url);
    Kick();
    if (AdmitServerArea(entry.url) || (!area_ && ServerIsOlder(entry.url))) {
        transport_->CloseSource();
        skippedOlder = true;
        return;
    }
    CheckAnnouncement();
    // Loud again for the list and the files.
    transport_->SetQuiet(false);
    files_->SetQuiet(false);
    Kick();
    FailIfCancelled("cancelled before the update list");
    FetchAndInstall();
}

void SessionRun::FirstAttemptLoad()
{
    LogInstalledVersion(c_);
    FailIfCancelled("cancelled before the server lists");
    Require(servers_->LoadServerList(ServerListSettingsOf(c_)), "no server list");
}

void SessionRun::CheckHosts(const std::string& url)
{
    std::string address;
    const bool usable = services_.hostsFile.empty()
                            ? tavro::CheckHostsFile(url, address)
                            : tavro::CheckHostsFileAt(services_.hostsFile, url, address);
    if (usable) return;
    hostsWarning_.Report(url, address);
    throw AttemptFailed("hosts-file redirection");
}

std::optional<std::string> SessionRun::FetchStatement()
{
    const std::string path = selection_.downloadFolder + tvarea::kStatementName;
    if (!files_->FetchWhole(tvarea::kStatementName)) {
        if (selection_.localSource || transport_->LastStatusCode() == kHttpNotFound)
            return std::nullopt;
        // Not an answer about the area (the network, the server): the attempt fails.
        if (!Cancelled()) {
            window_.SetStatusLine(kLowerStatusLine, kStatusError, kStatementNotFetchedText);
            Log(kStatementNotFetchedText);
        }
        throw AttemptFailed("area statement not fetched");
    }
    std::string bytes;
    {
        const tavro::UniqueStdioFile file(std::fopen(path.c_str(), "rb"));
        char block[64 * 1024];
        size_t got = 0;
        while (file && (got = std::fread(block, 1, sizeof block, file.get())) > 0 &&
               bytes.size() <= tvarea::kMaxStatementBytes)
            bytes.append(block, got);
        if (!file || std::ferror(file.get())) {
            Log(tavro::LastFailure("fread", path).Describe());
            throw AttemptFailed("area statement unreadable");
        }
    }
    if (!selection_.localSource) ::DeleteFileA(path.c_str());
    return bytes;
}

bool SessionRun::AdmitServerArea(const std::string& url)
{
    files_->SetStatement(nullptr);
    area_.reset();
    const tavro::WinResult<uint64_t> last = tvarea::ReadReleaseRecord(c_.paths.updateFolder);
    if (!last) {
        Log("The record of the installed release is damaged: " + last.failure().Describe());
        result_ = kSessionAreaRefused;
        throw AttemptFailed("release record damaged");
    }
    const std::optional<std::string> bytes = FetchStatement();
    const tvarea::AreaKeys& keys =
        services_.areaKeys ? *services_.areaKeys : tvarea::BuiltInAreaKeys();
    const int64_t now = services_.clock ? services_.clock() : int64_t(std::time(nullptr));
    tvarea::AreaStatement statement;
    const tvarea::AdmissionResult admitted = tvarea::AdmitArea(
        bytes, options_.acceptUnsignedUpdates, keys, now, last.value(), statement);
    if (!admitted.logLine.empty()) Log(admitted.logLine + " (" + url + ")");
    switch (admitted.admission) {
        case tvarea::Admission::kSigned:
            Log("Update area signed, release " + std::to_string(statement.release) +
                ", valid until " + tvarea::UtcStamp(statement.expires) + " UTC");
            area_ = std::move(statement);
            files_->SetStatement(&*area_);
            return false;
        case tvarea::Admission::kUnsignedAccepted: return false;
        case tvarea::Admission::kOlder: return true;
        case tvarea::Admission::kUnsignedRefused:
            window_.SetStatusLine(kLowerStatusLine, kStatusError, tvarea::kAreaNotSignedText);
            result_ = kSessionUnsignedArea;
            throw AttemptFailed("area not signed");
        case tvarea::Admission::kRefused: break;
    }
    window_.SetStatusLine(kLowerStatusLine, kStatusError, admitted.logLine);
    result_ = kSessionAreaRefused;
    throw AttemptFailed("area statement refused");
}

void SessionRun::RecordInstalledRelease()
{
    if (!area_) return;
    const tavro::WinStatus recorded =
        tvarea::WriteReleaseRecord(c_.paths.updateFolder, area_->release);
    if (!recorded) Log(recorded.failure().Describe());
}

bool SessionRun::ServerIsOlder(const std::string& url)
{
    if (localTimestamp_ == 0 || !files_->FetchFile(kTimestampName)) return false;
    const std::string fetched = selection_.downloadFolder + kTimestampName;
    const int64_t serverTimestamp = tavro::ReadTimestampFile(fetched);
    if (!selection_.localSource) ::DeleteFileA(fetched.c_str());
    std::string line;
    if (!tavro::SkipOlderServer(url, localTimestamp_, true, serverTimestamp, line)) return false;
    Log(line);
    return true;
}

void SessionRun::CheckAnnouncement()
{
    if (!c_.checkNewVersion || !files_->FetchFile(kAnnouncementName)) return;
    const std::string fetched = selection_.downloadFolder + kAnnouncementName;
    bool chosen = false;
    // A transfer checked it already; a folder source is checked here.
    const tvarea::ObjectCheckResult check =
        area_ ? tvarea::CheckObjectFile(*area_, kAnnouncementName, fetched)
              : tvarea::ObjectCheckResult{tvarea::ObjectVerdict::kMatches, {}};
    if (check)
        chosen = c_.checkNewVersion(fetched);
    else
        Log(check.Describe(kAnnouncementName));
    // The fetched copy goes; a local source (the administrator's mirror) keeps its file.
    if (!selection_.localSource) ::DeleteFileA(fetched.c_str());
    if (!chosen) return;
    flags_.cancelRequested = 1;
    flags_.closeAfterSession = 1;
    throw AttemptFailed("new version chosen");
}

void SessionRun::FetchAndInstall()
{
    // The update list.
    if (!files_->FetchFile(CUpdateFiles::kListName)) {
        if (!Cancelled()) {
            const std::string text = Text(kMsgCannotDownloadList);
            window_.SetStatusLine(kLowerStatusLine, kStatusError, text);
            Log(text);
        }
        throw AttemptFailed("update list not fetched");
    }
    // Its records.
    Kick();
    FailIfCancelled("cancelled before reading the list");
    if (!files_->ParseUpdateList()) {
        if (!Cancelled()) {
            const std::string text = Text(kMsgInvalidList);
            window_.SetStatusLine(kLowerStatusLine, kStatusError, text);
            Log(text);
            prompts_.ShowBox(text, std::string(), tavro::PromptIcon::kError,
                             tavro::PromptButtons::kOk);
        }
        throw AttemptFailed("update list invalid");
    }
    // The selection and its transfers.
    Kick();
    FailIfCancelled("cancelled before the transfers");
    Require(files_->SelectAndFetchUpdates(), "files not fetched");
    const std::string transferred = Text(kMsgFilesTransferred);
    window_.SetStatusLine(kLowerStatusLine, kStatusNeutral, transferred);
    Log(transferred);
    Kick();
    if (c_.watchdog) c_.watchdog->Stop();
    // The installation.
    FailIfCancelled("cancelled before the installation");
    const tavro::FileSignatureAnchors& anchors =
        services_.anchors ? *services_.anchors : tavro::BuiltInFileAnchors();
    tvinstall::CUpdateInstaller installer(selection_, InstallOptionsOf(c_), reporter_, installHost_,
                                          anchors, area_ ? &*area_ : nullptr);
    const bool ok = installer.InstallUpdatedFiles(files_->UpdateList());
    KeepForSession(installed_, installer.Results());
    Require(ok, "installation failed");
    RecordInstalledRelease();
}

void SessionRun::Handle(AttemptFailure kind, uint32_t internetError,
                        const std::string& internetText)
{
    // A full disk met by any transfer of the attempt is its first cause, even when a later
    // form of the same file failed otherwise.
    if (transport_->DiskFullSeen()) result_ = RecordResult(result_, kSessionDiskFull);
    const FailureHandling h = HandlingOf(kind, Cancelled(), servers_->MainList().empty());
    result_ = RecordResult(result_, h.result);
    if (h.redraw) window_.Redraw();
    if (h.internetErrorBox) {
        const std::string line = InternetErrorLine(std::string(), internetText, internetError);
        prompts_.ShowBox(line, std::string(), tavro::PromptIcon::kError, tavro::PromptButtons::kOk);
        Log(line);
    }
    if (h.errorSound) window_.PlayErrorSound();
    if (h.showInterrupted) {
        const std::string text = Text(kMsgConnectionInterrupted);
        window_.SetStatusLine(kUpperStatusLine, h.statusKind, text);
        Log(text);
    }
}

void SessionRun::CleanupAttempt()
{
    window_.StopTransferDisplay();
    tvinstall::CleanupDownloadFolder(selection_, files_->UpdateList(), reporter_, installHost_,
                                     [&] { transport_->CloseSource(); });
    transport_->CloseSource();
}

bool SessionRun::PauseBetweenAttempts()
{
    for (int step = 0; step < kPauseSteps; ++step) {
        if (Cancelled()) return false;
        if (services_.pauseStep)
            services_.pauseStep(kPauseStepMs);
        else
            ::Sleep(kPauseStepMs);
    }
    return !Cancelled();
}

void SessionRun::RunFollowUpProgram()
{
    const ProgramCommand command = SplitProgramCommand(options_.onUpdateRun);
    if (command.program.empty()) return;
    const tvinstall::ProgramRun run = tvinstall::RunProgram(
        command.program, command.arguments, options_.stealth ? SW_HIDE : SW_SHOWNORMAL, false,
        c_.paths.updateFolder);
    if (!run.status) Log(run.status.failure().Describe());
}

void SessionRun::OutdatedNotice()
{
    if (!files_->SeparatorSeen()) return;
    Log(Text(kMsgOutdatedLog));
    MessageBoxRequest request;
    request.mainText = WithCrLf(Text(kMsgOutdatedBox));
    request.flags = kBoxIconWarning;
    window_.ShowMessageBox(request);
}

void SessionRun::DetailedLogBox()
{
    if (!flags_.detailedLog) return;
    MessageBoxRequest request;
    request.detailText = Text(kMsgDetailedLogSaved);
    request.mainText = WithCrLf(ReplaceMarker(Text(kMsgLogFilePath), c_.paths.logFile));
    request.flags = kBoxIconInformation | kBoxDetailAsHeadline;
    request.firstButton = Text(kMsgOpenFolder);
    if (window_.ShowMessageBox(request) != BoxChoice::kFirstExtraButton) return;
    const std::string folder = FolderPart(c_.paths.logFile);
    ::ShellExecuteA(nullptr, "open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void SessionRun::Outcome()
{
    if (result_ != kSessionSuccess) {
        window_.ShowSessionState(SessionState::kFailed);
        return;
    }
    window_.ShowSessionState(SessionState::kCompleted);
    if (c_.restartHandover) c_.restartHandover(installed_.restartNeeded);
    window_.Redraw();
    const OutcomeInputs in{result_, installed_.filesChanged, installed_.basesChanged,
                           options_.updateAll};
    if (PulseFilesUpdated(in)) PulseFilesUpdatedEvent();
    if (NotifyBasesChanged(in)) {
        if (services_.notifyBasesChanged) {
            services_.notifyBasesChanged();
        } else if (const tavro::NotifyResult notified = tavro::NotifyResidentServiceOfNewBases();
                   notified.Loggable()) {
            Log(std::string(kResidentNotifySkipped) +
                notified.failure.Describe());  // the result stays
        }
    }
}

void SessionRun::PulseFilesUpdatedEvent()
{
    tavro::UniqueHandle event(
        ::OpenEventA(EVENT_MODIFY_STATE, FALSE, services_.filesUpdatedEvent.c_str()));
    if (!event) {
        // The program could not make it at start: nobody can be waiting on it.
        Log(tavro::LastFailure("OpenEventA", services_.filesUpdatedEvent).Describe());
        return;
    }
    ::SetEvent(event.get());
    ::ResetEvent(event.get());
}

void SessionRun::CloseRule()
{
    // Whatever the outcome, the session has run its course: the start button now reads
    // "Close" and ends the program instead of starting another session.
    flags_.sessionFinished = 1;
    const CloseInputs in{options_.quitAfterUpdate, options_.stealth, options_.autoStart, result_,
                         flags_.closeAfterSession != 0};
    if (!CloseWindowAfterSession(in)) return;
    window_.EndAfterSession();
}

}  // namespace

int RunUpdateSession(SessionContext& context, int& exitCode, const SessionServices& services)
{
    // A failure outside the attempts (no memory for the session's parts, say) still ends the
    // session with a result instead of ending the worker thread.
    try {
        SessionRun run(context, services);
        exitCode = run.Run();
    } catch (const std::exception& e) {
        if (context.log) context.log->Line(e.what());
        context.window->ShowSessionState(SessionState::kFailed);
        if (context.flags) context.flags->sessionFinished = 1;
        exitCode = kSessionOtherFailure;
    }
    return exitCode;
}

int RunUpdateSession(SessionContext& context, int& exitCode)
{
    return RunUpdateSession(context, exitCode, SessionServices());
}

void LogInstalledVersion(const SessionContext& context)
{
    if (!context.log) return;
    const std::string label = context.messages && context.messages->built()
                                  ? context.messages->Text(kMsgInstalledVersion)
                                  : tvupd::DefaultMessage(kMsgInstalledVersion).text;
    context.log->Line(
        InstalledVersionLine(label, InstalledEngineVersion(context.paths.engineFile)));
}

}  // namespace tvsession
