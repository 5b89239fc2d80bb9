// The replacement journal: what it accepts (only a target, its own ".new" copy and one of its
// own aside names), and the repair a next start runs from it: finishing with the ".new" copy,
// undoing with the aside file, leaving a whole target alone; the journal goes in every case.
#include <windows.h>

#include "InstallFixture.h"
#include "ReplacementJournal.h"

using namespace insttest;

namespace {

TEST(ParseJournal, AcceptsOnlyTheTargetsOwnNewCopyAndAsideName)
{
    // A journal is accepted only as exactly three lines, each ending in a newline: the target, the
    // target plus ".new", and the target plus a numbered ".delete_on_reboot" name in the same
    // folder. A missing final newline, an empty target line or a fourth line rejects it.
    const struct {
        const char* text;
        bool accepted;
        const char* label;
    } cases[] = {
        {"C:\\d\\f.dat\nC:\\d\\f.dat.new\nC:\\d\\f.dat.0.delete_on_reboot\n", true, "whole"},
        {"C:\\d\\f.dat\nC:\\d\\g.dat.new\nC:\\d\\f.dat.0.delete_on_reboot\n", false,
         "another file's copy"},
        {"C:\\d\\f.dat\nC:\\d\\f.dat.new\nC:\\windows\\system32\\x.dll\n", false,
         "an aside name elsewhere"},
        {"C:\\d\\f.dat\nC:\\d\\f.dat.new\nC:\\d\\f.dat.0.delete_on_reboot", false, "cut"},
        {"\nC:\\d\\f.dat.new\nC:\\d\\f.dat.0.delete_on_reboot\n", false, "no target"},
        {"C:\\d\\f.dat\nC:\\d\\f.dat.new\nC:\\d\\f.dat.0.delete_on_reboot\nmore\n", false,
         "a fourth line"},
    };
    for (const auto& c : cases) {
        tvinstall::JournalEntry entry;
        EXPECT_EQ(tvinstall::ParseJournal(c.text, entry), c.accepted) << c.label;
    }
}

class JournalRepairTest : public InstallTest {
protected:
    std::string Upd() const { return root + "upd\\"; }
    // Writes a journal for one target in the fixture's target folder. The update folder is made on
    // first use and reused after.
    void Journal(const std::string& name)
    {
        ASSERT_TRUE(CreateDirectoryA(Upd().c_str(), nullptr) ||
                    GetLastError() == ERROR_ALREADY_EXISTS);
        const std::string target = Target(name);
        ASSERT_TRUE(tvinstall::WriteJournal(
            Upd(), {target, target + ".new", target + ".0.delete_on_reboot"}));
    }
};

// The target name is empty while both the aside copy and the ".new" copy exist, so the repair
// moves ".new" in and reports kFinished.
TEST_F(JournalRepairTest, FinishesWithTheNewCopyWhenTheNameIsEmpty)
{
    Journal("f.dat");
    ASSERT_TRUE(WriteWhole(Target("f.dat.0.delete_on_reboot"), "old"));
    ASSERT_TRUE(WriteWhole(Target("f.dat.new"), "new"));
    EXPECT_EQ(tvinstall::RepairJournalledReplacement(Upd(), host),
              tvinstall::JournalRepair::kFinished);
    EXPECT_EQ(ReadWhole(Target("f.dat")), "new");
    EXPECT_FALSE(Exists(Target("f.dat.new")));
    EXPECT_FALSE(Exists(tvinstall::JournalPathOf(Upd())));
}

// Only the aside copy exists, so it is renamed back onto the target and the repair reports
// kUndone.
TEST_F(JournalRepairTest, UndoesWithTheAsideFileWhenTheNewCopyIsGone)
{
    Journal("g.dat");
    ASSERT_TRUE(WriteWhole(Target("g.dat.0.delete_on_reboot"), "old"));
    EXPECT_EQ(tvinstall::RepairJournalledReplacement(Upd(), host),
              tvinstall::JournalRepair::kUndone);
    EXPECT_EQ(ReadWhole(Target("g.dat")), "old");
    EXPECT_FALSE(Exists(tvinstall::JournalPathOf(Upd())));
}

// The target exists, so the repair reports kNone and leaves the target's content as it was, yet it
// still deletes the journal.
TEST_F(JournalRepairTest, LeavesAWholeTargetAlone)
{
    Journal("h.dat");
    ASSERT_TRUE(WriteWhole(Target("h.dat"), "current"));
    ASSERT_TRUE(WriteWhole(Target("h.dat.new"), "new"));
    EXPECT_EQ(tvinstall::RepairJournalledReplacement(Upd(), host), tvinstall::JournalRepair::kNone);
    EXPECT_EQ(ReadWhole(Target("h.dat")), "current");
    EXPECT_FALSE(Exists(tvinstall::JournalPathOf(Upd())));
}

}  // namespace
