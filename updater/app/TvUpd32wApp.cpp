// The start-up steps, the session's context, the watchdog's trip and the shutdown of the
// updater program.
#include "TvUpd32wApp.h"

#include <mmsystem.h>
#include <shellapi.h>
#include <winsock2.h>

#include <algorithm>
#include <cstdlib>

#include "Application.h"
#include "CommandLineInfo.h"
#include "Folders.h"
#include "NamedObjectSecurity.h"
#include "IniSettings.h"
#include "InstalledComponents.h"
#include "InternalError.h"
#include "LanguageFile.h"
#include "LogHeader.h"
#include "MainWindow.h"
#include "OnlineCheck.h"
#include "DownloadFolder.h"
#include "OsDescription.h"
#include "ProgramAnnouncement.h"
#include "ProgramRestartCall.h"
#include "ProgramMessageBox.h"
#include "RegistrySettings.h"
#include "ScopeExit.h"
#include "SentMessageWait.h"
#include "StartupHosts.h"
#include "UpdateLog.h"
#include "UpdateOptions.h"
#include "UpdateSession.h"
#include "UpdaterMessages.h"
#include "WindowIds.h"

namespace tvapp {

namespace {

// Message numbers of the start-up steps.
constexpr int kMsgWindowsRequired = 2;
constexpr int kMsgInvalidOption = 4;
constexpr int kMsgHelpMissing = 390;
constexpr int kMsgWatchdogTimeout = 470;
constexpr int kMsgFolderFailed = 476;
constexpr int kMsgNoRights = 533;
constexpr int kMsgAdminRequired = 534;
constexpr int kMsgSetRights = 535;
constexpr int kMsgOnlyAdmin = 536;
constexpr int kMsgAlreadyRunning = 582;

// Windows Sockets 1.1.
constexpr WORD kSocketsVersion = MAKEWORD(1, 1);
// Longest system and Windows folder taken.
constexpr UINT kMaxFolder = MAX_PATH;
// The framework's registry key word.
constexpr const char* kRegistryKeyWord = "Ostrel";
// The oldest NT accepted.
constexpr DWORD kMinimumNtMajor = 4;
// The build number's bits that count (the 9x family puts the version in the high word).
constexpr DWORD kBuildNumberMask = 0xFFFF;
// Longest wait for a stalled session to end after the watchdog's cancel.
constexpr DWORD kMaxTripWaitMs = 30000;

constexpr const char* kIniNotRead = "Settings file not read, defaults used";
constexpr const char* kRebootWaitBegin = "begin reboot waiting";
constexpr const char* kPresencePipeSquatted =
    "presence pipe held by another account, not taken as a running updater";
constexpr const char* kRebootWaitEnd = "begin reboot End reboot waiting";

std::string JoinLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        if (!text.empty()) text += '\n';
        text += line;
    }
    return text;
}

bool FileExists(const std::string& path)
{
    return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const std::string& path)
{
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

CTvUpd32wApp::CTvUpd32wApp(AppHooks hooks) : hooks_(std::move(hooks))
{
    if (!hooks_.rebootPrompt)
        hooks_.rebootPrompt = [] {
            tvreboot::RunRebootPrompt(
                tvreboot::ProgramRebootSetup(nullptr, tvreboot::ProgramRestartCall()));
        };
    sessionEnded_.reset(::CreateEventA(nullptr, TRUE, TRUE, nullptr));
}

CTvUpd32wApp::~CTvUpd32wApp() = default;

bool CTvUpd32wApp::silent() const
{
    return tvwindow::IsSilentRun(tvupd::TheUpdateOptions());
}

tvsession::BoxChoice CTvUpd32wApp::Box(const std::string& main, const std::string& detail,
                                       uint32_t icon)
{
    tvsession::MessageBoxRequest request;
    request.mainText = main;
    request.detailText = detail;
    request.flags = icon;
    return ShowStartupBox(request, silent());
}

void CTvUpd32wApp::InternalError(const char* what, unsigned line)
{
    tvupd::ReportInternalError(
        what, __FILE__, __TIMESTAMP__, line, tvupd::TheUpdateOptions(), errorSound, exitCode,
        [this](const std::string& text) { Box(text, std::string(), tvsession::kBoxIconError); });
}

bool CTvUpd32wApp::InitInstance(HINSTANCE instance, const std::string& rawCommandLine)
{
    instance_ = instance;
    if (!StartSockets()) return false;
    if (!MakeGuardHandles()) return false;
    exitCode = kExitNotStarted;
    if (!BuildMessages()) return false;
    ReadComputerName();
    CollectCommandLine();
    registryKeyWord_ = kRegistryKeyWord;
    if (!ReadSystemFolders()) return false;
    words_ = tvupd::SplitCommandLine(modulePath, rawCommandLine);
    LoadSettings();
    LoadLanguage();
    ReportRejectedOptions();
    ResolveFolders();
    if (!StartInstanceWatcher()) return false;
    if (!ChooseUpdateFolder()) return false;
    if (!CreateMissingFolders()) return false;
    if (!HandleHelpRequest()) return false;
    ResolveFiles();
    if (!CheckOperatingSystem()) return false;
    // The CRC-32 table of the file checks is built at compile time.
    OpenLogWithHeader();
    LogSquattedPipe();
    if (!CheckAdministrator()) return false;
    LoadIcons();
    if (tvupd::TheUpdateOptions().showSettings) {
        if (hooks_.showSettings) hooks_.showSettings(nullptr);
        return true;  // no main window: the program ends at once, exit code -1
    }
    if (!CheckOnline()) return false;
    ReadComponents();
    SweepOldFiles();
    return CreateWindowAndStart();
}

// Step 1: Windows Sockets 1.1.
bool CTvUpd32wApp::StartSockets()
{
    WSADATA data;
    socketsStarted_ = ::WSAStartup(kSocketsVersion, &data) == 0;
    if (!socketsStarted_) exitCode = kExitSocketsFailed;
    return socketsStarted_;
}

// Step 2: the guard's device handles (opening them may fail).
bool CTvUpd32wApp::MakeGuardHandles()
{
    guardHandle.reset(new (std::nothrow) WardenHandle());
    guardHandle2.reset(new (std::nothrow) WardenG3Handle());
    return guardHandle != nullptr && guardHandle2 != nullptr;
}

// Step 3: the message table with its defaults.
bool CTvUpd32wApp::BuildMessages()
{
    if (tvupd::BuildMessageTable()) return true;
    InternalError("Cannot build the message table", __LINE__);
    return false;
}

// Step 4: the computer name of the log header.
void CTvUpd32wApp::ReadComputerName()
{
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof name;
    if (::GetComputerNameA(name, &size)) computerName_.assign(name, size);
}

// Step 5: the flag parameters as the "Command line:" log line shows them.
void CTvUpd32wApp::CollectCommandLine()
{
    CTvUpdateCommandLineInfo info;
    ParseCommandLine(ProcessArguments(), info);
    collectedCommandLine_ = info.collected();
}

// Step 7: system folder, Windows folder and the module path.
bool CTvUpd32wApp::ReadSystemFolders()
{
    char buffer[kMaxFolder + 1];
    UINT length = ::GetSystemDirectoryA(buffer, kMaxFolder);
    if (length == 0 || length >= kMaxFolder) {
        InternalError("Cannot read the system folder", __LINE__);
        return false;
    }
    systemFolder_.assign(buffer, length);
    length = ::GetWindowsDirectoryA(buffer, kMaxFolder);
    if (length == 0 || length >= kMaxFolder) {
        InternalError("Cannot read the Windows folder", __LINE__);
        return false;
    }
    windowsFolder_.assign(buffer, length);
    const DWORD moduleLength = ::GetModuleFileNameA(nullptr, buffer, kMaxFolder);
    if (moduleLength == 0 || moduleLength >= kMaxFolder) {
        InternalError("Cannot read the program's path", __LINE__);
        return false;
    }
    modulePath.assign(buffer, moduleLength);
    return true;
}

// Steps 9 and 10: defaults, the option words with the early scan, then the ini file, the
// registry and the options, each overriding the one before.
void CTvUpd32wApp::LoadSettings()
{
    tvupd::UpdateOptions& options = tvupd::TheUpdateOptions();
    char temp[kMaxFolder + 1];
    const DWORD tempLength = ::GetTempPathA(kMaxFolder, temp);
    if (tempLength > 0 && tempLength < kMaxFolder) tempFolder_.assign(temp, tempLength);
    optionWords_ = tvupd::CollectOptionWords(words_, options);

    const std::string iniPath = tvupd::IniFilePath(options, modulePath);
    tvupd::ReadIniSettings(iniPath, options, tvupd::TheIniSettings());
    if (!options.noIni && FileExists(iniPath) && !tvupd::TheIniSettings().fileExisted) {
        // There but not readable: the cause goes to the log once it is open.
        iniUnreadable_ = true;
        tavro::UniqueHandle probe(::CreateFileA(iniPath.c_str(), GENERIC_READ,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        iniFailure_ = probe ? iniPath : tavro::LastFailure("CreateFileA", iniPath).Describe();
    }
    tvupd::ReadRegistrySettings(options);
    tvupd::ParseOptions(optionWords_.options, options, optionWords_.rejected);
}

// Step 11: the language file named by LNG or LngFileName.
void CTvUpd32wApp::LoadLanguage()
{
    const std::string& name = tvupd::TheUpdateOptions().languageFile;
    languageMissing = (!name.empty() && tvupd::LoadLanguageFile(name)) ? 0 : 1;
}

// Step 12: the rejected words, one per line under message 4; the start goes on.
void CTvUpd32wApp::ReportRejectedOptions()
{
    if (optionWords_.rejected.empty()) return;
    Box(tvupd::MessageText(kMsgInvalidOption), JoinLines(optionWords_.rejected),
        tvsession::kBoxIconError);
}

// Step 13: the engine and base folders from the settings.
void CTvUpd32wApp::ResolveFolders()
{
    const tvupd::UpdateOptions& options = tvupd::TheUpdateOptions();
    const tvupd::EngineAndBaseFolders folders = tvupd::ResolveEngineAndBaseFolders(
        options.enginePath, options.virusBases, options.updateAll);
    engineFolder = folders.engineFolder;
    baseFolder = folders.baseFolder;
}

// Step 14: the single-instance watcher; another running instance ends this one.
bool CTvUpd32wApp::StartInstanceWatcher()
{
    const tvupd::UpdateOptions& options = tvupd::TheUpdateOptions();
    win9x_ = tvinstance::IsWin9xPlatform();
    tvinstance::InstanceSetup setup;
    setup.stealth = options.stealth;
    setup.autoStart = options.autoStart;
    setup.win9x = win9x_;
    setup.reportAlreadyRunning = [this] {
        Box(tvupd::MessageText(kMsgAlreadyRunning), std::string(), tvsession::kBoxIconInformation);
    };
    bool anotherRunning = false;
    instances_.reset(new (std::nothrow) tvinstance::CInstancesThread(setup, anotherRunning));
    return instances_ != nullptr && !anotherRunning;
}

// Step 15: the update folder (DIR, else the program's folder) and its root.
bool CTvUpd32wApp::ChooseUpdateFolder()
{
    const tvupd::UpdateOptions& options = tvupd::TheUpdateOptions();
    std::string folder = options.dirGiven ? options.dirOverride + "\\" : modulePath;
    const size_t slash = folder.find_last_of('\\');
    updateFolder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
    updateRoot = tvupd::UpdateRootOf(updateFolder);
    if (updateRoot.empty()) {
        InternalError("Update folder on a network path without a share", __LINE__);
        return false;
    }
    return true;
}

// Step 16: the engine, base and DIR folders made when missing; any failure ends the start.
bool CTvUpd32wApp::CreateMissingFolders()
{
    const tvupd::UpdateOptions& options = tvupd::TheUpdateOptions();
    std::vector<std::string> failed;
    auto make = [&failed](const std::string& folder) {
        if (!folder.empty() && !IsFolder(folder) && !tvupd::CreateFolderPath(folder))
            failed.push_back(folder);
    };
    if (!options.updateAll) {
        make(engineFolder);
        make(baseFolder);
    }
    if (options.dirGiven) make(options.dirOverride);
    if (failed.empty()) return true;
    Box(tvupd::MessageText(kMsgFolderFailed), JoinLines(failed), tvsession::kBoxIconError);
    return false;
}

// Step 17: the help file; a help request ends the start either way.
bool CTvUpd32wApp::HandleHelpRequest()
{
    const tvupd::HelpFileChoice help =
        tvupd::ChooseHelpFile(updateFolder, tvupd::MessageText(0), &FileExists);
    helpFile_ = help.path;
    if (!tvupd::TheUpdateOptions().showHelp) return true;
    const bool opened = !help.path.empty() && reinterpret_cast<INT_PTR>(::ShellExecuteA(
                                                  nullptr, "open", help.path.c_str(), nullptr,
                                                  nullptr, SW_SHOWNORMAL)) > 32;
    if (!opened) Box(tvupd::MessageText(kMsgHelpMissing), std::string(), tvsession::kBoxIconError);
    return false;
}

// Step 18: error sound, engine file and log file made absolute.
void CTvUpd32wApp::ResolveFiles()
{
    const tvupd::UpdateOptions& options = tvupd::TheUpdateOptions();
    errorSound = tvupd::MakeAbsolute(options.errorWav, updateRoot, updateFolder);
    engineFile = tvupd::MakeAbsolute(options.enginePath, updateRoot, updateFolder);
    const std::string configured =
        options.logFile.empty()
            ? tvupd::DefaultLogFile(modulePath, std::getenv("USERPROFILE") != nullptr)
            : options.logFile;
    logFile = tvupd::ExpandAndMakeAbsolute(configured, updateRoot, updateFolder);
}

// Step 19: the 9x family, or NT 4 and later.
bool CTvUpd32wApp::CheckOperatingSystem()
{
    osVersion.dwOSVersionInfoSize = sizeof osVersion;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    BOOL known = ::GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&osVersion));
    if (!known) {
        osVersion.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
        known = ::GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&osVersion));
    }
#pragma GCC diagnostic pop
    if (!known) {
        InternalError("Cannot query the operating system's version", __LINE__);
        return false;
    }
    if (osVersion.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS ||
        (osVersion.dwPlatformId == VER_PLATFORM_WIN32_NT &&
         osVersion.dwMajorVersion >= kMinimumNtMajor))
        return true;
    const tvupd::UpdateOptions& options = tvupd::TheUpdateOptions();
    if (options.playSounds && !options.stealth && !errorSound.empty())
        ::PlaySoundA(errorSound.c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_NODEFAULT);
    Box(tvupd::MessageText(kMsgWindowsRequired), std::string(), tvsession::kBoxIconError);
    return false;
}

// Step 21: the log of the run and its header; the ini file's failure is noted after it.
// A presence pipe held by another, unprivileged account did not stop this start: said once.
void CTvUpd32wApp::LogSquattedPipe()
{
    if (instances_ && instances_->squattedPipe())
        tvupd::LogLine(kPresencePipeSquatted, instances_->squattedPipe()->Describe());
}

void CTvUpd32wApp::OpenLogWithHeader()
{
    const tvupd::UpdateOptions& options = tvupd::TheUpdateOptions();
    tvupd::UpdateLog& log = tvupd::TheUpdateLog();
    log.SetFailureReporter([this](const std::string& main, const std::string& detail) {
        Box(main, detail, tvsession::kBoxIconError);
    });
    tvupd::OpenLogForRun(log, options, logFile);
    tvupd::LogHeaderInfo info;
    info.computerName = computerName_;
    char user[256] = {};
    DWORD userSize = sizeof user;
    if (::GetUserNameA(user, &userSize)) info.userName = user;
    info.modulePath = modulePath;
    info.commandLine = collectedCommandLine_;
    info.logPath = logFile;
    info.updateAll = options.updateAll;
    info.basesOnly = options.basesOnly;
    info.osText = tvupd::DescribeOperatingSystem();
    tvupd::WriteLogHeader(log, info);
    if (iniUnreadable_) log.Line(kIniNotRead, iniFailure_);
}

// Step 22: administrator rights, unless every file is updated (mirror mode).
bool CTvUpd32wApp::CheckAdministrator()
{
    if (tvupd::TheUpdateOptions().updateAll || tvupd::IsUserAdmin()) return true;
    Box(std::string(tvupd::MessageText(kMsgNoRights)) + " " + tvupd::MessageText(kMsgAdminRequired),
        tvupd::MessageText(kMsgSetRights), tvsession::kBoxIconError);
    tvupd::LogLine(tvupd::MessageText(kMsgOnlyAdmin));
    return false;
}

// Step 23: the application icon at both system sizes.
void CTvUpd32wApp::LoadIcons()
{
    auto load = [this](int width, int height) {
        return tavro::UniqueIcon(static_cast<HICON>(
            ::LoadImageA(instance_, MAKEINTRESOURCEA(IDI_APPLICATION_ICON), IMAGE_ICON,
                         ::GetSystemMetrics(width), ::GetSystemMetrics(height), 0)));
    };
    smallIcon = load(SM_CXSMICON, SM_CYSMICON);
    largeIcon = load(SM_CXICON, SM_CYICON);
}

// Step 25: the system-wide work-offline switch.
bool CTvUpd32wApp::CheckOnline()
{
    StartupReporter reporter;
    StartupTransportHost host(silent());
    return transport::CheckInternetOnline(reporter, host, silent());
}

// Step 26: the optional components the file selection asks about.
void CTvUpd32wApp::ReadComponents()
{
    const InstalledComponents components = ReadInstalledComponents();
    parentalControl_ = components.parentalControl;
    webGate_ = components.webGate;
}

// Step 27: files moved aside by earlier replacements.
void CTvUpd32wApp::SweepOldFiles()
{
    StartupInstallHost host(silent());
    tvinstall::SweepDeleteOnReboot(updateFolder, host);
}

// Step 28: the main window; the watcher and the watchdog learn it.
bool CTvUpd32wApp::CreateWindowAndStart()
{
    const tvupd::UpdateOptions& options = tvupd::TheUpdateOptions();
    tvwindow::MainWindowSetup setup;
    setup.instance = instance_;
    setup.log = &tvupd::TheUpdateLog();
    setup.messages = &tvupd::TheUpdaterMessages();
    setup.flags = &flags_;
    tvwindow::ApplyOptions(setup, options, options.effective);
    setup.errorSound = errorSound;
    setup.helpFile = helpFile_;
    setup.runSession = [this](tvsession::SessionWindow& window) { return RunSession(window); };
    setup.watchdogTick = [this] { return watchdog_.Tick(); };
    setup.onWatchdogTrip = [this] { WatchdogTrip(); };
    if (hooks_.showSettings) setup.openSettings = hooks_.showSettings;
    auto created = tvwindow::CreateMainWindow(setup);
    if (!created) {
        tvupd::LogLine("CTvUpd32wApp::InitInstance ()", "! pDlg");
        tvupd::LogLine(created.failure().Describe());
        return false;
    }
    mainWindow_ = std::move(created.value());
    watchdog_.Attach(&mainWindow_->sessionWindow());
    if (instances_) instances_->SetMainWindow(mainWindow_->hwnd());
    exitCode = 0;
    return true;
}

int CTvUpd32wApp::RunSession(tvsession::SessionWindow& window)
{
    ::ResetEvent(sessionEnded_.get());
    auto ended = tavro::MakeScopeExit([this] { ::SetEvent(sessionEnded_.get()); });
    tvsession::SessionContext context;
    context.options = &tvupd::TheUpdateOptions();
    context.log = &tvupd::TheUpdateLog();
    context.messages = &tvupd::TheUpdaterMessages();
    context.paths.updateFolder = updateFolder;
    context.paths.updateRoot = updateRoot;
    context.paths.modulePath = modulePath;
    context.paths.engineFile = engineFile;
    context.paths.engineFolder = engineFolder;
    context.paths.baseFolder = baseFolder;
    context.paths.errorSound = errorSound;
    context.paths.logFile = logFile;
    context.platform.osMajor = osVersion.dwMajorVersion;
    context.platform.osMinor = osVersion.dwMinorVersion;
    context.platform.osBuild = osVersion.dwBuildNumber & kBuildNumberMask;
    context.platform.win9x = win9x_;
    context.platform.parentalControlInstalled = parentalControl_;
    context.platform.webGateInstalled = webGate_;
    context.flags = &flags_;
    context.window = &window;
    context.instances = instances_.get();
    context.watchdog = &watchdog_;
    context.restartHandover = [this](bool restartNeeded) { RestartHandover(restartNeeded); };
    context.checkNewVersion = [this](const std::string& path) {
        const tvupd::UpdateOptions& options = tvupd::TheUpdateOptions();
        return tvannounce::CheckNewVersionInProgram(
            path, {osVersion, languageMissing == 0, options.languageFile, options.autoStart,
                   mainWindow_ ? mainWindow_->hwnd() : nullptr});
    };
    return tvsession::RunUpdateSession(context, exitCode);
}

// The reboot mode decides: restart now, ask at the program's end, or nothing.
void CTvUpd32wApp::RestartHandover(bool restartNeeded)
{
    tvreboot::DecideRebootAtSessionEnd(
        tvreboot::ProgramRebootSetup(tvwindow::MainWindowHandle(), tvreboot::ProgramRestartCall()),
        restartNeeded, instances_.get());
}

// The watchdog tripped (window thread): the session is cancelled and given a short time to
// end by itself; then the program ends. A session that failed earlier left the timer running
// with the window open: it has already ended, and the program ends the same way, through its
// window, with the session's result as exit code. A worker stuck inside a transfer call never
// looks at the cancel flag; ending only that thread would leave the locks it holds (the
// log's, the heap's) to a shutdown that needs them, so the whole process ends instead, after
// the log's closing lines.
void CTvUpd32wApp::WatchdogTrip()
{
    tvupd::LogLine(tvupd::MessageText(kMsgWatchdogTimeout));
    watchdog_.Stop();
    flags_.cancelRequested = 1;
    const DWORD wait = std::min<DWORD>(kMaxTripWaitMs, tvsession::kWatchdogPeriodMs / 2);
    if (WaitServingSentMessages(sessionEnded_.get(), wait)) {
        EndThroughMainWindow();
        return;
    }
    tvupd::WriteLogFooter(tvupd::TheUpdateLog());
    tvupd::TheUpdateLog().Close();
    ::TerminateProcess(::GetCurrentProcess(), tvsession::kSessionOtherFailure);
}

// Destroys the main window (window thread), which ends the message loop; ExitInstance follows.
void CTvUpd32wApp::EndThroughMainWindow()
{
    flags_.sessionFinished = 1;
    HWND window = mainWindow_ ? mainWindow_->hwnd() : nullptr;
    if (window != nullptr) ::DestroyWindow(window);
}

int CTvUpd32wApp::ExitInstance()
{
    if (mainWindow_) {
        mainWindow_->WaitForSession();
        mainWindow_.reset();
    }
    if (instances_ && !instances_->isSecond() && instances_->IsRebootPending()) {
        tvupd::LogLine(kRebootWaitBegin);
        if (hooks_.rebootPrompt) hooks_.rebootPrompt();
        tvupd::LogLine(kRebootWaitEnd);
    }
    if (instances_) {
        instances_->Stop();
        instances_->Wait();
        instances_.reset();
    }
    tvupd::TheIniSettings().lines.clear();
    words_.clear();
    optionWords_ = tvupd::OptionWords();
    tvupd::WriteLogFooter(tvupd::TheUpdateLog());
    tvupd::TheUpdateLog().Close();
    guardHandle.reset();
    guardHandle2.reset();
    if (socketsStarted_) ::WSACleanup();
    return exitCode;
}

}  // namespace tvapp
