// The configuration watcher against real registry change notifications: quiet period,
// reload sequence, out-of-range values, stop.
#include "ConfigWatcher.h"
#include "TestKey.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include <string>
#include <vector>

using namespace tavro;
using tavro::test::TestKey;

namespace {

struct WatcherTest : ::testing::Test {
    TestKey key;
    ServiceConfig cfg;
    UniqueHandle ready{CreateEventA(nullptr, TRUE, TRUE, nullptr)};
    UniqueHandle stop{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    std::vector<std::string> steps;

    void SetUp() override
    {
        key.Point(cfg);
        cfg.ReadyEvent = ready.get();
        cfg.StopEvent = stop.get();
        cfg.LoadInitial("C:\\prog\\");
    }
    std::unique_ptr<ConfigWatcher> watcher;

    // The stop event ends the watcher's thread also when a test ends early.
    void TearDown() override
    {
        SetEvent(stop.get());
        watcher.reset();
    }
    ConfigWatcher* Make(DWORD quietMs)
    {
        auto readyState = [this] {
            return WaitForSingleObject(ready.get(), 0) == WAIT_OBJECT_0 ? "set" : "clear";
        };
        watcher = std::make_unique<ConfigWatcher>(
            cfg,
            [this, readyState] {
                steps.push_back(std::string("stop pool, ready ") + readyState() + ", action " +
                                std::to_string(cfg.ActionInfected));
            },
            [this, readyState] {
                steps.push_back(std::string("start pool, ready ") + readyState() + ", action " +
                                std::to_string(cfg.ActionInfected));
            },
            quietMs);
        return watcher.get();
    }
    static bool WaitFor(const std::function<bool()>& cond, DWORD ms)
    {
        for (DWORD waited = 0; waited < ms; waited += 20) {
            if (cond()) return true;
            Sleep(20);
        }
        return cond();
    }
};

TEST_F(WatcherTest, EditTakesEffectAfterTheQuietPeriodWithPoolStoppedAndReadyCleared)
{
    auto w = Make(5000);
    ASSERT_TRUE(w->Start());
    Sleep(200);
    key.SetDword("ActionInfected", 2);
    Sleep(3000);
    EXPECT_EQ(cfg.ActionInfected, 1u) << "still inside the quiet period";
    EXPECT_EQ(w->Reloads(), 0);
    ASSERT_TRUE(WaitFor([&] { return w->Reloads() == 1; }, 6000));
    EXPECT_EQ(cfg.ActionInfected, 2u);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0], "stop pool, ready clear, action 1");
    EXPECT_EQ(steps[1], "start pool, ready clear, action 2");
    EXPECT_EQ(WaitForSingleObject(ready.get(), 0), WAIT_OBJECT_0);
    SetEvent(stop.get());
    w->Join();
}

TEST_F(WatcherTest, BurstOfEditsGivesOneReload)
{
    auto w = Make(400);
    ASSERT_TRUE(w->Start());
    Sleep(200);
    for (int i = 0; i < 5; ++i) {
        key.SetDword("MaxArchiveLevel", 10 + i);
        Sleep(100);
    }
    ASSERT_TRUE(WaitFor([&] { return w->Reloads() >= 1; }, 5000));
    Sleep(800);
    EXPECT_EQ(w->Reloads(), 1);
    EXPECT_EQ(cfg.MaxArchiveLevel, 14u);
    SetEvent(stop.get());
    w->Join();
}

TEST_F(WatcherTest, OutOfRangeActionIsIgnoredOnReload)
{
    auto w = Make(300);
    ASSERT_TRUE(w->Start());
    Sleep(200);
    key.SetDword("ActionSuspicious", 3);
    ASSERT_TRUE(WaitFor([&] { return w->Reloads() == 1; }, 5000));
    EXPECT_EQ(cfg.ActionSuspicious, 3u);
    key.SetDword("ActionSuspicious", 9);
    ASSERT_TRUE(WaitFor([&] { return w->Reloads() == 2; }, 5000));
    EXPECT_EQ(cfg.ActionSuspicious, 3u);
    SetEvent(stop.get());
    w->Join();
}

TEST_F(WatcherTest, EditRightAfterStartIsNotMissed)
{
    auto w = Make(300);
    ASSERT_TRUE(w->Start());
    key.SetDword("ActionInfected", 3);  // no pause: the thread may have only just begun
    ASSERT_TRUE(WaitFor([&] { return w->Reloads() == 1; }, 5000));
    EXPECT_EQ(cfg.ActionInfected, 3u);
    SetEvent(stop.get());
    w->Join();
}

TEST_F(WatcherTest, StopEventEndsTheThreadWithoutReload)
{
    auto w = Make(300);
    ASSERT_TRUE(w->Start());
    Sleep(100);
    SetEvent(stop.get());
    w->Join();
    key.SetDword("ActionInfected", 2);
    Sleep(500);
    EXPECT_EQ(w->Reloads(), 0);
    EXPECT_EQ(cfg.ActionInfected, 1u);
}

TEST_F(WatcherTest, KeyThatCannotBeOpenedEndsTheThreadAtOnce)
{
    ServiceConfig other;
    snprintf(other.KeyPath, sizeof other.KeyPath, "SOFTWARE\\TavroTest\\no\\such\\key");
    other.StopEvent = stop.get();
    ConfigWatcher w(other, nullptr, nullptr, 300);
    DWORD start = GetTickCount();
    ASSERT_TRUE(w.Start());
    w.Join();  // returns although the stop event was never signalled
    EXPECT_LT(GetTickCount() - start, 3000u);
}

TEST_F(WatcherTest, KeyDeletedAndMadeAgainIsWatchedAgainAndTheFailureReported)
{
    std::atomic<int> failures{0};
    std::atomic<LONG> lastError{ERROR_SUCCESS};
    watcher = std::make_unique<ConfigWatcher>(cfg, nullptr, nullptr, 300, [&](LONG error) {
        lastError = error;
        ++failures;
    });
    ASSERT_TRUE(watcher->Start());
    Sleep(200);
    ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, key.path()), ERROR_SUCCESS);
    ASSERT_TRUE(WaitFor([&] { return failures > 0; }, 5000)) << "the failed arm is reported";
    EXPECT_NE(lastError, ERROR_SUCCESS);
    Sleep(1500);  // several attempts to watch again while the key is missing
    EXPECT_EQ(failures, 1) << "reported once, not at every attempt";

    key.SetDword("ActionInfected", 2);  // makes the key again
    ASSERT_TRUE(WaitFor([&] { return cfg.ActionInfected == 2u; }, 8000))
        << "the edit made with the key is read";
    key.SetDword("ActionInfected", 3);
    EXPECT_TRUE(WaitFor([&] { return cfg.ActionInfected == 3u; }, 8000))
        << "later edits are reloaded";
}

}  // namespace
