// Wildcard mask list: the matching rules and first-match selection.
#include "tvList.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row of the matching table: a mask, a name, and whether tvWildStringList::Matches is expected
// to accept that name.
struct WildCase {
    const char* mask;
    const char* name;
    bool matches;
};

// Holds no state; it exists only so TEST_P can take each WildCase row from the table below as
// GetParam().
class WildMatch : public ::testing::TestWithParam<WildCase> {};

}  // namespace

TEST_P(WildMatch, MaskAgainstName)
{
    const WildCase& c = GetParam();
    // The message names both the mask and the name, so a failing row can be found in the table.
    EXPECT_EQ(tvWildStringList::Matches(c.mask, c.name), c.matches)
        << "mask '" << c.mask << "' name '" << c.name << "'";
}

// The rows show that letters fold case ("ABC" matches "abc"), '?' takes exactly one character
// ("a?c" rejects "ac" and "abbc"), '*' may take none ("*" matches ""), and the whole name must be
// used ("abc" rejects "abcd").
INSTANTIATE_TEST_SUITE_P(
    Table, WildMatch,
    ::testing::Values(
        WildCase{"*.vdb", "tvrtoday.vdb", true}, WildCase{"*.vdb", "TVRTODAY.VDB", true},
        WildCase{"*.vdb", "tvrtoday.vdb.bak", false}, WildCase{"a?c", "abc", true},
        WildCase{"a?c", "ac", false}, WildCase{"a?c", "abbc", false}, WildCase{"*", "", true},
        WildCase{"*", "anything.at.all", true}, WildCase{"", "", true}, WildCase{"", "a", false},
        WildCase{"abc", "abcd", false}, WildCase{"abc", "ab", false}, WildCase{"ABC", "abc", true},
        WildCase{"a*b*c", "aXXbYYc", true}, WildCase{"a*b*c", "aXXbYY", false},
        WildCase{"*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaac", false},
        WildCase{"**x", "x", true}, WildCase{"?", "", false}, WildCase{"*?", "a", true},
        WildCase{"tv*.d?l", "tvcore.dll", true},
        // runs of '*' in the name count as one character '*'
        WildCase{"a?b", "a**b", true}, WildCase{"a??b", "a**b", false}));

TEST(WildList, FindSelectsTheFirstMaskInListOrder)
{
    tvWildStringList masks;
    masks.Add("*.exe");
    masks.Add("tv*.vdb");
    masks.Add("*.vdb");
    // Find returns the first mask in insertion order that matches. "TVRTODAY.VDB" matches both
    // "tv*.vdb" and "*.vdb", but "tv*.vdb" was added first, and "*.exe" is passed over.
    EXPECT_STREQ(static_cast<char*>(masks.Find("TVRTODAY.VDB")), "tv*.vdb");
    EXPECT_STREQ(static_cast<char*>(masks.Find("daily.vdb")), "*.vdb");
    EXPECT_EQ(masks.Find("readme.txt"), nullptr);
    // IndexOf counts from 1: "x.vdb" first matches "*.vdb", the third mask added.
    EXPECT_EQ(masks.IndexOf("x.vdb"), 3);
    // Remove returns the removed mask's position, 2, and after it "*.vdb" is the first match for
    // the same name.
    EXPECT_EQ(masks.Remove("tvrtoday.vdb"), 2);  // removes "tv*.vdb"
    EXPECT_STREQ(static_cast<char*>(masks.Find("tvrtoday.vdb")), "*.vdb");
}

TEST(WildList, TheCallersKeyIsLeftUntouched)
{
    tvWildStringList masks;
    masks.Add("a?b");
    // The key lives in a const array, so Find has to match it without writing into it, even though
    // the name's run of '*' is treated as one character while matching.
    const char key[] = "a**b";  // read-only storage
    EXPECT_NE(masks.Find(key), nullptr);
    EXPECT_STREQ(key, "a**b");
}
