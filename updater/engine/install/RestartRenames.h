// Replacements and deletions on NT left to the next start of Windows: a file that can be
// neither replaced nor renamed aside (held open without delete sharing) is handed to the
// system's list of renames done at start-up (MOVEFILE_DELAY_UNTIL_REBOOT).
#pragma once

#include <string>

#include "WinResult.h"

namespace tvinstall {

// Schedules existing to replace destination at the next start of Windows; with destination
// empty, existing is deleted then. The failure carries the system's cause (for instance no
// right to the session manager's key).
tavro::WinStatus ScheduleAtRestart(const std::string& existing, const std::string& destination);

}  // namespace tvinstall
