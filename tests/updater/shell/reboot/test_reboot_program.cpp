// The reboot prompt in the updater program under Wine: a variant of tavroupw.exe whose
// restart call records the request, run against nginx. Each reboot mode after a session
// that needs a restart (the installation runs a program that asks for one) and after one
// that does not; the question at the end answered "Reboot" or "Close"; a pending event set
// by another process before the start; a refused restart.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "HttpServers.h"
#include "ProgramRun.h"
#include "TempFolder.h"
#include "TestDesktop.h"
#include "TestFiles.h"
#include "UniqueHandle.h"
#include "Waits.h"
#include "WindowIds.h"
#include "gtest/gtest.h"

namespace {

namespace fs = std::filesystem;
using tvtest::ProgramRun;

constexpr char kRebootEvent[] = "{D720EFA4-A8C2-4f6b-87C1-C758BAFBB808}";
constexpr char kRebootWaitBegin[] = "begin reboot waiting";
constexpr char kRebootWaitEnd[] = "begin reboot End reboot waiting";
constexpr char kUserConfirmed[] = "User confirmed system reboot.";
constexpr char kRestartRequested[] = "restart requested";
constexpr char kSystemError[] = "System error";
// What the recording restart call writes for a reboot without force.
constexpr char kRecordedReboot[] = "flags=2 ";

constexpr DWORD kSessionLimitMs = 120000;
constexpr DWORD kWindowLimitMs = 30000;

using tvtest::WaitUntil;  // the polling wait of TestDesktop.h, bounded in milliseconds

// Sets the bool at found when a child window reads "System error".
BOOL CALLBACK FindSystemErrorText(HWND child, LPARAM found)
{
    char text[64] = {};
    ::GetWindowTextA(child, text, sizeof text);
    if (std::string(text) != kSystemError) return TRUE;
    *reinterpret_cast<bool*>(found) = true;
    return FALSE;
}

// The visible top-level window of run that says "System error", or null.
HWND SystemErrorBoxOf(const ProgramRun& run)
{
    for (HWND window : run.TopWindows()) {
        bool found = false;
        if (::IsWindowVisible(window))
            ::EnumChildWindows(window, &FindSystemErrorText, reinterpret_cast<LPARAM>(&found));
        if (found) return window;
    }
    return nullptr;
}

bool IsSet(HANDLE event)
{
    return ::WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

class RebootProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(tvtest::HttpServers::Load(TAVRO_HTTP_FIXTURE_DIR, servers_, why)) << why;
        lists_ = servers_.folder / "reboot" / "lists";
        ASSERT_TRUE(fs::exists(lists_ / "needs.tvl")) << "reboot areas not published";
        ASSERT_TRUE(fs::create_directories(folder_.Path() / "update"));
        updateFolder_ = folder_.File("update");
        log_ = folder_.File("update.log");
        record_ = folder_.File("restart.record");
        ASSERT_TRUE(::SetEnvironmentVariableA("TAVRO_TEST_RESTART_RECORD", record_.c_str()));
        ASSERT_TRUE(::SetEnvironmentVariableA("TAVRO_TEST_RESTART_REFUSE", nullptr));
    }
    void TearDown() override { ::SetEnvironmentVariableA("TAVRO_TEST_RESTART_RECORD", nullptr); }

    // Holds the reboot-pending event for the test (as another program of the product
    // would), set or clear, so that its state outlives the program.
    tavro::UniqueHandle HoldRebootEvent(bool set)
    {
        tavro::UniqueHandle event(::CreateEventA(nullptr, TRUE, set ? TRUE : FALSE, kRebootEvent));
        EXPECT_TRUE(event) << "error " << ::GetLastError();
        return event;
    }
    ProgramRun Start(const std::string& release, const std::string& options)
    {
        fs::copy_file(lists_ / (release + ".tvl"), fs::path(updateFolder_) / "custom.tvl",
                      fs::copy_options::overwrite_existing);
        auto run = ProgramRun::Start(TAVROUPW_RECORDER_EXE,
                                     options + " /NI /DIR:" + updateFolder_ + " /RP" + log_);
        EXPECT_TRUE(run.ok()) << run.failure().Describe();
        return std::move(run.value());
    }
    std::string Log() const { return tvtest::ReadFile(log_); }
    std::string Restarts() const
    {
        return fs::exists(record_) ? tvtest::ReadFile(record_) : std::string();
    }
    bool Logged(const char* text) const { return Log().find(text) != std::string::npos; }

    tvtest::HttpServers servers_;
    fs::path lists_;
    tvtest::TempFolder folder_{"tvreboot"};
    std::string updateFolder_;
    std::string log_;
    std::string record_;
};

struct ModeCase {
    const char* mode;
    const char* release;
    bool pendingBefore;
    bool restarts;      // the restart was asked for (without a question)
    bool pendingAfter;  // the event is set when the program has ended
};

class RebootModes : public RebootProgram, public ::testing::WithParamInterface<ModeCase> {};

// Silent runs: the question at the end is never shown, so only the modes that restart
// without asking restart.
TEST_P(RebootModes, SessionEndRestartsAsksOrDoesNothing)
{
    const ModeCase& c = GetParam();
    tavro::UniqueHandle event = HoldRebootEvent(c.pendingBefore);
    ProgramRun run = Start(c.release, std::string("/GO /ST /URM:") + c.mode);
    ASSERT_TRUE(run.Wait(kSessionLimitMs)) << "the program did not end";
    EXPECT_EQ(run.ExitCode(), 0) << Log();
    EXPECT_EQ(Logged(kRestartRequested), std::string(c.release) == "needs") << Log();
    const std::string restarts = Restarts();
    if (c.restarts) {
        EXPECT_EQ(restarts.rfind(kRecordedReboot, 0), 0u) << restarts;
        EXPECT_EQ(restarts.find('\n'), restarts.size() - 1) << "asked more than once";
    } else {
        EXPECT_TRUE(restarts.empty()) << restarts;
    }
    EXPECT_EQ(Logged(kUserConfirmed), c.restarts) << Log();
    EXPECT_EQ(IsSet(event.get()), c.pendingAfter);
    EXPECT_EQ(Logged(kRebootWaitBegin), c.pendingAfter) << Log();
    EXPECT_EQ(Logged(kRebootWaitEnd), c.pendingAfter) << Log();
}

INSTANTIATE_TEST_SUITE_P(
    Modes, RebootModes,
    ::testing::Values(ModeCase{"prompt", "needs", false, false, true},
                      ModeCase{"prompt", "plain", false, false, false},
                      ModeCase{"noprompt", "needs", false, true, false},
                      ModeCase{"noprompt", "plain", false, false, false},
                      ModeCase{"force", "needs", false, true, false},
                      ModeCase{"force", "plain", false, false, false},
                      ModeCase{"disable", "needs", false, false, false},
                      ModeCase{"disable", "plain", false, false, false},
                      // Set by another program before the start: asked at the end only.
                      ModeCase{"force", "needs", true, false, true},
                      ModeCase{"prompt", "plain", true, false, true}));

struct AnswerCase {
    int button;
    bool restarts;
};

class RebootQuestion : public RebootProgram, public ::testing::WithParamInterface<AnswerCase> {};

// A visible run: the session is started by its button, the window closes by itself after it,
// and the question comes at the end.
TEST_P(RebootQuestion, AtTheEndRebootRestartsCloseLeavesTheEventSet)
{
    const AnswerCase& c = GetParam();
    tavro::UniqueHandle event = HoldRebootEvent(false);
    ProgramRun run = Start("needs", "/URM:prompt");
    HWND window = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&] {
            window = run.WindowWithControl(IDC_START);
            return window != nullptr && ::IsWindowVisible(window);
        },
        kWindowLimitMs));
    ::PostMessageA(::GetDlgItem(window, IDC_START), BM_CLICK, 0, 0);
    HWND box = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&] {
            box = run.WindowWithControl(IDC_BOX_FIRST_BUTTON);
            return box != nullptr && ::IsWindowVisible(box);
        },
        kSessionLimitMs))
        << "no question at the end\n"
        << Log();
    EXPECT_FALSE(::IsWindow(window)) << "the main window is still there";
    EXPECT_TRUE(IsSet(event.get()));
    EXPECT_TRUE(Logged(kRebootWaitBegin)) << Log();
    EXPECT_EQ(tvtest::ControlText(box, IDC_BOX_FIRST_BUTTON), "Reboot");
    ::PostMessageA(::GetDlgItem(box, c.button), BM_CLICK, 0, 0);
    ASSERT_TRUE(run.Wait(kWindowLimitMs)) << "the program did not end after the answer";
    EXPECT_EQ(run.ExitCode(), 0) << Log();
    EXPECT_EQ(!Restarts().empty(), c.restarts) << Restarts();
    EXPECT_EQ(Logged(kUserConfirmed), c.restarts) << Log();
    EXPECT_TRUE(Logged(kRebootWaitEnd)) << Log();
    EXPECT_TRUE(IsSet(event.get())) << "the answer cleared the pending event";
}

INSTANTIATE_TEST_SUITE_P(Answers, RebootQuestion,
                         ::testing::Values(AnswerCase{IDC_BOX_FIRST_BUTTON, true},
                                           AnswerCase{IDC_BOX_CLOSE_BUTTON, false}));

struct RefusedCase {
    const char* options;
    bool boxShown;
};

class RefusedRestart : public RebootProgram, public ::testing::WithParamInterface<RefusedCase> {};

// The system refuses the restart: "System error" is shown (not in silent runs) and logged
// with its cause, and the program ends normally.
TEST_P(RefusedRestart, IsReportedAndTheProgramEndsNormally)
{
    const RefusedCase& c = GetParam();
    ASSERT_TRUE(::SetEnvironmentVariableA("TAVRO_TEST_RESTART_REFUSE", "1"));
    ProgramRun run = Start("needs", std::string(c.options) + " /URM:noprompt");
    ASSERT_TRUE(::SetEnvironmentVariableA("TAVRO_TEST_RESTART_REFUSE", nullptr));
    if (c.boxShown) {
        HWND window = nullptr;
        ASSERT_TRUE(WaitUntil(
            [&] {
                window = run.WindowWithControl(IDC_START);
                return window != nullptr && ::IsWindowVisible(window);
            },
            kWindowLimitMs));
        ::PostMessageA(::GetDlgItem(window, IDC_START), BM_CLICK, 0, 0);
        HWND box = nullptr;
        ASSERT_TRUE(
            WaitUntil([&] { return (box = SystemErrorBoxOf(run)) != nullptr; }, kSessionLimitMs))
            << "no system error box\n"
            << Log();
        ::PostMessageA(box, WM_COMMAND, IDOK, 0);
    }
    ASSERT_TRUE(run.Wait(kSessionLimitMs)) << "the program did not end";
    EXPECT_EQ(run.ExitCode(), 0) << Log();
    EXPECT_EQ(Restarts().rfind(kRecordedReboot, 0), 0u) << Restarts();
    const std::string log = Log();
    const size_t line = log.find(kSystemError);
    ASSERT_NE(line, std::string::npos) << log;
    // The cause: the call and the system's error number.
    EXPECT_NE(log.find("ExitWindowsEx", line), std::string::npos) << log;
    EXPECT_NE(log.find(std::to_string(ERROR_PRIVILEGE_NOT_HELD), line), std::string::npos) << log;
    if (!c.boxShown) EXPECT_EQ(SystemErrorBoxOf(run), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Runs, RefusedRestart,
                         ::testing::Values(RefusedCase{"", true}, RefusedCase{"/GO /ST", false}));

}  // namespace
