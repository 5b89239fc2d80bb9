// The scanning side as the service starts it, settings from a registry key of the test's own:
// an edit of the key reaches the running pool after the quiet period, and a value out of its
// range is ignored by that reload.
#include "ScanFixture.h"
#include "Bstr.h"
#include "SampleMail.h"
#include "ScanningSide.h"
#include "TestFiles.h"
#include "TestKey.h"

#include <gmock/gmock.h>

#include <chrono>
#include <functional>
#include <thread>

using namespace tavro;
using namespace tavro::test;
using ::testing::HasSubstr;

namespace {

// The service's quiet period after a registry edit.
constexpr std::chrono::milliseconds kQuietPeriod{5000};

struct ScanningSideTest : ::testing::Test {
    tvtest::TempFolder folder{"tvside"};
    std::string dir = folder.Dir();
    TestKey key;
    ServiceConfig cfg;
    std::unique_ptr<ServiceLog> log;
    std::unique_ptr<ScanningSide> side;
    ITavroScanMail* mail = nullptr;

    void SetUp() override
    {
        key.Point(cfg);
        key.SetString("EnginePath", WinPath(TAVRO_ENGINE_DIR));
        key.SetString("BasesPath", WinPath(TAVRO_TEST_BASES_DIR));
        key.SetString("TempFolder", dir);
        key.SetString("UpdateFlagFile", dir + "flag.vdb");
        key.SetDword("MaxLogSize", 0);

        log = std::make_unique<ServiceLog>(cfg);
        ASSERT_TRUE(log->Open((dir + "tvcom.log").c_str()));
        side = std::make_unique<ScanningSide>(cfg, *log);
        ASSERT_TRUE(side->Start(dir.c_str()));
        // The object is called on this test's threads, outside any COM call.
        side->Environment()->caller = &ThisProcessIdentity();
        static ComponentRow row = {&CLSID_TavroMailScan,
                                   CreateTavroMail,
                                   "Tavro (R) Scan Mail Component",
                                   "Tavro.ScanMail.1",
                                   "Tavro.ScanMail",
                                   nullptr,
                                   0};
        auto* factory = new CFactory(&row, side->Environment());
        ASSERT_EQ(
            factory->CreateInstance(nullptr, IID_ITavroScanMail, reinterpret_cast<void**>(&mail)),
            S_OK);
        factory->Release();
    }
    void TearDown() override
    {
        if (mail) mail->Release();
        if (side) side->Stop();
        side.reset();
        if (log) log->Close();
    }

    long ScanAction(const std::string& path)
    {
        tvtest::Bstr file(path), names;
        long action = -1, reason = -1, notify = -1;
        EXPECT_EQ(
            mail->ScanMail(file.get(), nullptr, nullptr, &action, &reason, &notify, names.put()),
            S_OK);
        EXPECT_EQ(reason, 0x1);
        return action;
    }
    std::string LogText() const { return tvtest::ReadFile(dir + "tvcom.log"); }
    bool WaitForBasesLoads(size_t n)
    {
        return tvtest::WaitUntil([&] { return Count(LogText(), "Virus bases loaded.") >= n; });
    }
};

TEST_F(ScanningSideTest, RegistryEditReachesTheRunningPoolAfterTheQuietPeriod)
{
    std::string mail =
        samples::MessageWithAttachments("Hello.", {{"eicar.com", samples::TestFile()}});
    const std::string message = dir + "e.eml";
    ASSERT_TRUE(tvtest::WriteFile(message, mail));
    ASSERT_EQ(ScanAction(message), 1) << "ActionInfected defaults to 1";
    ASSERT_EQ(Count(LogText(), "Virus bases loaded."), 1u);

    // Taken before the edit: the watcher cannot see it earlier.
    const auto edit = std::chrono::steady_clock::now();
    key.SetDword("ActionInfected", 2);
    // Halfway through the quiet period, measured from the edit, nothing has changed.
    std::this_thread::sleep_until(edit + kQuietPeriod / 2);
    const long halfway = ScanAction(message);
    if (std::chrono::steady_clock::now() - edit < kQuietPeriod - tvtest::kTickSlack) {
        EXPECT_EQ(halfway, 1) << "inside the quiet period nothing changes";
    }
    ASSERT_TRUE(WaitForBasesLoads(2)) << "the reload starts the pool anew\n" << LogText();
    EXPECT_GE(std::chrono::steady_clock::now() - edit, kQuietPeriod - tvtest::kTickSlack);
    EXPECT_EQ(ScanAction(message), 2);

    key.SetDword("ActionInfected", 7);  // out of range: ignored
    ASSERT_TRUE(WaitForBasesLoads(3)) << LogText();
    EXPECT_EQ(ScanAction(message), 2);
    EXPECT_THAT(LogText(), HasSubstr("Unloading engine (#"));
}

}  // namespace

namespace {

// Calls of ScanMail on threads of their own, each with its verdict.
struct Caller {
    std::thread thread;
    HRESULT hr = E_UNEXPECTED;
    long reason = -1;
};

void StartCaller(ITavroScanMail* mail, const std::string& path, Caller& caller)
{
    caller.thread = std::thread([mail, path, &caller] {
        tvtest::Bstr file(path), names;
        long action = 0, notify = 0;
        caller.hr = mail->ScanMail(file.get(), nullptr, nullptr, &action, &caller.reason, &notify,
                                   names.put());
    });
}

struct StoppingSide : ScanningSideTest {
    // Scans that run until they are told to stop, on four instances.
    std::string StallingMessage()
    {
        const std::string path = dir + "stall.eml";
        EXPECT_TRUE(tvtest::WriteFile(path, samples::MessageWithAttachments(
                                                "x", {{"s.bin", "TAVRO-TEST-STALL-UNTIL-STOP"}})));
        return path;
    }
    // Stops the side the way the service does, then checks that a late call is refused
    // without the pool: failed at once, nothing loaded again.
    void StopAndExpectLateCallRefused()
    {
        side->Stop();
        const size_t loads = Count(LogText(), "Loading engine");
        tvtest::Bstr file(dir + "late.eml"), names;
        long action = -1, reason = -1, notify = -1;
        EXPECT_EQ(
            mail->ScanMail(file.get(), nullptr, nullptr, &action, &reason, &notify, names.put()),
            S_OK);
        EXPECT_EQ(reason, 0x2000);
        EXPECT_THAT(LogText(), HasSubstr("late.eml - fatal error"));
        EXPECT_EQ(Count(LogText(), "Loading engine"), loads);
    }
};

TEST_F(StoppingSide, StopWhileFourClientsScanAnswersEachAndRefusesLaterCalls)
{
    key.SetDword("MaxLoadEngines", 4);
    key.SetDword("PreloadEngines", 4);
    side->Stop();
    ASSERT_TRUE(side->Start(dir.c_str())) << "started again with four instances";
    const std::string stall = StallingMessage();
    Caller callers[4];
    for (Caller& c : callers) StartCaller(mail, stall, c);
    // Each scan is on its instance once its message's line is written.
    ASSERT_TRUE(
        tvtest::WaitUntil([&] { return Count(LogText(), "stall.eml - archive MIME") >= 4; }));
    StopAndExpectLateCallRefused();
    for (Caller& c : callers) {
        c.thread.join();
        EXPECT_EQ(c.hr, S_OK);
        EXPECT_EQ(c.reason & ~0x1L, 0x800) << "stopped gracefully by the stop (with the record's "
                                              "finding when it was reached)";
    }
    EXPECT_EQ(Count(LogText(), "Scan timeout occurs (stopped gracefully)"), 4u);
}

TEST_F(StoppingSide, RegistryEditOneSecondBeforeStopGivesOneShutdownAndNoRestart)
{
    const std::string stall = StallingMessage();
    Caller caller;
    StartCaller(mail, stall, caller);
    ASSERT_TRUE(
        tvtest::WaitUntil([&] { return Count(LogText(), "stall.eml - archive MIME") >= 1; }));
    key.SetDword("ActionInfected", 2);
    const auto edit = std::chrono::steady_clock::now();
    Sleep(1000);  // the stop comes inside the edit's quiet period
    StopAndExpectLateCallRefused();
    caller.thread.join();
    EXPECT_EQ(caller.reason & ~0x1L, 0x800);
    const size_t unloads = Count(LogText(), "Unloading engine (#");
    // A window past the edit's quiet period in which a reload would have come.
    std::this_thread::sleep_until(edit + kQuietPeriod + std::chrono::milliseconds(500));
    EXPECT_EQ(Count(LogText(), "Virus bases loaded."), 1u) << "no reload after the stop";
    EXPECT_EQ(Count(LogText(), "Unloading engine (#"), unloads);
}

}  // namespace
