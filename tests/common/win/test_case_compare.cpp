// The one case-insensitive compare: ASCII letters fold, other bytes compare as they are.
#include "CaseCompare.h"

#include <gtest/gtest.h>

namespace {

struct CompareCase {
    const char* a;
    const char* b;
    int sign;  // -1, 0, 1
};

TEST(CaseCompare, OrdersAndEqualsIgnoringAsciiCase)
{
    const CompareCase cases[] = {
        {"tvrtoday.vdb", "TVRTODAY.VDB", 0},
        {"", "", 0},
        {"a", "", 1},
        {"", "a", -1},
        {"abc", "ABD", -1},
        {"abd", "ABC", 1},
        {"Tavro32.lst", "tavro32.ls", 1},
        {"[", "{", -1},        // '[' is not a folded letter: 0x5B against 0x7B
        {"\xC4", "\xE4", -1},  // bytes above ASCII are not folded
    };
    for (const auto& c : cases) {
        const int r = tavro::CompareNoCase(c.a, c.b);
        const int sign = r < 0 ? -1 : (r > 0 ? 1 : 0);
        EXPECT_EQ(sign, c.sign) << c.a << " vs " << c.b;
        EXPECT_EQ(tavro::EqualsNoCase(c.a, c.b), c.sign == 0) << c.a << " vs " << c.b;
    }
}

TEST(CaseCompare, EmbeddedNulAndPrefix)
{
    EXPECT_FALSE(tavro::EqualsNoCase(std::string_view("a\0b", 3), "A"));
    EXPECT_TRUE(tavro::EqualsNoCase(std::string_view("A\0B", 3), std::string_view("a\0b", 3)));
    EXPECT_TRUE(tavro::StartsWithNoCase("WinNT\\x", "winnt"));
    EXPECT_FALSE(tavro::StartsWithNoCase("Win", "winnt"));
    EXPECT_TRUE(tavro::StartsWithNoCase("anything", ""));
}

}  // namespace
