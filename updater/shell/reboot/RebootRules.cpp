// The reboot prompt's rules: the end-of-session choice, the console answer's meaning and the
// question's texts from the message table.
#include "RebootRules.h"

#include "UpdateOptions.h"
#include "UpdaterMessages.h"

namespace tvreboot {

namespace {

constexpr int kMsgTitle = 37;
constexpr int kMsgInstalled = 504;
constexpr int kMsgRebootRequired = 505;
constexpr int kMsgRejectWarning = 506;
constexpr int kMsgRebootButton = 507;

}  // namespace

SessionEndAction ChooseSessionEndAction(bool pendingAlready, int rebootMode, bool restartNeeded)
{
    // A reboot already pending or the disabled mode is checked first, so even a needed restart
    // then leads to nothing.
    if (pendingAlready || rebootMode == tvupd::kRebootDisable) return SessionEndAction::kNothing;
    if (!restartNeeded) return SessionEndAction::kNothing;
    // Only no-prompt and force restart at once: mode force with restartNeeded true and nothing
    // pending gives kRestartNow, while any other mode asks when the program ends.
    if (rebootMode == tvupd::kRebootNoPrompt || rebootMode == tvupd::kRebootForce)
        return SessionEndAction::kRestartNow;
    return SessionEndAction::kAskAtExit;
}

ConsoleAnswer MeaningOfConsoleAnswer(bool sent, uint32_t response)
{
    // A box that was not sent, or any response other than these four, leaves the question to the
    // program's own box.
    if (!sent) return ConsoleAnswer::kAskInProgram;
    switch (response) {
        case kAnswerYes:
        case kAnswerOk: return ConsoleAnswer::kRestart;
        case kAnswerNo:
        case kAnswerCancel: return ConsoleAnswer::kDecline;
        default: return ConsoleAnswer::kAskInProgram;
    }
}

ConsoleQuestion ConsoleQuestionTexts(const tvupd::UpdaterMessages& messages)
{
    ConsoleQuestion question;
    question.title = messages.Text(kMsgTitle);
    // The console box puts messages 504 and 505 on two lines; the program's box below joins them
    // with a space instead.
    question.text =
        std::string(messages.Text(kMsgInstalled)) + "\n" + messages.Text(kMsgRebootRequired);
    return question;
}

tvsession::MessageBoxRequest RebootBoxRequest(const tvupd::UpdaterMessages& messages)
{
    tvsession::MessageBoxRequest request;
    request.mainText =
        std::string(messages.Text(kMsgInstalled)) + " " + messages.Text(kMsgRebootRequired);
    request.detailText = messages.Text(kMsgRejectWarning);
    request.flags = tvsession::kBoxIconWarning | tvsession::kBoxCloseLabel;
    // Message 507 labels the first button; AskRebootNow restarts only when the box returns
    // kFirstExtraButton.
    request.firstButton = messages.Text(kMsgRebootButton);
    return request;
}

}  // namespace tvreboot
