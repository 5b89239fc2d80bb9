// List lock: mutual exclusion of concurrent operations and lists without locking.
#include "tvList.h"
#include "Waits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

TEST(ListLock, ConcurrentAppendsAreAllKept)
{
    tvPointerList list;
    constexpr int kThreads = 4;
    constexpr int kEach = 3000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&list, t] {
            for (int i = 0; i < kEach; ++i) {
                uintptr_t value =
                    static_cast<uintptr_t>(t) * 100000u + static_cast<uintptr_t>(i) + 1;
                list.AppendValue(reinterpret_cast<void*>(value));
            }
        });
    }
    for (auto& th : threads) th.join();
    ASSERT_EQ(list.Count(), kThreads * kEach);
    std::set<uintptr_t> seen;
    int walked = 0;
    for (void* e = list.First(); e; e = list.Next(), ++walked)
        seen.insert(reinterpret_cast<uintptr_t>(tvPointerList::ValueOf(e)));
    EXPECT_EQ(walked, kThreads * kEach);
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kEach));
    EXPECT_EQ(list.Busy(), 0);
}

namespace {

// Counts the idle-hook calls made while a caller waits for the lock.
class CountingList : public tvStringList {
public:
    void Idle() override { idles.fetch_add(1); }
    std::atomic<int> idles{0};
};

}  // namespace

TEST(ListLock, AnOperationWaitsWhileTheListIsLockedAndCallsTheIdleHook)
{
    CountingList list;
    list.Add("first");
    list.First();
    list.LockAndSave();  // a walk under the caller's lock
    EXPECT_EQ(list.Busy(), 1);
    std::atomic<bool> appended{false};
    std::thread writer([&] {
        list.Add("from another thread");
        appended = true;
    });
    // The writer is known to wait once it has called the hook a few times; a writer that never
    // waits fails here instead of spinning the test forever.
    const bool writerWaits = tvtest::WaitUntil([&] { return list.idles.load() >= 3; });
    EXPECT_TRUE(writerWaits) << "the writer never called the idle hook";
    EXPECT_FALSE(appended.load());
    int walked = 0;
    for (void* e = list.Last(); e; e = list.Prev()) ++walked;
    EXPECT_EQ(walked, 1);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.RestoreAndUnlock(), 1);
    EXPECT_EQ(list.CursorIndex(), 1);
    writer.join();
    EXPECT_TRUE(appended.load());
    EXPECT_EQ(list.Count(), 2);
}

TEST(ListLock, ListsWithoutLockingIgnoreLockCalls)
{
    tvStringList list(0);
    list.Lock();
    EXPECT_EQ(list.Busy(), 0);
    list.Lock();  // would wait forever on a locking list
    EXPECT_EQ(list.Add("x"), 1);
    list.MarkLocked();
    EXPECT_EQ(list.Busy(), 0);
    list.SetModified(0);
    EXPECT_EQ(list.Modified(), 0);
}
