// ScopeExit runs its step once at the end of the scope, not at all when dismissed, and once
// when moved.
#include "ScopeExit.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

TEST(ScopeExit, RunsOnceUnlessDismissed)
{
    int runs = 0;
    {
        auto guard = tavro::MakeScopeExit([&] { ++runs; });
    }
    EXPECT_EQ(runs, 1);
    {
        auto guard = tavro::MakeScopeExit([&] { ++runs; });
        guard.Dismiss();
    }
    EXPECT_EQ(runs, 1);
    {
        auto first = tavro::MakeScopeExit([&] { ++runs; });
        auto second = std::move(first);
    }
    EXPECT_EQ(runs, 2);
}

TEST(ScopeExit, RunsWhenLeftByException)
{
    int runs = 0;
    try {
        auto guard = tavro::MakeScopeExit([&] { ++runs; });
        throw 1;
    } catch (int) {}
    EXPECT_EQ(runs, 1);
}

}  // namespace
