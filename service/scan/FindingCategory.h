// The one mapping from an engine category code (CMD_VIRUS_INFO) to what the service does with
// a finding: the slot of the finding sink its name goes to, the option bit that enables the
// category and the log text. The scan runner and the host services' questions both use it.
#pragma once

#include "EngineContract.h"
#include "ScanTypes.h"
#include "ServiceLog.h"

namespace tavro {

struct CategoryRule {
    EngineCategory category;
    int sinkSlot;             // index into FindingSink::sinks
    uint32_t enablingOption;  // option bit that enables the category; 0: always enabled
    MsgId text;               // "infected with", "is adware program", ...
};

// The rule of a category code, or null for a code that records no name.
const CategoryRule* RuleOfCategory(int category);

// Whether a finding of the category counts under the options word: a category with an
// enabling option counts only when that option is set; every other code counts.
bool CategoryEnabled(uint32_t options, int category);

}  // namespace tavro
