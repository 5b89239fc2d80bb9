// The reboot prompt's rules without windows: what the end of a session does about a needed
// restart, what an answer at the console session means, and the question's texts.
#pragma once

#include <cstdint>
#include <string>

#include "SessionSeams.h"

namespace tvupd {
class UpdaterMessages;
}  // namespace tvupd

namespace tvreboot {

// What DecideRebootAtSessionEnd does.
enum class SessionEndAction {
    kNothing,     // no restart and no question
    kRestartNow,  // the window closes and the system restarts without asking
    kAskAtExit,   // the window closes; the question comes when the program ends
};

// pendingAlready: the reboot-pending event was set before (by this run or another program);
// rebootMode: tvupd::RebootMode; restartNeeded: the installation asked for a restart.
SessionEndAction ChooseSessionEndAction(bool pendingAlready, int rebootMode, bool restartNeeded);

// What an answer of the console session's box means.
enum class ConsoleAnswer {
    kRestart,       // yes or OK
    kDecline,       // no or cancel
    kAskInProgram,  // not sent, or any other answer: the program's own box asks
};

// Answer values of the system's message boxes as the console session returns them.
constexpr uint32_t kAnswerOk = 1;
constexpr uint32_t kAnswerCancel = 2;
constexpr uint32_t kAnswerYes = 6;
constexpr uint32_t kAnswerNo = 7;

ConsoleAnswer MeaningOfConsoleAnswer(bool sent, uint32_t response);

// The question as the console session's box shows it.
struct ConsoleQuestion {
    std::string title;  // message 37
    std::string text;   // message 504, a line break, message 505
};
ConsoleQuestion ConsoleQuestionTexts(const tvupd::UpdaterMessages& messages);

// The program's box of the question: warning icon, "Close" as the closing button, main text
// 504 and 505, detail 506, first button 507 "Reboot".
tvsession::MessageBoxRequest RebootBoxRequest(const tvupd::UpdaterMessages& messages);

}  // namespace tvreboot
