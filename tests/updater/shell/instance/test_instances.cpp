// Single-instance watcher and named objects of the updater: the descriptor every local user
// gets (read back from the kernel), first and second instances, the update-running and
// reboot-pending events, and the show-window service.
#include <aclapi.h>
#include <sddl.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "InstancesThread.h"
#include "NamedObjectSecurity.h"
#include "ProcessObjects.h"
#include "UniqueHandle.h"
#include "gtest/gtest.h"

namespace tvinstance {
namespace {

// Names no other test or program uses, so that cases never meet each other's objects.
InstanceNames UniqueNames()
{
    static std::atomic<int> counter{0};
    const std::string tag =
        std::to_string(::GetCurrentProcessId()) + "_" + std::to_string(counter++);
    InstanceNames names;
    names.pipe = "\\\\.\\pipe\\tavro_updater_test_" + tag;
    names.runningEvent = "tavro_test_running_" + tag;
    names.rebootEvent = "tavro_test_reboot_" + tag;
    names.showEvent = "tavro_test_show_" + tag;
    return names;
}

bool IsSet(HANDLE event)
{
    return ::WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

tavro::UniqueHandle OpenEventAsUser(const std::string& name)
{
    return tavro::UniqueHandle(::OpenEventA(kOpenEventAccess, FALSE, name.c_str()));
}

struct SidOwner {
    PSID sid = nullptr;
    explicit SidOwner(const char* text) { ::ConvertStringSidToSidA(text, &sid); }
    ~SidOwner() { ::LocalFree(sid); }
};

// The access mask the DACL of object grants to the SID given as text; -1 when no entry names it.
long long GrantedTo(PACL dacl, const char* sidText)
{
    SidOwner wanted(sidText);
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!::GetAce(dacl, i, &ace)) continue;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        if (::EqualSid(&allowed->SidStart, wanted.sid)) return allowed->Mask;
    }
    return -1;
}

struct DescriptorCase {
    NamedObjectKind kind;
    long long expectedUserAccess;  // -1: no entry for the interactive users
    const char* label;
};

class NamedObjectDescriptor : public ::testing::TestWithParam<DescriptorCase> {};

// Creates one object of the case's kind with the shared descriptor, reads its DACL and owner
// back from the kernel and checks what every local user may do with it.
TEST_P(NamedObjectDescriptor, GrantsUsersUseButNotControl)
{
    const DescriptorCase& c = GetParam();
    auto security = NamedObjectSecurity::Make(c.kind, false);
    ASSERT_TRUE(security.ok()) << security.failure().Describe();
    ASSERT_NE(security.value().attributes(), nullptr);
    const InstanceNames names = UniqueNames();
    tavro::UniqueHandle object;
    switch (c.kind) {
        case NamedObjectKind::kEvent:
            object.reset(::CreateEventA(security.value().attributes(), TRUE, FALSE,
                                        names.showEvent.c_str()));
            break;
        case NamedObjectKind::kMutex:
            object.reset(
                ::CreateMutexA(security.value().attributes(), FALSE, names.runningEvent.c_str()));
            break;
        case NamedObjectKind::kPipe:
            object.reset(::CreateNamedPipeA(names.pipe.c_str(), PIPE_ACCESS_DUPLEX,
                                            PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, 64, 64, 0,
                                            security.value().attributes()));
            break;
    }
    ASSERT_TRUE(object) << c.label << ": error " << ::GetLastError();

    PACL dacl = nullptr;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(::GetSecurityInfo(object.get(), SE_KERNEL_OBJECT,
                                DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION, &owner,
                                nullptr, &dacl, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS))
        << c.label;
    tavro::UniqueLocalMemory descriptorOwner(descriptor);
    ASSERT_NE(dacl, nullptr) << c.label;

    // The interactive users only; the accounts of batch and service logons (S-1-5-3, S-1-5-6)
    // and authenticated users at large get nothing.
    const long long users = GrantedTo(dacl, "S-1-5-4");
    EXPECT_EQ(users, c.expectedUserAccess) << c.label;
    if (users > 0) {
        EXPECT_EQ(users & (WRITE_DAC | WRITE_OWNER), 0) << c.label;
    }
    EXPECT_EQ(GrantedTo(dacl, "S-1-5-11"), -1) << c.label;
    EXPECT_EQ(GrantedTo(dacl, "S-1-1-0"), -1) << c.label;
    EXPECT_EQ(dacl->AceCount, users > 0 ? 3 : 2) << c.label;
    EXPECT_EQ(GrantedTo(dacl, "SY"), static_cast<long long>(FullAccessOf(c.kind))) << c.label;
    EXPECT_EQ(GrantedTo(dacl, "BA"), static_cast<long long>(FullAccessOf(c.kind))) << c.label;

    // The creating account stays the owner.
    HANDLE tokenHandle = nullptr;
    ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &tokenHandle));
    tavro::UniqueHandle token(tokenHandle);
    char buffer[256];
    DWORD size = 0;
    ASSERT_TRUE(::GetTokenInformation(token.get(), TokenOwner, buffer, sizeof buffer, &size));
    ASSERT_NE(owner, nullptr) << c.label;
    EXPECT_TRUE(::EqualSid(owner, reinterpret_cast<TOKEN_OWNER*>(buffer)->Owner)) << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, NamedObjectDescriptor,
    ::testing::Values(DescriptorCase{NamedObjectKind::kEvent,
                                     SYNCHRONIZE | EVENT_MODIFY_STATE | 0x0001 /* query state */ |
                                         READ_CONTROL,
                                     "event"},
                      DescriptorCase{NamedObjectKind::kMutex,
                                     SYNCHRONIZE | MUTEX_MODIFY_STATE | READ_CONTROL, "mutex"},
                      DescriptorCase{NamedObjectKind::kPipe, -1, "pipe"}));

// Each list as SDDL, written out by hand: 0x1f0003 full event access, 0x120003 wait, set,
// query and read the list; 0x1f0001 full mutex access, 0x120001 wait, release and read; 0x1f01ff full file access.
TEST(NamedObjectSecurity, ListsAreWrittenAsExpected)
{
    struct Row {
        NamedObjectKind kind;
        const char* sddl;
    };
    const Row rows[] = {
        {NamedObjectKind::kEvent, "D:P(A;;0x1f0003;;;SY)(A;;0x1f0003;;;BA)(A;;0x120003;;;IU)"},
        {NamedObjectKind::kMutex, "D:P(A;;0x1f0001;;;SY)(A;;0x1f0001;;;BA)(A;;0x120001;;;IU)"},
        {NamedObjectKind::kPipe, "D:P(A;;0x1f01ff;;;SY)(A;;0x1f01ff;;;BA)"},
    };
    for (const Row& r : rows) EXPECT_EQ(NamedObjectSddl(r.kind), r.sddl);
}

TEST(NamedObjectSecurity, NoDescriptorOnThe9xFamily)
{
    for (NamedObjectKind kind :
         {NamedObjectKind::kEvent, NamedObjectKind::kMutex, NamedObjectKind::kPipe}) {
        auto security = NamedObjectSecurity::Make(kind, true);
        ASSERT_TRUE(security.ok());
        EXPECT_EQ(security.value().attributes(), nullptr);
    }
}

TEST(NamedObjectSecurity, SddlNamesNoOwnerAndProtectsTheDacl)
{
    for (NamedObjectKind kind :
         {NamedObjectKind::kEvent, NamedObjectKind::kMutex, NamedObjectKind::kPipe}) {
        const std::string sddl = NamedObjectSddl(kind);
        EXPECT_EQ(sddl.find("O:"), std::string::npos) << sddl;
        EXPECT_EQ(sddl.rfind("D:P", 0), 0u) << sddl;
    }
}

TEST(ProcessObjects, EverySecondCreationOpensTheSameObjects)
{
    ProcessObjects::Names names;
    const InstanceNames unique = UniqueNames();
    names.presenceMutex = unique.runningEvent + "_mutex";
    names.filesUpdatedEvent = unique.showEvent + "_files";
    auto first = ProcessObjects::Create(names, false);
    ASSERT_TRUE(first.ok()) << first.failure().Describe();
    auto second = ProcessObjects::Create(names, false);
    ASSERT_TRUE(second.ok()) << second.failure().Describe();
    ASSERT_NE(first.value().filesUpdatedEvent(), second.value().filesUpdatedEvent());

    // A waiter on the second handle sees the first one's pulse; afterwards the event is clear.
    struct Waiter {
        HANDLE event;
        DWORD result = WAIT_FAILED;
    } waiter{second.value().filesUpdatedEvent()};
    struct Wait {
        static DWORD WINAPI Run(void* p)
        {
            auto* w = static_cast<Waiter*>(p);
            w->result = ::WaitForSingleObject(w->event, 20000);
            return 0;
        }
    };
    tavro::UniqueHandle thread(::CreateThread(nullptr, 0, &Wait::Run, &waiter, 0, nullptr));
    ASSERT_TRUE(thread);
    ::Sleep(300);  // the waiter is in its wait; a pulse without a waiter would wake nobody
    ASSERT_TRUE(first.value().PulseFilesUpdated().ok());
    ::WaitForSingleObject(thread.get(), INFINITE);
    EXPECT_EQ(waiter.result, static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_FALSE(IsSet(second.value().filesUpdatedEvent()));
    tavro::UniqueHandle mutex(::OpenMutexA(SYNCHRONIZE, FALSE, names.presenceMutex.c_str()));
    EXPECT_TRUE(mutex);
}

TEST(InstancesThread, FirstInstanceCreatesItsObjects)
{
    InstanceSetup setup;
    setup.names = UniqueNames();
    bool another = true;
    CInstancesThread watcher(setup, another);
    EXPECT_FALSE(another);
    EXPECT_FALSE(watcher.isSecond());
    EXPECT_FALSE(watcher.creationFailure().has_value()) << watcher.creationFailure()->Describe();
    for (const std::string* name :
         {&setup.names.runningEvent, &setup.names.rebootEvent, &setup.names.showEvent}) {
        tavro::UniqueHandle event = OpenEventAsUser(*name);
        ASSERT_TRUE(event) << *name;
        EXPECT_FALSE(IsSet(event.get())) << *name;
    }
    EXPECT_TRUE(::WaitNamedPipeA(setup.names.pipe.c_str(), NMPWAIT_USE_DEFAULT_WAIT));
    watcher.Stop();
    EXPECT_TRUE(watcher.Wait(20000));
}

struct SecondCase {
    bool stealth;
    bool autoStart;
    bool boxExpected;
};

class SecondInstance : public ::testing::TestWithParam<SecondCase> {};

TEST_P(SecondInstance, IsRefusedAndShowsTheBoxOnlyInVisibleRuns)
{
    const SecondCase& c = GetParam();
    InstanceSetup firstSetup;
    firstSetup.names = UniqueNames();
    bool another = true;
    CInstancesThread first(firstSetup, another);
    ASSERT_FALSE(another);

    int boxes = 0;
    InstanceSetup secondSetup = firstSetup;
    secondSetup.stealth = c.stealth;
    secondSetup.autoStart = c.autoStart;
    secondSetup.reportAlreadyRunning = [&boxes] { ++boxes; };
    CInstancesThread second(secondSetup, another);
    EXPECT_TRUE(another);
    EXPECT_TRUE(second.isSecond());
    EXPECT_EQ(second.handle(), nullptr);  // no watcher thread
    EXPECT_EQ(boxes, c.boxExpected ? 1 : 0);
    // The second instance holds none of the first one's events.
    second.SetUpdateRunning(true);
    tavro::UniqueHandle running = OpenEventAsUser(firstSetup.names.runningEvent);
    ASSERT_TRUE(running);
    EXPECT_FALSE(IsSet(running.get()));
}

INSTANTIATE_TEST_SUITE_P(Runs, SecondInstance,
                         ::testing::Values(SecondCase{false, false, true},
                                           SecondCase{true, false, false},
                                           SecondCase{false, true, false},
                                           SecondCase{true, true, false}));

// Whoever can create a pipe of the presence pipe's name first must not stop every updater
// start. Wine gives every process the same token, so the account check is handed a verdict
// here: a pipe served by a process the check refuses (this test process squats the name) is
// no running updater; the start goes on, logs the squatter and makes its events.
TEST(InstancesThread, PipeOfAnUnprivilegedAccountIsNotARunningUpdater)
{
    InstanceSetup setup;
    setup.names = UniqueNames();
    tavro::UniqueHandle squat(::CreateNamedPipeA(setup.names.pipe.c_str(), PIPE_ACCESS_DUPLEX,
                                                 PIPE_TYPE_BYTE, PIPE_UNLIMITED_INSTANCES, 64, 64,
                                                 0, nullptr));
    ASSERT_TRUE(squat);
    std::vector<DWORD> asked;
    setup.trustedServer = [&asked](DWORD process) {
        asked.push_back(process);
        return false;
    };
    int boxes = 0;
    setup.reportAlreadyRunning = [&boxes] { ++boxes; };
    bool another = true;
    CInstancesThread watcher(setup, another);
    EXPECT_FALSE(another);
    EXPECT_FALSE(watcher.isSecond());
    EXPECT_EQ(boxes, 0);
    EXPECT_EQ(asked, std::vector<DWORD>{::GetCurrentProcessId()});
    ASSERT_TRUE(watcher.squattedPipe().has_value());
    EXPECT_NE(watcher.squattedPipe()->Describe().find(setup.names.pipe), std::string::npos);
    // The name is taken, so this start has no pipe, but it runs and has its events.
    EXPECT_FALSE(watcher.creationFailure().has_value()) << watcher.creationFailure()->Describe();
    for (const std::string* name :
         {&setup.names.runningEvent, &setup.names.rebootEvent, &setup.names.showEvent})
        EXPECT_TRUE(OpenEventAsUser(*name)) << *name;
    EXPECT_NE(watcher.handle(), nullptr);
    watcher.Stop();
    EXPECT_TRUE(watcher.Wait(20000));
}

// The presence test connects to the pipe to learn who serves it; the first instance lets each
// such client go at once, so every later start still finds it.
TEST(InstancesThread, EveryLaterStartFindsTheFirstInstance)
{
    InstanceSetup setup;
    setup.names = UniqueNames();
    bool another = true;
    CInstancesThread first(setup, another);
    ASSERT_FALSE(another);
    for (int start = 0; start < 3; ++start) {
        InstanceSetup later = setup;
        later.stealth = true;
        CInstancesThread second(later, another);
        EXPECT_TRUE(another) << "start " << start;
        EXPECT_FALSE(second.squattedPipe().has_value()) << second.squattedPipe()->Describe();
    }
    first.Stop();
    EXPECT_TRUE(first.Wait(20000));
}

TEST(InstancesThread, UpdateRunningAndRebootPendingEvents)
{
    InstanceSetup setup;
    setup.names = UniqueNames();
    bool another = false;
    CInstancesThread watcher(setup, another);
    tavro::UniqueHandle running = OpenEventAsUser(setup.names.runningEvent);
    tavro::UniqueHandle reboot = OpenEventAsUser(setup.names.rebootEvent);
    ASSERT_TRUE(running);
    ASSERT_TRUE(reboot);

    watcher.SetUpdateRunning(true);
    EXPECT_TRUE(IsSet(running.get()));
    watcher.SetUpdateRunning(false);
    EXPECT_FALSE(IsSet(running.get()));

    EXPECT_FALSE(watcher.IsRebootPending());
    watcher.SignalRebootPending();
    EXPECT_TRUE(watcher.IsRebootPending());
    EXPECT_TRUE(IsSet(reboot.get()));
    // Another program may set it too.
    ::ResetEvent(reboot.get());
    EXPECT_FALSE(watcher.IsRebootPending());
    ::SetEvent(reboot.get());
    EXPECT_TRUE(watcher.IsRebootPending());
}

// A hidden window on the test's thread that counts the show commands it receives.
class CommandCounter {
public:
    CommandCounter()
    {
        WNDCLASSA wc{};
        wc.lpfnWndProc = &CommandCounter::Proc;
        wc.hInstance = ::GetModuleHandleA(nullptr);
        wc.lpszClassName = "TavroInstanceTestWindow";
        ::RegisterClassA(&wc);  // fails harmlessly when a case registered it before
        window_ = ::CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    wc.hInstance, nullptr);
        ::SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~CommandCounter() { ::DestroyWindow(window_); }
    HWND window() const { return window_; }
    int shows() const { return shows_; }
    // Serves this thread's messages for about ms milliseconds.
    void Pump(DWORD ms)
    {
        const DWORD end = ::GetTickCount() + ms;
        while (static_cast<LONG>(end - ::GetTickCount()) > 0) {
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
            MSG msg;
            while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageA(&msg);
        }
    }

private:
    static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
    {
        auto* self = reinterpret_cast<CommandCounter*>(::GetWindowLongPtrA(w, GWLP_USERDATA));
        if (self != nullptr && m == WM_COMMAND && LOWORD(wp) == kShowMainWindowCommand)
            ++self->shows_;
        return ::DefWindowProcA(w, m, wp, lp);
    }
    HWND window_ = nullptr;
    int shows_ = 0;
};

struct ShowCase {
    bool stealth;
    bool rebootPending;
    int expectedShows;
    const char* label;
};

class ShowWindowEvent : public ::testing::TestWithParam<ShowCase> {};

TEST_P(ShowWindowEvent, BringsUpTheWindowUnlessHiddenOrRebootPending)
{
    const ShowCase& c = GetParam();
    CommandCounter counter;
    ASSERT_NE(counter.window(), nullptr);
    InstanceSetup setup;
    setup.names = UniqueNames();
    setup.stealth = c.stealth;
    bool another = false;
    CInstancesThread watcher(setup, another);
    watcher.SetMainWindow(counter.window());
    if (c.rebootPending) watcher.SignalRebootPending();

    tavro::UniqueHandle show = OpenEventAsUser(setup.names.showEvent);
    ASSERT_TRUE(show);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(::SetEvent(show.get()));
        counter.Pump(700);
        // The watcher clears the event it served.
        EXPECT_FALSE(IsSet(show.get())) << c.label;
    }
    EXPECT_EQ(counter.shows(), c.expectedShows) << c.label;
    watcher.Stop();
    EXPECT_TRUE(watcher.Wait(20000)) << c.label;
}

INSTANTIATE_TEST_SUITE_P(Runs, ShowWindowEvent,
                         ::testing::Values(ShowCase{false, false, 2, "visible"},
                                           ShowCase{true, false, 0, "stealth"},
                                           ShowCase{false, true, 0, "reboot pending"}));

TEST(InstancesThread, StopEndsTheWatcherAndAllowsANewFirstInstance)
{
    InstanceSetup setup;
    setup.names = UniqueNames();
    bool another = false;
    {
        CInstancesThread watcher(setup, another);
        ASSERT_NE(watcher.handle(), nullptr);
        watcher.Stop();
        ASSERT_TRUE(watcher.Wait(20000));
        DWORD code = STILL_ACTIVE;
        ::GetExitCodeThread(watcher.handle(), &code);
        EXPECT_NE(code, static_cast<DWORD>(STILL_ACTIVE));
    }
    // With the first instance gone its pipe is gone, and a new start is a first instance.
    CInstancesThread next(setup, another);
    EXPECT_FALSE(another);
    EXPECT_FALSE(next.isSecond());
}

TEST(InstancesThread, AFailedEventLeavesTheLaterOnesUnmadeAndTheWatcherEnds)
{
    InstanceSetup setup;
    setup.names = UniqueNames();
    // A mutex already holding the reboot event's name makes that event impossible.
    tavro::UniqueHandle squatter(::CreateMutexA(nullptr, FALSE, setup.names.rebootEvent.c_str()));
    ASSERT_TRUE(squatter);
    bool another = true;
    CInstancesThread watcher(setup, another);
    EXPECT_FALSE(another);
    ASSERT_TRUE(watcher.creationFailure().has_value());
    EXPECT_NE(watcher.creationFailure()->Describe().find(setup.names.rebootEvent),
              std::string::npos);
    EXPECT_TRUE(OpenEventAsUser(setup.names.runningEvent));
    EXPECT_FALSE(OpenEventAsUser(setup.names.showEvent));
    // Without its show event the watcher has nothing to wait for.
    EXPECT_TRUE(watcher.Wait(20000));
    EXPECT_FALSE(watcher.IsRebootPending());
}

}  // namespace
}  // namespace tvinstance
