// The NT start-up rename list through MoveFileEx.
#include "RestartRenames.h"

#include <windows.h>

namespace tvinstall {

tavro::WinStatus ScheduleAtRestart(const std::string& existing, const std::string& destination)
{
    // With destination empty, MoveFileExA gets a null new name, which marks existing for deletion
    // at the next start; otherwise MOVEFILE_REPLACE_EXISTING lets the queued rename overwrite a
    // destination that still exists then.
    const BOOL scheduled =
        destination.empty()
            ? ::MoveFileExA(existing.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)
            : ::MoveFileExA(existing.c_str(), destination.c_str(),
                            MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING);
    // The logged subject names both paths, with "NUL" for a deletion.
    if (!scheduled)
        return tavro::LastFailure("MoveFileExA(MOVEFILE_DELAY_UNTIL_REBOOT)",
                                  existing + " -> " + (destination.empty() ? "NUL" : destination));
    return tavro::WinStatus::Ok();
}

}  // namespace tvinstall
