// WaitUntil: returns as soon as the condition holds, and gives up at its bound.
#include "Waits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(WaitUntil, ReturnsTrueOnceAnotherThreadMakesTheConditionHold)
{
    std::atomic<bool> flag{false};
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        flag = true;
    });
    EXPECT_TRUE(tvtest::WaitUntil([&] { return flag.load(); }));
    setter.join();
}

TEST(WaitUntil, ReturnsFalseWhenTheConditionNeverHolds)
{
    int asked = 0;
    EXPECT_FALSE(tvtest::WaitUntil(
        [&] {
            ++asked;
            return false;
        },
        std::chrono::milliseconds(30)));
    EXPECT_GE(asked, 2) << "asked during the bound and once after it";
}

}  // namespace
