// The category table: where each category's names go, which option enables it and its log
// text; and the reason bits ScanMail gives for result flags.
#include "FindingCategory.h"
#include "TavroMail.h"

#include <gtest/gtest.h>

using namespace tavro;

namespace {

TEST(FindingCategory, EachCodeHasItsSinkOptionAndText)
{
    // Each row gives a code, whether it has a rule, the rule's sink slot, its enabling option and
    // its log text. Codes 0, 3, 10 and -1 have no rule, and MsgId::Count only fills their text
    // column.
    const struct {
        int code;
        bool recorded;
        int sinkSlot;
        uint32_t option;  // 0: always enabled
        MsgId text;
    } cases[] = {
        {1, true, 0, 0, MsgId::CatInfected},    {2, true, 1, 0, MsgId::CatModification},
        {3, false, 0, 0, MsgId::Count},         {4, true, 2, 0, MsgId::CatProbably},
        {5, true, 3, 0x08, MsgId::CatAdware},   {6, true, 4, 0x10, MsgId::CatDialer},
        {7, true, 5, 0x20, MsgId::CatJoke},     {8, true, 6, 0x40, MsgId::CatRiskware},
        {9, true, 7, 0x80, MsgId::CatHacktool}, {0, false, 0, 0, MsgId::Count},
        {10, false, 0, 0, MsgId::Count},        {-1, false, 0, 0, MsgId::Count},
    };
    for (const auto& c : cases) {
        const CategoryRule* rule = RuleOfCategory(c.code);
        ASSERT_EQ(rule != nullptr, c.recorded) << c.code;
        // Every code counts with all options set; without options only those without one.
        EXPECT_TRUE(CategoryEnabled(0xFFFFFFFFu, c.code)) << c.code;
        // Codes whose option is 0 count even with no option bit set; every other code needs its
        // own bit.
        EXPECT_EQ(CategoryEnabled(0, c.code), c.option == 0) << c.code;
        if (!rule) continue;
        EXPECT_EQ(rule->category, c.code);
        EXPECT_EQ(rule->sinkSlot, c.sinkSlot) << c.code;
        EXPECT_EQ(rule->enablingOption, c.option) << c.code;
        EXPECT_EQ(rule->text, c.text) << c.code;
        // The code's option bit alone enables it, and all other bits together do not, so that bit
        // is the only one that matters.
        if (c.option) {
            EXPECT_TRUE(CategoryEnabled(c.option, c.code)) << c.code;
            EXPECT_FALSE(CategoryEnabled(0xFFFFFFFFu & ~c.option, c.code)) << c.code;
        }
    }
}

TEST(ScanReasons, ResultFlagsGiveTheirReasons)
{
    // Each row gives result flags, whether names were found, and the expected reason. 0x1 and 0x10
    // give their reason only with names, and 0x200 gives the same reason as 0x8. Several flags map
    // to 0x20 or to 0x2000. A mix of flags gives the OR of their reasons: 0x1, 0x4, 0x20000 and
    // 0x20 give 0x1 | 0x4 | 0x40 | 0x2000.
    const struct {
        uint32_t flags;
        bool named;
        long reason;
    } cases[] = {
        {0x1, true, 0x1},
        {0x1, false, 0},
        {0x2, true, 0x2},
        {0x4, true, 0x4},
        {0x8, true, 0x8},
        {0x200, true, 0x8},
        {0x10, true, 0x10},
        {0x10, false, 0},
        {0x2000, false, 0x20},
        {0x4000, false, 0x20},
        {0x40000, false, 0x20},
        {0x20000, false, 0x40},
        {0x100, false, 0x80},
        {0x10000000, false, 0x100},
        {0x20000000, false, 0x200},
        {0x8000000, false, 0x400},
        {0x20, false, 0x2000},
        {0x40, false, 0x2000},
        {0x10000, false, 0x2000},
        {0x80, false, 0x20},
        {0x1000 | 0x400 | 0x800, true, 0},
        {0x1 | 0x4 | 0x20000 | 0x20, true, 0x1 | 0x4 | 0x40 | 0x2000},
    };
    // std::hex makes a failing row's flags print in the same form as the table.
    for (const auto& c : cases)
        EXPECT_EQ(ReasonOf(c.flags, c.named), c.reason) << std::hex << c.flags << " " << c.named;
}

}  // namespace
