// The session's seams over the main window: the engine's boxes become the program's message box
// (questions with the table's "OK" and "Cancel" texts, the answer from the button chosen, No or
// Cancel when a silent run shows nothing), and the reporter's texts, lines and sounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SessionHosts.h"
#include "SessionRecorder.h"

namespace {

using tavro::PromptAnswer;
using tavro::PromptButtons;
using tavro::PromptIcon;
using tvsession::BoxChoice;

// One row of the box table: the buttons asked for, the choice the recording window reports, the
// answer ShowBox must turn that choice into, and whether the box carries the table's "OK" and
// "Cancel" texts on its extra buttons.
struct PromptCase {
    const char* name;
    PromptButtons buttons;
    BoxChoice choice;
    PromptAnswer answer;
    // False only for the plain OK rows, whose box shows just its closing button and no extra ones.
    bool extraButtons;
};

TEST(SessionPrompts, BoxesAnswerWithTheButtonChosen)
{
    // A box not shown (a silent run) gives the pair's negative answer: OK for a lone OK, No for
    // Yes/No, Cancel for OK/Cancel; closing a Yes/No box with its closing button also reads as No.
    const PromptCase cases[] = {
        {"ok", PromptButtons::kOk, BoxChoice::kClosingButton, PromptAnswer::kOk, false},
        {"ok, silent", PromptButtons::kOk, BoxChoice::kNotShown, PromptAnswer::kOk, false},
        {"yes", PromptButtons::kYesNo, BoxChoice::kFirstExtraButton, PromptAnswer::kYes, true},
        {"no", PromptButtons::kYesNo, BoxChoice::kSecondExtraButton, PromptAnswer::kNo, true},
        {"closed", PromptButtons::kYesNo, BoxChoice::kClosingButton, PromptAnswer::kNo, true},
        {"yes/no, silent", PromptButtons::kYesNo, BoxChoice::kNotShown, PromptAnswer::kNo, true},
        {"ok/cancel ok", PromptButtons::kOkCancel, BoxChoice::kFirstExtraButton, PromptAnswer::kOk,
         true},
        {"ok/cancel cancel", PromptButtons::kOkCancel, BoxChoice::kSecondExtraButton,
         PromptAnswer::kCancel, true},
        {"ok/cancel, silent", PromptButtons::kOkCancel, BoxChoice::kNotShown, PromptAnswer::kCancel,
         true},
    };
    for (const PromptCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh window per row keeps Boxes() to this row's box alone, so the size check shows
        // ShowBox opens exactly one box, even when the window reports it was not shown.
        tvtest::RecordingSessionWindow window;
        window.boxAnswer = c.choice;
        tvsession::SessionReporter reporter(nullptr, nullptr, window);
        tvsession::SessionPrompts prompts(reporter, window);
        EXPECT_EQ(prompts.ShowBox("Question?", "", PromptIcon::kQuestion, c.buttons), c.answer);
        const auto boxes = window.Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].mainText, "Question?");
        // A Yes/No box also gets "OK" and "Cancel" on its extra buttons: the texts come from the
        // table whatever buttons were asked for.
        EXPECT_EQ(boxes[0].firstButton, c.extraButtons ? "OK" : "");
        EXPECT_EQ(boxes[0].secondButton, c.extraButtons ? "Cancel" : "");
    }
}

TEST(SessionPrompts, AHeadlineWithADetailIsShownAboveIt)
{
    struct IconCase {
        PromptIcon icon;
        uint32_t flag;
    };
    // Each prompt icon has its own flag, compared under kBoxIconMask so the headline flag set in
    // the same word does not disturb the comparison.
    const IconCase icons[] = {{PromptIcon::kError, tvsession::kBoxIconError},
                              {PromptIcon::kWarning, tvsession::kBoxIconWarning},
                              {PromptIcon::kInformation, tvsession::kBoxIconInformation},
                              {PromptIcon::kQuestion, tvsession::kBoxIconQuestion}};
    for (const IconCase& c : icons) {
        tvtest::RecordingSessionWindow window;
        tvsession::SessionReporter reporter(nullptr, nullptr, window);
        tvsession::SessionPrompts prompts(reporter, window);
        prompts.ShowBox("Headline", "The text", c.icon, PromptButtons::kOk);
        const auto boxes = window.Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        // With a non-empty detail the roles swap: the detail becomes the main text, and the
        // headline moves to detailText with kBoxDetailAsHeadline set.
        EXPECT_EQ(boxes[0].mainText, "The text");
        EXPECT_EQ(boxes[0].detailText, "Headline");
        EXPECT_EQ(boxes[0].flags & tvsession::kBoxIconMask, c.flag);
        EXPECT_NE(boxes[0].flags & tvsession::kBoxDetailAsHeadline, 0u);
    }
}

TEST(SessionReporter, TextsComeFromTheTableAndLinesGoToTheWindow)
{
    tvtest::RecordingSessionWindow window;
    tvsession::SessionReporter reporter(nullptr, nullptr, window);
    // Message 15 is the text the session tests count on status lines after a failed connection.
    EXPECT_EQ(reporter.Message(15), "Connection interrupted");
    reporter.StatusLine(2, 3, "failed");
    reporter.PlayErrorSound();
    const auto lines = window.StatusLines();
    // One line only: PlayErrorSound adds no status line, and StatusLine passes line, kind and text
    // through unchanged.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].line, 2);
    EXPECT_EQ(lines[0].kind, 3);
    EXPECT_EQ(lines[0].text, "failed");
    EXPECT_EQ(window.ErrorSounds(), 1);
}

}  // namespace
