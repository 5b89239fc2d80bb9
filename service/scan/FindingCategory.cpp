// The category table.
#include "FindingCategory.h"

namespace tavro {
namespace {

// Each row gives the category code, its sink slot, its enabling option and its log text; the first
// three rows have option 0, so those categories always count.
const CategoryRule kRules[] = {
    {CATEGORY_INFECTED, 0, 0, MsgId::CatInfected},
    {CATEGORY_MODIFICATION, 1, 0, MsgId::CatModification},
    {CATEGORY_PROBABLY, 2, 0, MsgId::CatProbably},
    {CATEGORY_ADWARE, 3, OPTION_ADWARE, MsgId::CatAdware},
    {CATEGORY_DIALER, 4, OPTION_DIALERS, MsgId::CatDialer},
    {CATEGORY_JOKE, 5, OPTION_JOKES, MsgId::CatJoke},
    {CATEGORY_RISKWARE, 6, OPTION_RISKWARE, MsgId::CatRiskware},
    {CATEGORY_HACKTOOL, 7, OPTION_HACKTOOLS, MsgId::CatHacktool},
};
static_assert(sizeof kRules / sizeof kRules[0] == kFindingSinkSlots, "one sink per category");

}  // namespace

const CategoryRule* RuleOfCategory(int category)
{
    for (const CategoryRule& r : kRules)
        if (r.category == category) return &r;
    return nullptr;
}

bool CategoryEnabled(uint32_t options, int category)
{
    const CategoryRule* rule = RuleOfCategory(category);
    // A code with no rule counts; for example, adware under options without OPTION_ADWARE gives
    // false, while infected gives true whatever the options.
    return !rule || rule->enablingOption == 0 || (options & rule->enablingOption) != 0;
}

}  // namespace tavro
