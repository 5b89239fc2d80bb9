// TavroCom.exe as a hosting machine runs it: registration from the command line, the
// Windows service started by the service control manager, and mail-server clients in this
// process scanning through TavroMail.dll.
#include "ServiceFixture.h"

#include "Bstr.h"
#include "TavroCom.h"
#include "TempFolder.h"
#include "Waits.h"

#include <gtest/gtest.h>

#include <tlhelp32.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace hosttest;

namespace {

const char kService[] = "TavroCom";
// How long a registration run or a service state change may take: only a hang reaches it.
const DWORD kRunBound = static_cast<DWORD>(tvtest::kHangBound.count());
const char kClsidKey[] = "CLSID\\{6B7FF909-F525-4F67-AC61-B74ED9BEB9D8}";
const char kAppIdKey[] = "AppID\\{6B7FF909-F525-4F67-AC61-B74ED9BEB9D8}";

std::string EicarText()
{
    // Kept in two halves so that this source file is not itself a test file.
    return std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-") +
           "ANTIVIRUS-TEST-FILE!$H+H*";
}

// The test-only base's record that keeps a scan running until the scan is told to stop.
const char kStallMarker[] = "held until the stop: TAVRO-TEST-MARKER:STALL-UNTIL-STOP";

// A client thread that is always joined: should the test end early while the thread's call is
// held in the service, the service is stopped first, which ends the call.
class HeldCall {
public:
    template <typename F>
    explicit HeldCall(F work) : thread_(work)
    {}
    HeldCall(HeldCall&&) = default;
    ~HeldCall()
    {
        if (!thread_.joinable()) return;
        if (ServiceState(kService) == SERVICE_RUNNING) StopServiceNamed(kService);
        thread_.join();
    }

private:
    std::thread thread_;
};

struct Verdict {
    HRESULT hr = E_FAIL;
    long action = -1, reason = -1, notify = -1;
    bool namesNull = false;
    std::string names;
};

Verdict ScanThroughService(const std::string& file)
{
    Verdict v;
    CLSID clsid;
    v.hr = CLSIDFromProgID(L"Tavro.ScanMail.1", &clsid);
    if (FAILED(v.hr)) return v;
    ITavroScanMail* scanner = nullptr;
    v.hr = CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_ITavroScanMail,
                            reinterpret_cast<void**>(&scanner));
    if (FAILED(v.hr)) return v;
    tvtest::Bstr name(file), sender(L"sender@example.test"), rcpts(L"rcpt@example.test"), names;
    v.hr = scanner->ScanMail(name.get(), sender.get(), rcpts.get(), &v.action, &v.reason, &v.notify,
                             names.put());
    v.namesNull = !names;
    v.names = names.Narrow();
    scanner->Release();
    return v;
}

class ComApartment {
public:
    ComApartment() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComApartment() { CoUninitialize(); }
};

class ServiceHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clean();
        ResetServiceConfig();
    }
    void TearDown() override { Clean(); }
    // No service and no registration: a service still starting or stopping is stopped first,
    // and the next test starts only once the service control manager has really removed it
    // (DeleteService only marks a service another handle still holds). The unregistration's
    // own answer is not checked here: with nothing registered, unregistering the type library
    // fails under Wine (E_INVALIDARG).
    static void Clean()
    {
        if (ServiceExists(kService) && ServiceState(kService) != SERVICE_STOPPED) {
            StopServiceNamed(kService);
            WaitServiceState(kService, SERVICE_STOPPED, kRunBound);
        }
        const TavroComRun unregister = RunTavroComLogged("/UnregServer", kRunBound);
        EXPECT_TRUE(tvtest::WaitUntil([] { return !ServiceExists(kService); }))
            << "the service is still installed after cleaning up: " << unregister;
    }
};

}  // namespace

TEST_F(ServiceHost, RegServiceInLowerCaseRegistersEveryKeyAndInstallsTheService)
{
    const TavroComRun registration = RunTavroComLogged("/regservice", kRunBound);
    ASSERT_TRUE(registration.Succeeded()) << registration;
    EXPECT_EQ(ClassesValue("AppID\\TavroCom.exe", "AppID"),
              "{6B7FF909-F525-4F67-AC61-B74ED9BEB9D8}");
    EXPECT_EQ(ClassesValue(kAppIdKey), "TavroCom");
    EXPECT_EQ(ClassesValue(kAppIdKey, "LocalService"), "TavroCom");
    EXPECT_EQ(ClassesValue(kAppIdKey, "LaunchPermission").rfind("<binary:", 0), 0u);
    EXPECT_EQ(ClassesValue(kClsidKey), "Tavro (R) Scan Mail Component");
    EXPECT_EQ(ClassesValue(kClsidKey, "AppID"), "{6B7FF909-F525-4F67-AC61-B74ED9BEB9D8}");
    EXPECT_EQ(ClassesValue(std::string(kClsidKey) + "\\ProgID"), "Tavro.ScanMail.1");
    EXPECT_EQ(ClassesValue(std::string(kClsidKey) + "\\VersionIndependentProgID"),
              "Tavro.ScanMail");
    EXPECT_EQ(ClassesValue("Tavro.ScanMail\\CurVer"), "Tavro.ScanMail.1");
    EXPECT_EQ(ClassesValue("Tavro.ScanMail\\CLSID"), "{6B7FF909-F525-4F67-AC61-B74ED9BEB9D8}");
    EXPECT_EQ(ClassesValue("Tavro.ScanMail.1\\CLSID"), "{6B7FF909-F525-4F67-AC61-B74ED9BEB9D8}");
    EXPECT_EQ(ClassesValue("Tavro.ScanMail.1"), "Tavro (R) Scan Mail Component");
    EXPECT_TRUE(ClassesKeyExists("TypeLib\\{4EF057C9-3191-434F-9D62-48AA941F9B1E}\\1.0"));
    EXPECT_EQ(ServiceBinaryPath(kService), "\"" + ProductFile("TavroCom.exe") + "\"");

    // Registering again removes the service and installs it anew.
    const TavroComRun again = RunTavroComLogged("-RegService", kRunBound);
    ASSERT_TRUE(again.Succeeded()) << again;
    EXPECT_TRUE(ServiceExists(kService));

    const TavroComRun unregistration = RunTavroComLogged("/UnregServer", kRunBound);
    ASSERT_TRUE(unregistration.Succeeded()) << unregistration;
    EXPECT_TRUE(tvtest::WaitUntil([] { return !ServiceExists(kService); }));
    for (const char* key :
         {kClsidKey, kAppIdKey, "AppID\\TavroCom.exe", "Tavro.ScanMail", "Tavro.ScanMail.1"})
        EXPECT_FALSE(ClassesKeyExists(key)) << key;
}

// The machine's launch restriction decides the one entry for Everyone in the AppID's launch
// permission: execute and local activation allowed where launches are restricted, else every
// right denied.
struct LaunchCase {
    const char* what;
    bool restricted;
    BYTE aceType;
    ACCESS_MASK mask;
};

constexpr ACCESS_MASK kExecuteAndLocalActivation = 0x1 | 0x8;
constexpr ACCESS_MASK kEveryComRight = 0xFFFF;

const LaunchCase kLaunchCases[] = {
    {"machine restricts launches", true, ACCESS_ALLOWED_ACE_TYPE, kExecuteAndLocalActivation},
    {"machine does not restrict launches", false, ACCESS_DENIED_ACE_TYPE, kEveryComRight},
};

// Sets or removes the machine's launch restriction value and puts back what was there.
class MachineLaunchRestriction {
public:
    explicit MachineLaunchRestriction(bool present)
    {
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Ole", 0, nullptr, 0,
                        KEY_READ | KEY_WRITE, nullptr, ole_.put(), nullptr);
        DWORD size = 0;
        had_ =
            RegQueryValueExA(ole_.get(), kValue, nullptr, &type_, nullptr, &size) == ERROR_SUCCESS;
        if (had_) {
            old_.resize(size);
            RegQueryValueExA(ole_.get(), kValue, nullptr, &type_, old_.data(), &size);
        }
        if (present) {
            const BYTE empty[20] = {1, 0, 4, 0x80};  // an empty self-relative descriptor
            RegSetValueExA(ole_.get(), kValue, 0, REG_BINARY, empty, sizeof empty);
        } else {
            RegDeleteValueA(ole_.get(), kValue);
        }
    }
    ~MachineLaunchRestriction()
    {
        if (had_)
            RegSetValueExA(ole_.get(), kValue, 0, type_, old_.data(), DWORD(old_.size()));
        else
            RegDeleteValueA(ole_.get(), kValue);
    }

private:
    static constexpr const char* kValue = "MachineLaunchRestriction";
    tavro::UniqueRegKey ole_;
    bool had_ = false;
    DWORD type_ = REG_BINARY;
    std::vector<BYTE> old_;
};

TEST_F(ServiceHost, LaunchPermissionHoldsOneEntryForEveryoneByTheMachineRestriction)
{
    for (const LaunchCase& c : kLaunchCases) {
        MachineLaunchRestriction restriction(c.restricted);
        const TavroComRun registration = RunTavroComLogged("/RegService", kRunBound);
        ASSERT_TRUE(registration.Succeeded()) << c.what << ": " << registration;
        std::vector<BYTE> sd = ClassesBinary(kAppIdKey, "LaunchPermission");
        ASSERT_FALSE(sd.empty()) << c.what;
        ASSERT_TRUE(IsValidSecurityDescriptor(sd.data())) << c.what;
        BOOL present = FALSE, defaulted = FALSE;
        PACL dacl = nullptr;
        ASSERT_TRUE(GetSecurityDescriptorDacl(sd.data(), &present, &dacl, &defaulted)) << c.what;
        ASSERT_TRUE(present && dacl) << c.what;
        EXPECT_EQ(dacl->AceCount, 1) << c.what;
        ACE_HEADER* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, 0, reinterpret_cast<void**>(&ace))) << c.what;
        EXPECT_EQ(ace->AceType, c.aceType) << c.what;
        // Allowed and denied entries share their layout: header, mask, then the SID.
        auto* entry = reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace);
        EXPECT_EQ(entry->Mask, c.mask) << c.what;
        SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
        tavro::UniqueSid everyone;
        ASSERT_TRUE(AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0,
                                             everyone.put()));
        EXPECT_TRUE(EqualSid(&entry->SidStart, everyone.get())) << c.what;
    }
}

TEST_F(ServiceHost, RegServerWritesTheLocalServerAndNoService)
{
    const TavroComRun registration = RunTavroComLogged("/RegServer", kRunBound);
    ASSERT_TRUE(registration.Succeeded()) << registration;
    EXPECT_EQ(ClassesValue(std::string(kClsidKey) + "\\LocalServer32"),
              ProductFile("TavroCom.exe"));
    EXPECT_EQ(ClassesValue(kAppIdKey, "LocalService"), "<absent>");
    EXPECT_FALSE(ServiceExists(kService));
}

TEST_F(ServiceHost, AFurtherWordAfterRegServerRunsTheServerInstead)
{
    size_t from = ReadLog().size();
    tavro::UniqueHandle process;
    DWORD mainThread = 0;
    ASSERT_EQ(RunTavroCom("/RegServer now", 1500, &process, &mainThread),
              static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_TRUE(WaitForLog("TavroMail: run as local server", from, 20000));
    EXPECT_TRUE(WaitForLog("Tavro ScanMail Service started", from, 20000));
    EXPECT_FALSE(ClassesKeyExists(kClsidKey));
    // The quit message ends the server the orderly way: its class object is revoked.
    PostThreadMessageA(mainThread, WM_QUIT, 0, 0);
    EXPECT_EQ(WaitForSingleObject(process.get(), 20000), WAIT_OBJECT_0);
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process.get(), &code);
    EXPECT_EQ(code, 0u);
    if (code == STILL_ACTIVE) TerminateProcess(process.get(), 1);
}

TEST_F(ServiceHost, TheServiceScansForClientsInOtherProcessesAndStopsOnTheStopControl)
{
    // The sample bases and the test-only base (its stall record holds a scan until the stop).
    tvtest::TempFolder bases("tvhostbases");
    for (const std::string& base : {ProductFile("tvrmain.vdb"), ProductFile("tvrtoday.vdb"),
                                    std::string(TAVRO_TEST_BASES) + "tvrtest.vdb"}) {
        const std::string name = base.substr(base.find_last_of("\\/") + 1);
        ASSERT_TRUE(CopyFileA(base.c_str(), bases.File(name).c_str(), FALSE)) << base;
    }
    ASSERT_TRUE(SetServiceText("BasesPath", bases.Dir()));
    ASSERT_EQ(CallProxyDll("DllRegisterServer"), S_OK);
    const TavroComRun registration = RunTavroComLogged("/RegService", kRunBound);
    ASSERT_TRUE(registration.Succeeded()) << registration;
    size_t from = ReadLog().size();
    ASSERT_TRUE(StartServiceNamed(kService));
    ASSERT_TRUE(WaitForLog("Tavro ScanMail Service started", from, 30000)) << ReadLog();
    EXPECT_NE(ReadLog().find("TavroMail: run as service", from), std::string::npos);
    ASSERT_TRUE(WaitServiceState(kService, SERVICE_RUNNING, 10000));
    std::string servers = TavroComProcessIds();
    ASSERT_FALSE(servers.empty());
    EXPECT_EQ(servers.find(','), std::string::npos) << servers;
    // The one TavroCom process is the one the service control manager started.
    const DWORD servicePid = ServiceProcessId(kService);
    ASSERT_NE(servicePid, 0u);
    EXPECT_EQ(servers, std::to_string(servicePid));

    ComApartment com;
    tvtest::TempFolder samples("tvhostscan");
    std::string clean = samples.Write(
        "tavro-host-clean.eml", "From: a@example.test\r\nSubject: hello\r\n\r\nNothing here.\r\n");
    std::string infected = samples.Write("tavro-host-eicar.com", EicarText());

    Verdict v = ScanThroughService(clean);
    ASSERT_EQ(v.hr, S_OK);
    EXPECT_EQ(v.action, 0);
    EXPECT_EQ(v.reason, 0);
    EXPECT_EQ(v.notify, 15);
    EXPECT_TRUE(v.namesNull);

    v = ScanThroughService(infected);
    ASSERT_EQ(v.hr, S_OK);
    EXPECT_EQ(v.reason & 0x3, 0x1);
    EXPECT_EQ(v.names, "EICAR-Test-File\n.\n");
    EXPECT_EQ(TavroComProcessIds(), servers);  // the same service process answered

    // A call held in the service: the stall record keeps its scan running until the service
    // stops. The four clients that call meanwhile can only be answered on other threads, so
    // their answers arriving while it is still held prove calls served side by side.
    const size_t before = ReadLog().size();
    const std::string stall = samples.Write("tavro-host-stall.eml", kStallMarker);
    std::atomic<bool> heldReturned{false};
    Verdict held;
    HeldCall holder([&] {
        ComApartment apartment;
        held = ScanThroughService(stall);
        heldReturned = true;
    });
    ASSERT_TRUE(WaitForLog("File=" + stall, before, kRunBound)) << ReadLog().substr(before);

    constexpr int kClients = 4;
    std::atomic<int> readyClients{0}, finished{0}, good{0};
    tavro::UniqueHandle go(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(go);
    std::vector<HeldCall> clients;
    clients.reserve(kClients);
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&, i] {
            ComApartment apartment;
            ++readyClients;
            ::WaitForSingleObject(go.get(), kRunBound);
            Verdict c = ScanThroughService(i % 2 ? infected : clean);
            if (c.hr == S_OK && c.names == (i % 2 ? "EICAR-Test-File\n.\n" : "")) ++good;
            ++finished;
        });
    }
    ASSERT_TRUE(tvtest::WaitUntil([&] { return readyClients.load() == kClients; }));
    ::SetEvent(go.get());
    ASSERT_TRUE(tvtest::WaitUntil([&] { return finished.load() == kClients; }))
        << "the clients' calls were not answered while another call was held";
    EXPECT_FALSE(heldReturned.load()) << "the held call returned before the service stopped";
    EXPECT_EQ(good.load(), kClients);
    std::string log = ReadLog().substr(before);
    std::set<std::string> threads;
    for (size_t pos = log.find("ScanMail: From="); pos != std::string::npos;
         pos = log.find("ScanMail: From=", pos + 1)) {
        threads.insert(log.substr(pos - 10, 8));  // "[date time tttttttt] ScanMail: ..."
    }
    EXPECT_GE(threads.size(), 2u) << log;

    from = ReadLog().size();
    ASSERT_TRUE(StopServiceNamed(kService));
    EXPECT_TRUE(WaitServiceState(kService, SERVICE_STOPPED, kRunBound));
    EXPECT_TRUE(WaitForLog("Service stopped", from, kRunBound)) << ReadLog().substr(from);
    // The stop ended the held scan: its call came back.
    EXPECT_TRUE(tvtest::WaitUntil([&] { return heldReturned.load(); }));
    // It ended as a scan stopped by the service's stop: its finding so far, the time-out reason
    // (0x800) beside the infected one (0x1), and the default action for infected mail (1).
    EXPECT_EQ(held.hr, S_OK);
    EXPECT_EQ(held.reason, 0x801);
    EXPECT_EQ(held.action, 1);
    EXPECT_EQ(held.names, "Tavro.Test.Stall\n.\n");
    EXPECT_NE(ReadLog().find(stall + " - scan timeout", before), std::string::npos)
        << ReadLog().substr(before);
    ASSERT_EQ(CallProxyDll("DllUnregisterServer"), S_OK);
}

namespace {

// Ends every running TavroCom process when the test ends (a local server has no idle exit)
// the orderly way: the quit message to its threads, so that its class object is revoked and
// COM does not keep pointing later activations at a process that is gone.
struct EndLocalServers {
    ~EndLocalServers()
    {
        std::string ids = TavroComProcessIds();
        for (size_t at = 0; at < ids.size();) {
            size_t comma = ids.find(',', at);
            if (comma == std::string::npos) comma = ids.size();
            End(std::stoul(ids.substr(at, comma - at)));
            at = comma + 1;
        }
    }
    static void End(DWORD pid)
    {
        tavro::UniqueHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
        if (!process) return;
        tavro::UniqueHandle threads(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
        THREADENTRY32 entry = {};
        entry.dwSize = sizeof entry;
        for (BOOL more = threads && Thread32First(threads.get(), &entry); more;
             more = Thread32Next(threads.get(), &entry)) {
            if (entry.th32OwnerProcessID == pid)
                PostThreadMessageA(entry.th32ThreadID, WM_QUIT, 0, 0);
        }
        if (WaitForSingleObject(process.get(), 20000) != WAIT_OBJECT_0) {
            ADD_FAILURE() << "the local server did not end on the quit message";
            TerminateProcess(process.get(), 1);
        }
    }
};

}  // namespace

TEST_F(ServiceHost, ComStartsTheLocalServerForAScanWhenNoServiceIsInstalled)
{
    ASSERT_EQ(CallProxyDll("DllRegisterServer"), S_OK);
    const TavroComRun registration = RunTavroComLogged("/RegServer", kRunBound);
    ASSERT_TRUE(registration.Succeeded()) << registration;
    ASSERT_FALSE(ServiceExists(kService));
    ASSERT_EQ(TavroComProcessIds(), "") << "no server runs before the call";
    EndLocalServers endServers;
    const size_t from = ReadLog().size();

    ComApartment com;
    tvtest::TempFolder samples("tvlocalscan");
    const std::string infected = samples.Write("tavro-local-eicar.com", EicarText());
    Verdict v = ScanThroughService(infected);
    ASSERT_EQ(v.hr, S_OK);
    EXPECT_EQ(v.reason, 0x1);
    EXPECT_EQ(v.action, 1);
    EXPECT_EQ(v.names, "EICAR-Test-File\n.\n");

    const std::string servers = TavroComProcessIds();
    EXPECT_FALSE(servers.empty());
    EXPECT_EQ(servers.find(','), std::string::npos) << "one server: " << servers;
    EXPECT_EQ(ServiceProcessId(kService), 0u);
    const std::string log = ReadLog().substr(from);
    EXPECT_NE(log.find("TavroMail: run as local server"), std::string::npos) << log;
    EXPECT_EQ(log.find("TavroMail: run as service"), std::string::npos) << log;
    EXPECT_NE(log.find("Tavro ScanMail Service started"), std::string::npos) << log;
    EXPECT_NE(log.find(infected + " - infected object(s) found"), std::string::npos) << log;
    EXPECT_EQ(CallProxyDll("DllUnregisterServer"), S_OK);
}
