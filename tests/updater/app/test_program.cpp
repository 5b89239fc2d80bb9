// The updater program end to end under Wine: tavroupw.exe started as its own process against
// nginx serving published update areas. Exit codes, installed files, the files-updated pulse,
// the update-running event, a second instance, the show-window event from another process,
// the program's boxes at start (closed by clicking their buttons), the window after a failed
// session, and the watchdog ending a stalled transfer.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <filesystem>
#include <string>
#include <thread>

#include <commctrl.h>
#include <prsht.h>

#include "HttpServers.h"
#include "ProgramRun.h"
#include "TempFolder.h"
#include "TestDesktop.h"
#include "TestFiles.h"
#include "UniqueHandle.h"
#include "Waits.h"
#include "SettingsIds.h"
#include "WindowIds.h"
#include "gtest/gtest.h"

namespace {

namespace fs = std::filesystem;
using tvtest::ProgramRun;

// Names of the running updater's events, as other programs of the product open them.
constexpr char kRunningEvent[] = "{FC969417-97EF-45fd-A4DD-62B1C87FB052}";
constexpr char kRebootEvent[] = "{D720EFA4-A8C2-4f6b-87C1-C758BAFBB808}";
constexpr char kShowEvent[] = "{E7CC3AD5-D0FC-4881-8326-913BB1FB6607}";
constexpr char kFilesUpdatedEvent[] = "TavroEREvent";

// Texts of the program that the tests look for.
constexpr char kFilesTransferred[] = "Files transferred";
constexpr char kAlreadyRunning[] = "Update is already running. Please try later";
constexpr char kInvalidOption[] = "Invalid command line option";
constexpr char kFolderFailed[] = "Failed to create the update folder.";
constexpr char kHelpMissing[] = "Help file not found";
constexpr char kWatchdogTimeout[] = "Updating interrupted by timeout";
constexpr char kIniNotRead[] = "Settings file not read, defaults used";
constexpr char kRebootWaitBegin[] = "begin reboot waiting";
constexpr char kRebootWaitEnd[] = "begin reboot End reboot waiting";

constexpr int kExitNotStarted = -1;
constexpr char kSettingsTitle[] = "Settings - ";
constexpr int kProxyPage = 1;
// A user-defined proxy nobody listens on (the run through it fails at once).
constexpr char kProxyHost[] = "127.0.0.1";
constexpr char kProxyPort[] = "9";
constexpr char kProxyUser[] = "proxyuser";
constexpr char kProxyPassword[] = "Pr0xyPassw0rd";
constexpr int kExitOtherFailure = 300;
constexpr int kExitInternalError = 400;
// The message F1 sends (WM_KEYF1, not in every header set); the default window procedure turns
// it into WM_HELP.
constexpr UINT kKeyF1Message = 0x004D;

// Limits only a hang reaches: a whole session under Wine takes a few seconds.
constexpr DWORD kSessionLimitMs = 120000;
constexpr DWORD kWindowLimitMs = 30000;
// How long a state that must not come is looked for.
constexpr DWORD kAbsenceMs = 2000;

using tvtest::WaitUntil;  // the polling wait of TestDesktop.h, bounded in milliseconds

bool EventIsSet(const char* name)
{
    tavro::UniqueHandle event(::OpenEventA(SYNCHRONIZE, FALSE, name));
    return event && ::WaitForSingleObject(event.get(), 0) == WAIT_OBJECT_0;
}

// Counts the pulses of the files-updated event while it lives.
class PulseCounter {
public:
    PulseCounter()
        : event_(::CreateEventA(nullptr, TRUE, FALSE, kFilesUpdatedEvent)),
          thread_([this] { Watch(); })
    {}
    ~PulseCounter()
    {
        stop_ = true;
        thread_.join();
    }
    int pulses() const { return pulses_; }

private:
    void Watch()
    {
        while (!stop_) {
            if (::WaitForSingleObject(event_.get(), 50) != WAIT_OBJECT_0) continue;
            ++pulses_;
            // A pulse clears the event at once; wait for that before counting again.
            while (!stop_ && ::WaitForSingleObject(event_.get(), 0) == WAIT_OBJECT_0) ::Sleep(5);
        }
    }
    tavro::UniqueHandle event_;
    std::atomic<bool> stop_{false};
    std::atomic<int> pulses_{0};
    std::thread thread_;
};

class UpdaterProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(tvtest::HttpServers::Load(TAVRO_HTTP_FIXTURE_DIR, servers_, why)) << why;
        fixture_ = servers_.folder / "app";
        ASSERT_TRUE(fs::exists(fixture_ / "lists" / "r1.tvl")) << "program areas not published";
        ASSERT_TRUE(fs::create_directories(folder_.Path() / "update"));
        updateFolder_ = folder_.File("update");
        log_ = folder_.File("update.log");
    }

    // The options every run gets: no ini file, the test's update folder and log.
    std::string Options(const std::string& more) const
    {
        return more + " /NI /DIR:" + updateFolder_ + " /RP" + log_;
    }
    void UseServerList(const std::string& list)
    {
        fs::copy_file(fixture_ / "lists" / list, fs::path(updateFolder_) / "custom.tvl",
                      fs::copy_options::overwrite_existing);
    }
    ProgramRun Start(const std::string& arguments, const char* program = TAVROUPW_EXE)
    {
        auto run = ProgramRun::Start(program, arguments);
        EXPECT_TRUE(run.ok()) << run.failure().Describe();
        return std::move(run.value());
    }
    std::string Log() const { return tvtest::ReadFile(log_); }
    // The main window of run, once it exists.
    static HWND MainWindowOf(const ProgramRun& run)
    {
        HWND window = nullptr;
        WaitUntil(
            [&] {
                window = run.WindowWithControl(IDC_START);
                return window != nullptr && ::IsWindowVisible(window);
            },
            kWindowLimitMs);
        return window;
    }
    // The program's message box of run, once it is shown.
    static HWND BoxOf(const ProgramRun& run)
    {
        HWND box = nullptr;
        WaitUntil(
            [&] {
                box = run.WindowWithControl(IDC_BOX_MAIN_TEXT);
                return box != nullptr && ::IsWindowVisible(box);
            },
            kWindowLimitMs);
        return box;
    }
    static void ClickClose(HWND box)
    {
        HWND button = ::GetDlgItem(box, IDC_BOX_CLOSE_BUTTON);
        ASSERT_NE(button, nullptr);
        ::PostMessageA(button, BM_CLICK, 0, 0);
    }
    // Waits until a session of run has set the update-running event and cleared it again (or
    // the program ended); false when no session was seen.
    static bool SessionRanAndEnded(const ProgramRun& run)
    {
        bool sawRunning = false;
        WaitUntil(
            [&] {
                sawRunning = sawRunning || EventIsSet(kRunningEvent);
                return (sawRunning && !EventIsSet(kRunningEvent)) || !run.Running();
            },
            kSessionLimitMs);
        return sawRunning;
    }
    static void CloseMainWindow(const ProgramRun& run, HWND window)
    {
        ::PostMessageA(window, WM_CLOSE, 0, 0);
        EXPECT_TRUE(run.Wait(kWindowLimitMs));
    }

    tvtest::HttpServers servers_;
    fs::path fixture_;
    tvtest::TempFolder folder_{"tvapp"};
    std::string updateFolder_;
    std::string log_;
};

TEST_F(UpdaterProgram, FirstRunInstallsEveryFileAndPulsesSecondRunTransfersNothing)
{
    UseServerList("r1.tvl");
    PulseCounter pulses;
    ASSERT_FALSE(EventIsSet(kRunningEvent));
    {
        ProgramRun run = Start(Options("/GO /ST"));
        bool sawRunning = false;
        while (!run.Wait(5)) sawRunning = sawRunning || EventIsSet(kRunningEvent);
        EXPECT_EQ(run.ExitCode(), 0) << Log();
        EXPECT_TRUE(sawRunning) << "the update-running event was never set during the session";
        EXPECT_FALSE(EventIsSet(kRunningEvent));
    }
    for (const auto& entry : fs::directory_iterator(fixture_ / "releases" / "r1")) {
        const std::string name = entry.path().filename().string();
        if (name == "MANIFEST") continue;
        EXPECT_EQ(tvtest::ReadFile(fs::path(updateFolder_) / name), tvtest::ReadFile(entry.path()))
            << name;
    }
    WaitUntil([&] { return pulses.pulses() >= 1; }, kAbsenceMs);
    EXPECT_EQ(pulses.pulses(), 1);

    ProgramRun second = Start(Options("/GO /ST"));
    ASSERT_TRUE(second.Wait(kSessionLimitMs));
    EXPECT_EQ(second.ExitCode(), 0) << Log();
    const std::string log = Log();
    EXPECT_NE(log.find(kFilesTransferred), std::string::npos) << log;
    EXPECT_FALSE(WaitUntil([&] { return pulses.pulses() > 1; }, kAbsenceMs))
        << "a run that changed nothing pulsed the event";
}

struct SecondCase {
    const char* options;
    bool boxShown;
};

class SecondInstance : public UpdaterProgram, public ::testing::WithParamInterface<SecondCase> {};

TEST_P(SecondInstance, IsRefusedWithExitMinusOneAndABoxOnlyInVisibleRuns)
{
    const SecondCase& c = GetParam();
    ProgramRun first = Start(Options(""));
    HWND window = MainWindowOf(first);
    ASSERT_NE(window, nullptr) << "the first instance shows no window";

    ProgramRun second = Start(Options(c.options));
    if (c.boxShown) {
        HWND box = BoxOf(second);
        ASSERT_NE(box, nullptr) << "no box for the second instance";
        EXPECT_EQ(tvtest::ControlText(box, IDC_BOX_MAIN_TEXT), kAlreadyRunning);
        ClickClose(box);
    }
    ASSERT_TRUE(second.Wait(kWindowLimitMs)) << "the second instance did not end";
    EXPECT_EQ(second.ExitCode(), kExitNotStarted);
    if (!c.boxShown) {
        EXPECT_EQ(second.WindowWithControl(IDC_BOX_MAIN_TEXT), nullptr);
    }
    EXPECT_TRUE(first.Running());
    CloseMainWindow(first, window);
    EXPECT_EQ(first.ExitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Runs, SecondInstance,
                         ::testing::Values(SecondCase{"", true}, SecondCase{"/GO", false},
                                           SecondCase{"/ST", false}));

TEST_F(UpdaterProgram, ShowWindowEventFromAnotherProcessRestoresTheWindow)
{
    ProgramRun run = Start(Options(""));
    HWND window = MainWindowOf(run);
    ASSERT_NE(window, nullptr);
    ::ShowWindowAsync(window, SW_MINIMIZE);
    ASSERT_TRUE(WaitUntil([&] { return ::IsIconic(window) != FALSE; }, kWindowLimitMs));

    tavro::UniqueHandle show(::OpenEventA(EVENT_MODIFY_STATE, FALSE, kShowEvent));
    ASSERT_TRUE(show) << "error " << ::GetLastError();
    ASSERT_TRUE(::SetEvent(show.get()));
    EXPECT_TRUE(WaitUntil([&] { return !::IsIconic(window) && ::IsWindowVisible(window); },
                          kWindowLimitMs));
    CloseMainWindow(run, window);
}

TEST_F(UpdaterProgram, RebootPendingAtTheEndRunsTheRebootStepAndIgnoresTheShowEvent)
{
    ProgramRun run = Start(Options(""));
    HWND window = MainWindowOf(run);
    ASSERT_NE(window, nullptr);
    {
        // Another program of the product asks for the reboot prompt.
        tavro::UniqueHandle reboot(::OpenEventA(EVENT_MODIFY_STATE, FALSE, kRebootEvent));
        ASSERT_TRUE(reboot) << "error " << ::GetLastError();
        ASSERT_TRUE(::SetEvent(reboot.get()));
    }
    // While a reboot is pending the window is not brought up.
    ::ShowWindowAsync(window, SW_MINIMIZE);
    ASSERT_TRUE(WaitUntil([&] { return ::IsIconic(window) != FALSE; }, kWindowLimitMs));
    tavro::UniqueHandle show(::OpenEventA(EVENT_MODIFY_STATE, FALSE, kShowEvent));
    ASSERT_TRUE(show);
    ASSERT_TRUE(::SetEvent(show.get()));
    EXPECT_FALSE(WaitUntil([&] { return !::IsIconic(window); }, kAbsenceMs));
    // At the end the reboot question comes; "Close" declines it and the program ends.
    ::PostMessageA(window, WM_CLOSE, 0, 0);
    HWND box = BoxOf(run);
    ASSERT_NE(box, nullptr) << "no reboot question at the end";
    EXPECT_EQ(tvtest::ControlText(box, IDC_BOX_FIRST_BUTTON), "Reboot");
    ClickClose(box);
    EXPECT_TRUE(run.Wait(kWindowLimitMs));
    EXPECT_EQ(run.ExitCode(), 0);
    const std::string log = Log();
    const size_t begin = log.find(kRebootWaitBegin);
    ASSERT_NE(begin, std::string::npos) << log;
    EXPECT_NE(log.find(kRebootWaitEnd, begin), std::string::npos) << log;
}

TEST_F(UpdaterProgram, GoShowsTheWindowAndClosesItAfterASuccessfulSession)
{
    UseServerList("r1.tvl");
    ProgramRun run = Start(Options("/GO"));
    ASSERT_NE(MainWindowOf(run), nullptr) << "a GO run without ST shows its window";
    ASSERT_TRUE(run.Wait(kSessionLimitMs)) << "the window stayed open after a successful session";
    EXPECT_EQ(run.ExitCode(), 0) << Log();
    EXPECT_EQ(tvtest::ReadFile(fs::path(updateFolder_) / "tvrtoday.vdb"),
              tvtest::ReadFile(fixture_ / "releases" / "r1" / "tvrtoday.vdb"));
}

struct FailedSessionCase {
    const char* options;
    bool windowStays;
};

class FailedSession : public UpdaterProgram,
                      public ::testing::WithParamInterface<FailedSessionCase> {};

TEST_P(FailedSession, GoLeavesTheWindowOpenQuitClosesIt)
{
    const FailedSessionCase& c = GetParam();
    UseServerList("dead.tvl");
    ProgramRun run = Start(Options(c.options));
    HWND window = MainWindowOf(run);
    ASSERT_NE(window, nullptr);
    // The session starts at once and ends with the dead server's failure.
    ASSERT_TRUE(SessionRanAndEnded(run));
    if (c.windowStays) {
        EXPECT_FALSE(run.Wait(3000)) << "the window closed after a failed GO session";
        EXPECT_TRUE(::IsWindowVisible(window));
        CloseMainWindow(run, window);
    } else {
        EXPECT_TRUE(run.Wait(kWindowLimitMs)) << "QU left the window open";
    }
    EXPECT_NE(run.ExitCode(), 0) << Log();
    EXPECT_NE(run.ExitCode(), kExitNotStarted) << Log();
}

INSTANTIATE_TEST_SUITE_P(Runs, FailedSession,
                         ::testing::Values(FailedSessionCase{"/GO", true},
                                           FailedSessionCase{"/GO /QU", false}));

// After a failed session the window stays open with the watchdog's timer still going; ten
// periods later (two seconds in this build) the program ends by itself with the session's
// result, the timeout in its log.
TEST_F(UpdaterProgram, WatchdogEndsTheProgramAfterAFailedSessionLeftItsWindowOpen)
{
    UseServerList("dead.tvl");
    ProgramRun run = Start(Options("/GO"), TAVROUPW_SHORT_WATCHDOG_EXE);
    ASSERT_NE(MainWindowOf(run), nullptr);
    ASSERT_TRUE(SessionRanAndEnded(run));
    ASSERT_TRUE(run.Wait(kSessionLimitMs)) << "the program never ended after the failed session";
    EXPECT_EQ(run.ExitCode(), kExitOtherFailure) << Log();
    EXPECT_NE(Log().find(kWatchdogTimeout), std::string::npos) << Log();
}

struct CloseCase {
    const char* list;
    const char* options;
    bool pressStart;  // the session is started by the "Update now" button
    int exitCode;
    const char* label;
};

class CloseAfterSession : public UpdaterProgram, public ::testing::WithParamInterface<CloseCase> {};

// "Close" (the start button after a session) ends the program with the session's result and
// never starts another session.
TEST_P(CloseAfterSession, EndsTheProgramWithTheSessionsResult)
{
    const CloseCase& c = GetParam();
    UseServerList(c.list);
    ProgramRun run = Start(Options(c.options));
    HWND window = MainWindowOf(run);
    ASSERT_NE(window, nullptr) << c.label;
    HWND start = ::GetDlgItem(window, IDC_START);
    if (c.pressStart) ::PostMessageA(start, BM_CLICK, 0, 0);
    ASSERT_TRUE(SessionRanAndEnded(run)) << c.label;
    ASSERT_TRUE(WaitUntil([&] { return ::IsWindowEnabled(start) != FALSE; }, kWindowLimitMs))
        << c.label;
    ASSERT_TRUE(run.Running()) << c.label << ": the window closed by itself";
    ::PostMessageA(start, BM_CLICK, 0, 0);
    EXPECT_TRUE(run.Wait(kWindowLimitMs)) << c.label << ": \"Close\" left the program running";
    EXPECT_FALSE(EventIsSet(kRunningEvent)) << c.label << ": another session started";
    EXPECT_EQ(run.ExitCode(), c.exitCode) << c.label << "\n" << Log();
}

INSTANTIATE_TEST_SUITE_P(Sessions, CloseAfterSession,
                         ::testing::Values(CloseCase{"r1.tvl", "", true, 0, "ordinary session"},
                                           CloseCase{"dead.tvl", "/GO", false, kExitOtherFailure,
                                                     "failed GO session"}));

TEST_F(UpdaterProgram, UnknownOptionsAreShownThenTheProgramGoesOn)
{
    ProgramRun run = Start(Options("/BOGUS notanoption"));
    HWND box = BoxOf(run);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(tvtest::ControlText(box, IDC_BOX_MAIN_TEXT), kInvalidOption);
    const std::string detail = tvtest::ControlText(box, IDC_BOX_DETAIL_TEXT);
    EXPECT_NE(detail.find("BOGUS"), std::string::npos) << detail;
    EXPECT_NE(detail.find("notanoption"), std::string::npos) << detail;
    ClickClose(box);
    HWND window = MainWindowOf(run);
    ASSERT_NE(window, nullptr) << "the program did not go on after the box";
    CloseMainWindow(run, window);
    EXPECT_EQ(run.ExitCode(), 0);
}

struct EndingBoxCase {
    const char* options;  // "<update>" stands for the test's update folder
    const char* mainText;
    const char* detailPart;  // empty: not checked
    const char* label;
};

class StartEndingBox : public UpdaterProgram,
                       public ::testing::WithParamInterface<EndingBoxCase> {};

// The start ends at a box (clicked away) with exit code -1 and no main window.
TEST_P(StartEndingBox, IsShownAndTheProgramEndsWithMinusOne)
{
    const EndingBoxCase& c = GetParam();
    std::string options = c.options;
    const size_t place = options.find("<update>");
    if (place != std::string::npos) options.replace(place, 8, updateFolder_);
    ProgramRun run = Start(options + " /RP" + log_);
    HWND box = BoxOf(run);
    ASSERT_NE(box, nullptr) << c.label;
    EXPECT_EQ(tvtest::ControlText(box, IDC_BOX_MAIN_TEXT), c.mainText) << c.label;
    EXPECT_NE(tvtest::ControlText(box, IDC_BOX_DETAIL_TEXT).find(c.detailPart), std::string::npos)
        << c.label;
    ClickClose(box);
    ASSERT_TRUE(run.Wait(kWindowLimitMs)) << c.label;
    EXPECT_EQ(run.ExitCode(), kExitNotStarted) << c.label;
    EXPECT_EQ(run.WindowWithControl(IDC_START), nullptr) << c.label;
}

INSTANTIATE_TEST_SUITE_P(Starts, StartEndingBox,
                         ::testing::Values(EndingBoxCase{"/NI /DIR:Q:\\tavro\\missing",
                                                         kFolderFailed, "Q:\\tavro\\missing",
                                                         "update folder on a missing drive"},
                                           EndingBoxCase{"/NI /? /DIR:<update>", kHelpMissing, "",
                                                         "help, no help file"}));

// An update folder on a network path without a share is an internal error: the run ends
// with its own non-zero exit code, so that a scheduler sees the failure.
TEST_F(UpdaterProgram, InternalErrorAtStartEndsWithItsOwnNonZeroExitCode)
{
    ProgramRun run = Start("/GO /NI /DIR:\\\\tavrohost /RP" + log_);
    ASSERT_TRUE(run.Wait(kWindowLimitMs));
    EXPECT_EQ(run.ExitCode(), kExitInternalError) << Log();
    EXPECT_EQ(run.WindowWithControl(IDC_START), nullptr);
}

// The program asks for an administrator's elevated token in its manifest.
TEST_F(UpdaterProgram, ManifestAsksForAdministratorRights)
{
    tavro::UniqueModule image(::LoadLibraryExA(TAVROUPW_EXE, nullptr, LOAD_LIBRARY_AS_DATAFILE));
    ASSERT_TRUE(image) << "error " << ::GetLastError();
    HRSRC found = ::FindResourceA(image.get(), CREATEPROCESS_MANIFEST_RESOURCE_ID, RT_MANIFEST);
    ASSERT_NE(found, nullptr) << "the program carries no manifest";
    const char* text = static_cast<const char*>(::LockResource(::LoadResource(image.get(), found)));
    ASSERT_NE(text, nullptr);
    const std::string manifest(text, ::SizeofResource(image.get(), found));
    EXPECT_NE(manifest.find("level=\"requireAdministrator\""), std::string::npos) << manifest;
}

HWND SheetOf(const ProgramRun& run);

struct HelpCase {
    bool fromSettings;  // F1 on the settings sheet's page (opened from the window), else on
                        // the main window
    const char* label;
};

class HelpRequest : public UpdaterProgram, public ::testing::WithParamInterface<HelpCase> {};

// F1 hands the help file found at start to the help viewer, from the main window and from the
// settings sheet over it. The file here is no real help file: the viewer shows nothing and the
// log names the file, but no box says it is missing.
TEST_P(HelpRequest, OpensTheHelpFileFoundAtStart)
{
    const HelpCase& c = GetParam();
    const std::string helpFile = updateFolder_ + "\\en-tavro.chm";
    tvtest::WriteFile(helpFile, "not a compiled help file");
    ProgramRun run = Start(Options(""));
    HWND window = MainWindowOf(run);
    ASSERT_NE(window, nullptr) << c.label;
    HWND target = window;
    HWND sheet = nullptr;
    if (c.fromSettings) {
        ::PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDC_SETTINGS, BN_CLICKED), 0);
        sheet = SheetOf(run);
        ASSERT_NE(sheet, nullptr) << c.label;
        ASSERT_TRUE(WaitUntil([&] { return PropSheet_GetCurrentPageHwnd(sheet) != nullptr; },
                              kWindowLimitMs));
        target = PropSheet_GetCurrentPageHwnd(sheet);
    }
    ::PostMessageA(target, kKeyF1Message, 0, 0);
    EXPECT_TRUE(
        WaitUntil([&] { return Log().find("en-tavro.chm") != std::string::npos; }, kWindowLimitMs))
        << c.label << ": the help file never reached the viewer\n"
        << Log();
    EXPECT_EQ(run.WindowWithControl(IDC_BOX_MAIN_TEXT), nullptr) << c.label;
    if (sheet != nullptr) tvtest::PressButton(::GetDlgItem(sheet, IDCANCEL));
    ASSERT_TRUE(WaitUntil([&] { return ::IsWindowEnabled(window) != FALSE; }, kWindowLimitMs));
    CloseMainWindow(run, window);
}

INSTANTIATE_TEST_SUITE_P(Places, HelpRequest,
                         ::testing::Values(HelpCase{false, "main window"},
                                           HelpCase{true, "settings sheet"}));

// The program's settings key, removed before and after a test that stores settings (the
// program tests run one at a time, so no other run reads it meanwhile).
class SettingsKeyGuard {
public:
    SettingsKeyGuard() { Remove(); }
    ~SettingsKeyGuard() { Remove(); }
    SettingsKeyGuard(const SettingsKeyGuard&) = delete;
    SettingsKeyGuard& operator=(const SettingsKeyGuard&) = delete;
    // The raw bytes of a value, empty when it is missing.
    static std::string Value(const char* name)
    {
        tavro::UniqueRegKey key;
        if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, key.put()) !=
            ERROR_SUCCESS)
            return {};
        char buffer[4096];
        DWORD size = sizeof buffer;
        if (::RegQueryValueExA(key.get(), name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer),
                               &size) != ERROR_SUCCESS)
            return {};
        return std::string(buffer, size);
    }

private:
    static constexpr char kSettingsKey[] = "Software\\Ostrel\\TavroUpdate\\Settings";
    static void Remove() { ::RegDeleteTreeA(HKEY_LOCAL_MACHINE, kSettingsKey); }
};

// The settings sheet of run, once it is shown.
HWND SheetOf(const ProgramRun& run)
{
    HWND sheet = nullptr;
    WaitUntil(
        [&] {
            for (HWND window : run.TopWindows())
                if (::IsWindowVisible(window) &&
                    tvtest::WindowText(window).rfind(kSettingsTitle, 0) == 0)
                    sheet = window;
            return sheet != nullptr;
        },
        kWindowLimitMs);
    return sheet;
}

TEST_F(UpdaterProgram, SettingsRunEndsWithMinusOneAndNoWindow)
{
    ProgramRun run = Start(Options("/SETTINGS"));
    HWND sheet = SheetOf(run);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(run.WindowWithControl(IDC_START), nullptr);
    tvtest::PressButton(::GetDlgItem(sheet, IDCANCEL));
    ASSERT_TRUE(run.Wait(kWindowLimitMs));
    EXPECT_EQ(run.ExitCode(), kExitNotStarted);
}

// A user-defined proxy with an account chosen in the settings-only run is stored as the
// program reads it (the next run connects through it), the password protected in the
// registry and in neither run's log.
TEST_F(UpdaterProgram, SettingsChosenInTheSheetAreUsedByTheNextRunPasswordNeverInTheClear)
{
    SettingsKeyGuard key;
    {
        ProgramRun run = Start(Options("/SETTINGS"));
        HWND sheet = SheetOf(run);
        ASSERT_NE(sheet, nullptr);
        PropSheet_SetCurSel(sheet, nullptr, kProxyPage);
        HWND page = nullptr;
        ASSERT_TRUE(WaitUntil(
            [&] {
                page = PropSheet_GetCurrentPageHwnd(sheet);
                return page != nullptr && ::GetDlgItem(page, IDC_PROXY_HOST) != nullptr;
            },
            kWindowLimitMs));
        tvtest::PressButton(::GetDlgItem(page, IDC_PROXY_USER_DEFINED));
        ASSERT_TRUE(WaitUntil(
            [&] { return ::IsWindowEnabled(::GetDlgItem(page, IDC_PROXY_HOST)) != FALSE; },
            kWindowLimitMs));
        const std::pair<int, const char*> fields[] = {{IDC_PROXY_HOST, kProxyHost},
                                                      {IDC_PROXY_PORT, kProxyPort},
                                                      {IDC_PROXY_USER, kProxyUser},
                                                      {IDC_PROXY_PASSWORD, kProxyPassword}};
        for (const auto& [id, text] : fields)
            ::SendDlgItemMessageA(page, id, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
        tvtest::PressButton(::GetDlgItem(sheet, IDOK));
        ASSERT_TRUE(run.Wait(kWindowLimitMs));
        EXPECT_EQ(run.ExitCode(), kExitNotStarted);
    }
    EXPECT_EQ(SettingsKeyGuard::Value("UpdateProxy"),
              std::string(kProxyHost) + ":" + kProxyPort + '\0');
    EXPECT_EQ(SettingsKeyGuard::Value("ProxyMode"), std::string("UserProxy") + '\0');
    EXPECT_EQ(SettingsKeyGuard::Value("ProxyUser"), std::string(kProxyUser) + '\0');
    const std::string stored = SettingsKeyGuard::Value("ProxyPassword");
    EXPECT_FALSE(stored.empty());
    EXPECT_EQ(stored.find(kProxyPassword), std::string::npos);

    UseServerList("r1.tvl");
    ProgramRun run = Start(Options("/GO /ST /DBG"));
    ASSERT_TRUE(run.Wait(kSessionLimitMs));
    const std::string log = Log();
    EXPECT_NE(log.find(std::string("Proxy: ") + kProxyHost + ":" + kProxyPort), std::string::npos)
        << log;
    EXPECT_NE(log.find("ProxyPass: <present>"), std::string::npos) << log;
    EXPECT_EQ(log.find(kProxyPassword), std::string::npos) << log;
}

TEST_F(UpdaterProgram, UnreadableIniFileIsLoggedAndTheRunSucceeds)
{
    UseServerList("r1.tvl");
    // A folder where the ini file should be: it exists but cannot be read.
    const std::string ini = folder_.File("tavro32.ini");
    ASSERT_TRUE(fs::create_directories(ini));
    ProgramRun run = Start("/GO /ST /INI:" + ini + " /DIR:" + updateFolder_ + " /RP" + log_);
    ASSERT_TRUE(run.Wait(kSessionLimitMs));
    EXPECT_EQ(run.ExitCode(), 0) << Log();
    const std::string log = Log();
    const size_t line = log.find(kIniNotRead);
    ASSERT_NE(line, std::string::npos) << log;
    // The line names the file.
    EXPECT_NE(log.find("tavro32.ini", line), std::string::npos) << log;
}

TEST_F(UpdaterProgram, WatchdogEndsAStalledTransfer)
{
    UseServerList("stall.tvl");
    ProgramRun run = Start(Options("/GO /ST"), TAVROUPW_SHORT_WATCHDOG_EXE);
    ASSERT_TRUE(run.Wait(kSessionLimitMs)) << "the stalled session never ended";
    EXPECT_EQ(run.ExitCode(), kExitOtherFailure) << Log();
    EXPECT_NE(Log().find(kWatchdogTimeout), std::string::npos) << Log();
}

}  // namespace
