// The program's own message box (dialog resource 191), usable before the main window exists:
// icon by kind, main text, optional detail or headline, up to two extra buttons and a
// closing button, the box sized to its texts. Silent runs show no box at all.
#pragma once

#include <windows.h>

#include "SessionSeams.h"
#include "UpdateOptions.h"

namespace tvwindow {

// Whether the run shows none of the program's boxes (ST or GO).
bool IsSilentRun(const tvupd::UpdateOptions& options);

// Shows the box modally over owner (may be null) and returns the button that ended it;
// kNotShown when silent is set, and when the box cannot be made (the cause then goes to the
// process-wide log). The texts of the caption and the closing button come from
// the message table; the resources from instance (null: the program's own module).
tvsession::BoxChoice ShowProgramMessageBox(HWND owner, const tvsession::MessageBoxRequest& request,
                                           bool silent, HINSTANCE instance = nullptr);

}  // namespace tvwindow
