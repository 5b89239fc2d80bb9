// The configuration watcher against real registry change notifications: quiet period,
// reload sequence, out-of-range values, stop.
#include "ConfigWatcher.h"
#include "TestKey.h"
#include "Waits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace tavro;
using tavro::test::TestKey;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using tvtest::WaitUntil;

namespace {

struct WatcherTest : ::testing::Test {
    TestKey key;
    ServiceConfig cfg;
    UniqueHandle ready{CreateEventA(nullptr, TRUE, TRUE, nullptr)};
    UniqueHandle stop{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    std::vector<std::string> steps;
    std::atomic<Clock::rep> reloadBegan{0};  // when the last reload stopped the pool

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
                reloadBegan = Clock::now().time_since_epoch().count();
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
    // Time from an edit to the start of the reload it led to.
    milliseconds SinceEdit(Clock::time_point edit) const
    {
        const Clock::time_point began{Clock::duration(reloadBegan.load())};
        return std::chrono::duration_cast<milliseconds>(began - edit);
    }
    // Joins the watcher's thread on a thread of the test's own, so that a thread that never
    // ends fails the test at the hang bound; the stop event then ends it.
    bool JoinsWithinBound(ConfigWatcher& w)
    {
        std::atomic<bool> joined{false};
        std::thread joiner([&] {
            w.Join();
            joined = true;
        });
        const bool ended = WaitUntil([&] { return joined.load(); });
        if (!ended) SetEvent(stop.get());
        joiner.join();
        return ended;
    }
};

TEST_F(WatcherTest, EditTakesEffectAfterTheQuietPeriodWithPoolStoppedAndReadyCleared)
{
    constexpr milliseconds kQuiet{2000};
    auto w = Make(DWORD(kQuiet.count()));
    ASSERT_TRUE(w->Start());
    // Taken before the edit: the watcher cannot see it earlier.
    const Clock::time_point edit = Clock::now();
    key.SetDword("ActionInfected", 2);
    // Halfway through the quiet period, measured from the edit, nothing has changed yet.
    std::this_thread::sleep_until(edit + kQuiet / 2);
    const uint32_t actionHalfway = cfg.ActionInfected;
    const long reloadsHalfway = w->Reloads();
    if (Clock::now() - edit < kQuiet - tvtest::kTickSlack) {
        EXPECT_EQ(actionHalfway, 1u) << "still inside the quiet period";
        EXPECT_EQ(reloadsHalfway, 0);
    }
    ASSERT_TRUE(WaitUntil([&] { return w->Reloads() == 1; }));
    EXPECT_GE(SinceEdit(edit), kQuiet - tvtest::kTickSlack)
        << "the reload waited for the quiet period";
    EXPECT_EQ(cfg.ActionInfected, 2u);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0], "stop pool, ready clear, action 1");
    EXPECT_EQ(steps[1], "start pool, ready clear, action 2");
    EXPECT_EQ(WaitForSingleObject(ready.get(), 0), WAIT_OBJECT_0);
    SetEvent(stop.get());
    EXPECT_TRUE(JoinsWithinBound(*w));
}

TEST_F(WatcherTest, BurstOfEditsGivesOneReloadAQuietPeriodAfterTheLastEdit)
{
    constexpr milliseconds kQuiet{1500};
    auto w = Make(DWORD(kQuiet.count()));
    ASSERT_TRUE(w->Start());
    Clock::time_point lastEdit;
    for (int i = 0; i < 5; ++i) {
        lastEdit = Clock::now();
        key.SetDword("MaxArchiveLevel", 10 + i);
        std::this_thread::sleep_for(milliseconds(50));
    }
    ASSERT_TRUE(WaitUntil([&] { return w->Reloads() >= 1; }));
    EXPECT_GE(SinceEdit(lastEdit), kQuiet - tvtest::kTickSlack)
        << "every edit starts the quiet period again";
    // A second reload would follow within one more quiet period.
    std::this_thread::sleep_for(kQuiet + milliseconds(500));
    EXPECT_EQ(w->Reloads(), 1);
    EXPECT_EQ(cfg.MaxArchiveLevel, 14u);
    SetEvent(stop.get());
    EXPECT_TRUE(JoinsWithinBound(*w));
}

TEST_F(WatcherTest, OutOfRangeActionIsIgnoredOnReload)
{
    auto w = Make(300);
    ASSERT_TRUE(w->Start());
    key.SetDword("ActionSuspicious", 3);
    ASSERT_TRUE(WaitUntil([&] { return w->Reloads() == 1; }));
    EXPECT_EQ(cfg.ActionSuspicious, 3u);
    key.SetDword("ActionSuspicious", 9);
    ASSERT_TRUE(WaitUntil([&] { return w->Reloads() == 2; }));
    EXPECT_EQ(cfg.ActionSuspicious, 3u);
    SetEvent(stop.get());
    EXPECT_TRUE(JoinsWithinBound(*w));
}

TEST_F(WatcherTest, EditRightAfterStartIsNotMissed)
{
    auto w = Make(300);
    ASSERT_TRUE(w->Start());
    key.SetDword("ActionInfected", 3);  // no pause: the thread may have only just begun
    ASSERT_TRUE(WaitUntil([&] { return w->Reloads() == 1; }));
    EXPECT_EQ(cfg.ActionInfected, 3u);
    SetEvent(stop.get());
    EXPECT_TRUE(JoinsWithinBound(*w));
}

TEST_F(WatcherTest, StopEventEndsTheThreadWithoutReload)
{
    constexpr milliseconds kQuiet{300};
    auto w = Make(DWORD(kQuiet.count()));
    ASSERT_TRUE(w->Start());
    SetEvent(stop.get());
    ASSERT_TRUE(JoinsWithinBound(*w));
    key.SetDword("ActionInfected", 2);
    // Two quiet periods in which a thread still running would reload.
    std::this_thread::sleep_for(2 * kQuiet);
    EXPECT_EQ(w->Reloads(), 0);
    EXPECT_EQ(cfg.ActionInfected, 1u);
}

TEST_F(WatcherTest, KeyThatCannotBeOpenedEndsTheThreadAtOnce)
{
    ServiceConfig other;
    snprintf(other.KeyPath, sizeof other.KeyPath, "SOFTWARE\\TavroTest\\no\\such\\key");
    other.StopEvent = stop.get();
    ConfigWatcher w(other, nullptr, nullptr, 300);
    ASSERT_TRUE(w.Start());
    // Ends although the stop event is never signalled (unless the join hangs).
    EXPECT_TRUE(JoinsWithinBound(w));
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
    ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, key.path()), ERROR_SUCCESS);
    ASSERT_TRUE(WaitUntil([&] { return failures > 0; })) << "the failed arm is reported";
    EXPECT_NE(lastError, ERROR_SUCCESS);
    // A window of several attempts to watch again while the key is missing.
    std::this_thread::sleep_for(milliseconds(ConfigWatcher::kRearmRetryMs * 3 / 2));
    EXPECT_EQ(failures, 1) << "reported once, not at every attempt";

    key.SetDword("ActionInfected", 2);  // makes the key again
    ASSERT_TRUE(WaitUntil([&] { return cfg.ActionInfected == 2u; }))
        << "the edit made with the key is read";
    key.SetDword("ActionInfected", 3);
    EXPECT_TRUE(WaitUntil([&] { return cfg.ActionInfected == 3u; })) << "later edits are reloaded";
}

}  // namespace
