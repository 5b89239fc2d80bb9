// The reboot prompt's rules in every build: the end-of-session choice for each mode, the
// meaning of the console session's answers, and the question's texts.
#include <gtest/gtest.h>

#include "RebootRules.h"
#include "UpdateOptions.h"
#include "UpdaterMessages.h"

namespace {

using tvreboot::ConsoleAnswer;
using tvreboot::SessionEndAction;

// A pending question wins over every mode; disable and "not needed" never act; prompt mode asks at
// exit, while no-prompt and force restart at once.
TEST(RebootRules, SessionEndFollowsModePendingEventAndRestartNeed)
{
    struct Case {
        bool pending;
        int mode;
        bool needed;
        SessionEndAction action;
    } cases[] = {
        {false, tvupd::kRebootPrompt, true, SessionEndAction::kAskAtExit},
        {false, tvupd::kRebootPrompt, false, SessionEndAction::kNothing},
        {false, tvupd::kRebootNoPrompt, true, SessionEndAction::kRestartNow},
        {false, tvupd::kRebootNoPrompt, false, SessionEndAction::kNothing},
        {false, tvupd::kRebootForce, true, SessionEndAction::kRestartNow},
        {false, tvupd::kRebootForce, false, SessionEndAction::kNothing},
        {false, tvupd::kRebootDisable, true, SessionEndAction::kNothing},
        {false, tvupd::kRebootDisable, false, SessionEndAction::kNothing},
        {true, tvupd::kRebootPrompt, true, SessionEndAction::kNothing},
        {true, tvupd::kRebootForce, true, SessionEndAction::kNothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "pending " << c.pending << " mode " << c.mode << " needed " << c.needed);
        // Pending, mode and restart need are the only inputs, so the choice needs no windows.
        EXPECT_EQ(tvreboot::ChooseSessionEndAction(c.pending, c.mode, c.needed), c.action);
    }
}

// Yes and OK restart; No and Cancel decline; any other delivered value, 0 included, and any failed
// delivery whatever its value, leave the question to the program.
TEST(RebootRules, ConsoleAnswersYesOkRestartNoCancelDeclineAnythingElseAsksAgain)
{
    struct Case {
        bool sent;
        uint32_t response;
        ConsoleAnswer meaning;
    } cases[] = {
        {true, tvreboot::kAnswerYes, ConsoleAnswer::kRestart},
        {true, tvreboot::kAnswerOk, ConsoleAnswer::kRestart},
        {true, tvreboot::kAnswerNo, ConsoleAnswer::kDecline},
        {true, tvreboot::kAnswerCancel, ConsoleAnswer::kDecline},
        {true, 32000, ConsoleAnswer::kAskInProgram},  // time-out answer
        {true, 0, ConsoleAnswer::kAskInProgram},
        {false, tvreboot::kAnswerYes, ConsoleAnswer::kAskInProgram},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "sent " << c.sent << " response " << c.response);
        EXPECT_EQ(tvreboot::MeaningOfConsoleAnswer(c.sent, c.response), c.meaning);
    }
}

// The same message table gives the console question (line break) and the box request (space), with
// one own button and the close label taken from the flags.
TEST(RebootRules, QuestionTextsComeFromTheMessageTable)
{
    tvupd::UpdaterMessages messages;
    // ASSERT, because every text checked below comes from this table.
    ASSERT_TRUE(messages.Build());
    const tvreboot::ConsoleQuestion question = tvreboot::ConsoleQuestionTexts(messages);
    EXPECT_EQ(question.title, "Tavro Updater for Windows");
    EXPECT_EQ(question.text,
              "Priority updates successfully installed.\nSystem reboot required. Restart now?");
    const tvsession::MessageBoxRequest box = tvreboot::RebootBoxRequest(messages);
    EXPECT_EQ(box.mainText,
              "Priority updates successfully installed. System reboot required. Restart now?");
    EXPECT_EQ(box.detailText, "If you reject system reboot, you may endanger your system safety.");
    EXPECT_EQ(box.firstButton, "Reboot");
    // Only one own button: the box's second button comes from the close-label flag instead.
    EXPECT_TRUE(box.secondButton.empty());
    EXPECT_EQ(box.flags, tvsession::kBoxIconWarning | tvsession::kBoxCloseLabel);

    // A language file's texts are the ones shown.
    messages.Set(507, "Neustart");
    // A box request built after Set carries the replaced text, so language files change the
    // button.
    EXPECT_EQ(tvreboot::RebootBoxRequest(messages).firstButton, "Neustart");
}

}  // namespace
