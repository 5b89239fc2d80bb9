// Parts of the updater program that stand alone: the guard's device handles (no guard here:
// opening fails, which is allowed), the installed-components flags read from the registry,
// and the wait that serves messages sent to the waiting thread's windows.
#include <windows.h>

#include <string>
#include <vector>
#include <thread>

#include "CommandLineInfo.h"
#include "GuardHandles.h"
#include "InstalledComponents.h"
#include "SentMessageWait.h"
#include "UniqueHandle.h"
#include "gtest/gtest.h"

namespace tvapp {
namespace {

struct CollectedCase {
    std::vector<std::string> arguments;  // the program's name first
    const char* collected;
};

class CommandLineInfo : public ::testing::TestWithParam<CollectedCase> {};

TEST_P(CommandLineInfo, CollectsTheFlagParametersForTheLog)
{
    CTvUpdateCommandLineInfo info;
    ParseCommandLine(GetParam().arguments, info);
    // collected() joins the flag arguments with single spaces and leaves out bare arguments. It
    // writes a leading dash as a slash and replaces password values with <present> or <empty>.
    EXPECT_EQ(info.collected(), GetParam().collected);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineInfo,
    ::testing::Values(CollectedCase{{"tavroupw.exe"}, ""},
                      CollectedCase{{"tavroupw.exe", "/GO", "/ST"}, "/GO /ST"},
                      // A dash counts as a flag here and is shown as a slash.
                      CollectedCase{{"tavroupw.exe", "-go", "C:\\bare path", "/DIR:C:\\x y"},
                                    "/go /DIR:C:\\x y"},
                      // Passwords never reach the log.
                      CollectedCase{{"tavroupw.exe", "/PASS:secret", "/PPASS:", "/USER:me"},
                                    "/PASS:<present> /PPASS:<empty> /USER:me"}));

TEST(CommandLineInfo, ProcessArgumentsStartWithTheProgram)
{
    // ProcessArguments reads this test process's own command line, so its first entry names the
    // test executable.
    const std::vector<std::string> arguments = ProcessArguments();
    ASSERT_FALSE(arguments.empty());
    EXPECT_NE(arguments[0].find("test_updater_app_parts"), std::string::npos) << arguments[0];
}

// No guard device exists in the test environment, so both handles fail to open at construction and
// keep a nonzero error code.
TEST(GuardHandles, MissingDevicesLeaveClosedHandlesWithTheCause)
{
    WardenHandle warden;
    WardenG3Handle wardenG3;
    EXPECT_FALSE(warden.isOpen());
    EXPECT_FALSE(wardenG3.isOpen());
    EXPECT_NE(warden.openError(), 0u);
    EXPECT_NE(wardenG3.openError(), 0u);
    // Asking again retries and fails the same way.
    warden.Refresh();
    EXPECT_FALSE(warden.isOpen());
    EXPECT_NE(warden.openError(), 0u);
}

struct ComponentsCase {
    // Up to two value names are created as DWORD 1; nullptr slots are skipped.
    const char* values[2];
    bool parentalControl;
    bool webGate;
};

class InstalledComponentsKey : public ::testing::TestWithParam<ComponentsCase> {
protected:
    void SetUp() override
    {
        // The process id in the key name keeps parallel runs of the suite from sharing or deleting
        // each other's key.
        keyPath_ =
            "SOFTWARE\\TavroTest\\InstalledComponents" + std::to_string(::GetCurrentProcessId());
    }
    // TearDown runs even after a failed assertion; RegDeleteKeyA removes the key only while it has
    // no subkeys, and the test creates none.
    void TearDown() override { ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, keyPath_.c_str()); }
    std::string keyPath_;
};

TEST_P(InstalledComponentsKey, FlagsFollowTheValuesPresent)
{
    const ComponentsCase& c = GetParam();
    tavro::UniqueRegKey key;
    ASSERT_EQ(::RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath_.c_str(), 0, nullptr, 0, KEY_WRITE,
                                nullptr, key.put(), nullptr),
              ERROR_SUCCESS);
    for (const char* value : c.values) {
        if (value == nullptr) continue;
        const DWORD one = 1;
        ASSERT_EQ(::RegSetValueExA(key.get(), value, 0, REG_DWORD,
                                   reinterpret_cast<const BYTE*>(&one), sizeof one),
                  ERROR_SUCCESS);
    }
    // The flags depend only on which value names exist under keyPath_ in HKEY_LOCAL_MACHINE, the
    // hive the test writes.
    const InstalledComponents found = ReadInstalledComponents(keyPath_);
    EXPECT_EQ(found.parentalControl, c.parentalControl);
    EXPECT_EQ(found.webGate, c.webGate);
}

// Either ParentalControl or NetFilterParentalControl sets parentalControl, and either WardenGate
// or NetFilterHttp sets webGate; an unknown name sets neither.
INSTANTIATE_TEST_SUITE_P(
    Values, InstalledComponentsKey,
    ::testing::Values(ComponentsCase{{nullptr, nullptr}, false, false},
                      ComponentsCase{{"ParentalControl", nullptr}, true, false},
                      ComponentsCase{{"NetFilterParentalControl", nullptr}, true, false},
                      ComponentsCase{{"WardenGate", nullptr}, false, true},
                      ComponentsCase{{"NetFilterHttp", "ParentalControl"}, true, true},
                      ComponentsCase{{"SomethingElse", nullptr}, false, false}));

TEST(InstalledComponents, MissingKeyMeansNothingInstalled)
{
    const InstalledComponents found =
        ReadInstalledComponents("SOFTWARE\\TavroTest\\NoSuchKey\\InstalledComponents");
    EXPECT_FALSE(found.parentalControl);
    EXPECT_FALSE(found.webGate);
}

// A window of the test's thread that answers every message sent to it.
class Receiver {
public:
    Receiver()
    {
        WNDCLASSA wc{};
        wc.lpfnWndProc = ::DefWindowProcA;
        wc.hInstance = ::GetModuleHandleA(nullptr);
        wc.lpszClassName = "TavroSentMessageWaitTest";
        ::RegisterClassA(&wc);
        // HWND_MESSAGE makes a message-only window owned by this thread, so messages sent to it
        // run only when this thread serves them.
        window_ = ::CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    wc.hInstance, nullptr);
    }
    ~Receiver() { ::DestroyWindow(window_); }
    HWND window() const { return window_; }

private:
    HWND window_ = nullptr;
};

TEST(SentMessageWait, ServesAWorkerThatSendsBeforeItSetsTheEvent)
{
    Receiver receiver;
    ASSERT_NE(receiver.window(), nullptr);
    tavro::UniqueHandle done(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    // The worker can set the event only after this thread has served its sent message.
    std::thread worker([&] {
        ::SendMessageA(receiver.window(), WM_NULL, 0, 0);
        ::SetEvent(done.get());
    });
    // SendMessageA blocks the worker until this thread serves the message, and the event is set
    // only after that. A plain wait on the event would sit out the full 20000 ms and return false.
    const bool ended = WaitServingSentMessages(done.get(), 20000);
    // Joining before the checks keeps the worker from outliving receiver and done, which it holds
    // by reference.
    worker.join();
    EXPECT_TRUE(ended);
}

TEST(SentMessageWait, GivesUpWhenTheEventStaysClear)
{
    tavro::UniqueHandle never(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    // With the event clear, the wait ends false after its 200 ms.
    EXPECT_FALSE(WaitServingSentMessages(never.get(), 200));
    ::SetEvent(never.get());
    // A zero timeout still reports an event that is already set.
    EXPECT_TRUE(WaitServingSentMessages(never.get(), 0));
}

}  // namespace
}  // namespace tvapp
