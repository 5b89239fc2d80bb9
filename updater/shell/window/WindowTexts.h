// Texts of the windows from the message table: the caption (message 37 with every "(R)"
// turned into the registered sign) and the numbers of the texts the windows show. Portable.
#pragma once

#include <string>

namespace tvupd {
class UpdaterMessages;
}

namespace tvwindow {

// Message numbers of the window texts.
enum WindowText : int {
    kTextCaption = 37,
    kTextLogDetails = 388,
    kTextHelpNotFound = 390,
    kTextDescription = 469,
    kTextTraySettings = 499,
    kTextTrayExit = 500,
    kTextStateRunning = 501,
    kTextStateFailed = 502,
    kTextStateCompleted = 503,
    kTextOk = 546,
    kTextClose = 547,
    kTextSettings = 561,
    kTextRateUnit = 568,
    kTextRateLabel = 569,
    kTextUpdateNow = 577,
    kTextCancel = 578,
};

// Entry n of messages, or of the process's table when messages is null.
std::string WindowTextOf(const tvupd::UpdaterMessages* messages, int n);
// Every "(R)" of text replaced by the registered sign (one byte, 0xAE, in the ANSI code page).
std::string WithRegisteredSign(const std::string& text);
// The caption of the program's windows.
std::string CaptionText(const tvupd::UpdaterMessages* messages);

}  // namespace tvwindow
