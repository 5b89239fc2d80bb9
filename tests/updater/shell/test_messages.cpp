// The message table: 583 entries, their defaults and maximum lengths, reserved entries, and
// the filling of "%s" places.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "UpdaterMessages.h"

using namespace tvupd;

namespace {

// Checks every entry, reserved ones included. Each default must fit within its maximum, and each
// maximum must be above zero and strictly below kMessageBuffer. That leaves at least one spare
// byte in a kMessageBuffer-sized buffer after the longest allowed text.
TEST(UpdaterMessages, EveryDefaultFitsItsMaximumLength)
{
    for (int n = 0; n < kMessageCount; ++n) {
        // Tags any failure inside this iteration with the entry's index.
        SCOPED_TRACE(n);
        EXPECT_LE(std::strlen(DefaultMessage(n).text), UpdaterMessages::MaxLength(n));
        EXPECT_GT(UpdaterMessages::MaxLength(n), 0u);
        EXPECT_LT(UpdaterMessages::MaxLength(n), kMessageBuffer);
    }
}

// Pins a sample of entries to their exact default text and maximum length. Among these samples
// only entry 391 has a maximum of 256; the rest have 128. Texts with "%s" are templates that
// FillMessage fills later.
TEST(UpdaterMessages, QuotedDefaultsAndLengths)
{
    struct Case {
        int n;
        const char* text;
        std::size_t max;
    };
    const Case cases[] = {
        {0, "en-update.hlp", 128},
        {2, "Windows 95 or later required", 128},
        {4, "Invalid command line option", 128},
        {11, "Transfer of %s failed", 128},
        {48,
         "Your version of Tavro is outdated!\nTo have your virus databases updated automatically "
         "install the latest version of Tavro!",
         128},
        {57, "Another copy is running!", 128},
        {78, "Tavro Updater for Windows", 128},
        {80, "Command line:", 128},
        {85, "Connecting to %s...", 128},
        {391,
         "IE is in the offline mode, no connection to Internet.\nIn this mode updating of Tavro is "
         "impossible. Enable online for IE?",
         256},
        {402, "Know  more", 128},
        {474, "Operating system: %s", 128},
        {493, "File name: ##\n\nPlease try to reinstall the Tavro anti-virus.", 128},
        {503, "Updating completed successfuly", 128},
        {508, "Log file size limit exceeded. File was cut.", 128},
        {564, "The 'hosts' file contains an association for one of Tavro update servers. ", 128},
        {582, "Update is already running. Please try later", 128},
    };
    // The index is streamed into each failure so that a mismatch names its entry.
    for (const Case& c : cases) {
        EXPECT_STREQ(DefaultMessage(c.n).text, c.text) << c.n;
        EXPECT_EQ(UpdaterMessages::MaxLength(c.n), c.max) << c.n;
    }
}

TEST(UpdaterMessages, ReservedEntriesKeepTheirNumbers)
{
    int reserved = 0;
    // IsReservedMessage returns a bool, so each reserved entry adds one. The ranges listed below
    // add up to 416 reserved entries, leaving 167 of the 583 in use.
    for (int n = 0; n < kMessageCount; ++n) reserved += IsReservedMessage(n);
    // 1, 58-76, 81-84, 86-374, 382-386, 394-395, 397-401, 417-468, 475, 477-480, 483-487,
    // 489-490, 494-495, 539-545, 548-560, 570, 576, 579-581
    EXPECT_EQ(reserved, 1 + 19 + 4 + 289 + 5 + 2 + 5 + 52 + 1 + 4 + 5 + 2 + 2 + 7 + 13 + 1 + 1 + 3);
    // Both ends of several ranges, such as 58 and 76 or 86 and 374, must count as reserved.
    for (int n : {1, 58, 76, 81, 86, 374, 417, 468, 576, 579, 581})
        EXPECT_TRUE(IsReservedMessage(n)) << n;
    // Neighbours just outside the ranges must not be reserved: for example 57 and 77 around 58-76,
    // 375 after 374, and 577-578 between 576 and 579.
    for (int n : {0, 2, 57, 77, 80, 85, 375, 396, 469, 474, 476, 575, 577, 578, 582})
        EXPECT_FALSE(IsReservedMessage(n)) << n;
    // Every entry in use has a non-empty default, with 79 as the one exception the test allows.
    for (int n = 0; n < kMessageCount; ++n)
        if (!IsReservedMessage(n) && n != 79) {
            EXPECT_STRNE(DefaultMessage(n).text, "") << n;
        }
}

// A fresh UpdaterMessages holds empty texts until Build copies the defaults. Set truncates to the
// entry's own maximum, and ResetDefaults restores the built defaults.
TEST(UpdaterMessages, BuildCopiesDefaultsAndSetCutsToTheMaximum)
{
    UpdaterMessages m;
    EXPECT_STREQ(m.Text(4), "");  // not built yet
    ASSERT_TRUE(m.Build());
    EXPECT_STREQ(m.Text(4), "Invalid command line option");
    // Indices outside 0..kMessageCount-1 on either side give an empty text.
    EXPECT_STREQ(m.Text(-1), "");
    EXPECT_STREQ(m.Text(kMessageCount), "");
    // 300 characters are cut to entry 4's maximum of 128.
    m.Set(4, std::string(300, 'a'));
    EXPECT_EQ(std::strlen(m.Text(4)), 128u);
    // Entry 391 has the larger maximum, so the same 300 characters are cut to 256.
    m.Set(391, std::string(300, 'b'));
    EXPECT_EQ(std::strlen(m.Text(391)), 256u);
    m.ResetDefaults();
    EXPECT_STREQ(m.Text(4), "Invalid command line option");
}

// BuildMessageTable fills a process-wide table that MessageText reads. It must be called before
// MessageText.
TEST(UpdaterMessages, ProcessWideTable)
{
    ASSERT_TRUE(BuildMessageTable());
    EXPECT_STREQ(MessageText(390), "Help file not found");
}

// Each "%s" is replaced by the next argument in order. Other "%" sequences are copied unchanged.
TEST(FillMessage, FillsPlacesInOrderAndNothingElse)
{
    EXPECT_EQ(FillMessage("Transfer of %s failed", {"a.vdb"}), "Transfer of a.vdb failed");
    EXPECT_EQ(FillMessage("'%s' is redirected to '%s'.", {"h", "1.2.3.4"}),
              "'h' is redirected to '1.2.3.4'.");
    // Worked example with "x" and "y": the first "%s" becomes x, "%n" and "%d" stay as they are,
    // and the second "%s" becomes y. The third "%s" has no argument left, so it stays literal.
    EXPECT_EQ(FillMessage("%s %n %d %s %s", {"x", "y"}), "x %n %d y %s");
    // A template with no "%s" comes back unchanged, and the unused argument is dropped.
    EXPECT_EQ(FillMessage("100%", {"x"}), "100%");
}

}  // namespace
