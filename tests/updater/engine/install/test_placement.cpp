// Placement of fetched files under the real Windows run time: new and replaced files, files
// in use held by another process (renamed aside, or left as ".new" when not even a rename is
// possible), program modules and their signatures, deletion by mask, the 9x road, and the
// flags the session reads.
#include <windows.h>

#include <algorithm>

#include "FolderWork.h"
#include "InstallFixture.h"
#include "Placement.h"
#include "SignatureAnchors.h"

using namespace insttest;

namespace {

const std::string kOld = "old content of the installed file";
const std::string kNew = "new content, fetched from the server";

}  // namespace

TEST_F(InstallTest, NewFileIsPlacedIntoAFolderMadeForIt)
{
    const std::string folder = dest + "deep\\er\\";
    Add('+', "a.txt", folder);
    Fetched("a.txt", kNew);
    ASSERT_TRUE(Install()) << reporter.All();
    EXPECT_EQ(ReadWhole(folder + "a.txt"), kNew);
    EXPECT_FALSE(Exists(settings.downloadFolder + "a.txt"));  // moved, not copied
    EXPECT_EQ(Installer().Results().installedNames, std::vector<std::string>{"a.txt"});
    EXPECT_TRUE(Installer().Results().filesChanged);
    EXPECT_FALSE(Installer().Results().basesChanged);
    EXPECT_FALSE(Installer().Results().restartNeeded);
    EXPECT_TRUE(reporter.Logged("Updating files..."));
}

TEST_F(InstallTest, ReadOnlyInstalledFileIsReplacedInOneStep)
{
    ASSERT_TRUE(WriteWhole(Target("b.txt"), kOld));
    SetFileAttributesA(Target("b.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    Add('=', "b.txt");
    Add(kActionInstallOnly, "c.txt");
    Fetched("b.txt", kNew);
    Fetched("c.txt", "c");
    ASSERT_TRUE(Install()) << reporter.All();
    EXPECT_EQ(ReadWhole(Target("b.txt")), kNew);
    EXPECT_EQ(ReadWhole(Target("c.txt")), "c");
    EXPECT_FALSE(Exists(Target("b.txt.new")));
    EXPECT_TRUE(tvinstall::FilesMatching(dest, "*.delete_on_reboot").empty());
    EXPECT_EQ(Installer().Results().installedNames, (std::vector<std::string>{"b.txt", "c.txt"}));
    EXPECT_TRUE(host.boxes.empty());
}

// A file in use cannot be overwritten. Held with delete sharing or mapped as a running
// program's image it can still be renamed: the old file goes aside under ".0.delete_on_reboot"
// and the new one takes its name at once. Held without delete sharing not even that works:
// the new content waits as ".new" for the next session and the user is told.
TEST_F(InstallTest, FileInUseIsReplacedByRenamingItAsideOrLeftAsNew)
{
    const std::string oldProgram = ReadWhole(DataFile("tvrreg-plain.exe"));
    const std::string newProgram = ReadWhole(DataFile("auxprog-signed.exe"));
    ASSERT_FALSE(oldProgram.empty());
    ASSERT_FALSE(newProgram.empty());
    struct Case {
        const char* share;
        const char* name;
        const std::string& oldContent;
        const std::string& newContent;
        bool renamable;
    } cases[] = {
        {"rd", "held.dat", kOld, kNew, true},
        {"image", "engine.dll", oldProgram, newProgram, true},
        {"r", "locked.dat", kOld, kNew, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.share);
        list.Clear();
        installer.reset();
        reporter.log.clear();
        host.boxes.clear();
        const std::string target = Target(c.name);
        ASSERT_TRUE(WriteWhole(target, c.oldContent));
        Add('+', c.name);
        Fetched(c.name, c.newContent);
        FileHolder holder(target, c.share, root);
        ASSERT_TRUE(holder.Holding());
        PendingRenames pending;

        EXPECT_TRUE(Install()) << reporter.All();
        const auto& results = Installer().Results();
        // Only a file that can be neither replaced nor renamed waits for a restart.
        EXPECT_EQ(results.restartNeeded, !c.renamable);
        EXPECT_FALSE(results.error);
        EXPECT_EQ(results.installedNames, std::vector<std::string>{c.name});
        EXPECT_FALSE(Exists(settings.downloadFolder + c.name));
        if (c.renamable) {
            EXPECT_TRUE(ReadWhole(target) == c.newContent);
            EXPECT_TRUE(ReadWhole(target + ".0.delete_on_reboot") == c.oldContent);
            EXPECT_FALSE(Exists(target + ".new"));
            EXPECT_TRUE(host.boxes.empty());
            EXPECT_FALSE(pending.Holds(target + ".new", target)) << pending.All();
        } else {
            EXPECT_TRUE(ReadWhole(target) == c.oldContent);
            EXPECT_TRUE(ReadWhole(target + ".new") == c.newContent);
            EXPECT_FALSE(Exists(target + ".0.delete_on_reboot"));
            const std::string line = "Cannot replace file: " + target + ". " +
                                     tavro::SystemErrorText(ERROR_SHARING_VIOLATION);
            EXPECT_EQ(host.boxes, std::vector<std::string>{line});
            EXPECT_TRUE(reporter.Logged(line)) << reporter.All();
            // The ".new" copy takes the target's place at the next start of Windows.
            EXPECT_TRUE(pending.Holds(target + ".new", target)) << pending.All();
            EXPECT_TRUE(reporter.Logged(target + " - restart requested")) << reporter.All();
        }
        // The holder went on reading the content it opened, undisturbed.
        EXPECT_TRUE(holder.Release() == "same\n" + c.oldContent);
    }
}

TEST_F(InstallTest, SilentRunShowsNoMessageBoxForAFileThatCannotBeRenamed)
{
    options.stealth = true;
    ASSERT_TRUE(WriteWhole(Target("locked.dat"), kOld));
    Add('+', "locked.dat");
    Fetched("locked.dat", kNew);
    FileHolder holder(Target("locked.dat"), "r", root);
    ASSERT_TRUE(holder.Holding());
    PendingRenames pending;  // the replacement it schedules is undone afterwards
    EXPECT_TRUE(Install());
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_TRUE(reporter.LoggedPart("Cannot replace file: " + Target("locked.dat") + "."));
}

TEST_F(InstallTest, TwoReplacementsOfAHeldFileInOneRunUseAsideNumbersZeroAndOne)
{
    const std::string target = Target("twice.dat");
    ASSERT_TRUE(WriteWhole(target, "first"));
    FileHolder first(target, "rd", root + "h1-");
    ASSERT_TRUE(first.Holding());
    ASSERT_TRUE(WriteWhole(root + "second.new", "second"));
    EXPECT_TRUE(Installer().ReplaceOrDeleteLater(root + "second.new", target));
    FileHolder second(target, "rd", root + "h2-");
    ASSERT_TRUE(second.Holding());
    ASSERT_TRUE(WriteWhole(root + "third.new", "third"));
    EXPECT_TRUE(Installer().ReplaceOrDeleteLater(root + "third.new", target));
    EXPECT_EQ(ReadWhole(target), "third");
    EXPECT_EQ(ReadWhole(target + ".0.delete_on_reboot"), "first");
    EXPECT_EQ(ReadWhole(target + ".1.delete_on_reboot"), "second");
    EXPECT_EQ(first.Release(), "same\nfirst");
    EXPECT_EQ(second.Release(), "same\nsecond");
}

TEST_F(InstallTest, BasesChangedOnlyForBasesAndTheEngineLibraries)
{
    struct Case {
        const char* name;
        bool base;
    } cases[] = {
        {"daily.vdb", true}, {"MAIN.VDB", true},         {"tavro32.dll", true},
        {"Vrcpp.Dll", true}, {"tavro32.dll.txt", false}, {"readme.txt", false},
        {"vdb.txt", false},  {"tavro32.exe", false},
    };
    for (const Case& c : cases) EXPECT_EQ(tvinstall::IsBaseOrEngine(c.name), c.base) << c.name;

    Add('+', "readme.txt");
    Fetched("readme.txt", "r");
    ASSERT_TRUE(Install());
    EXPECT_FALSE(Installer().Results().basesChanged);
    list.Clear();
    Add('+', "daily.vdb");
    Fetched("daily.vdb", "v");
    ASSERT_TRUE(Install());
    EXPECT_TRUE(Installer().Results().basesChanged);
}

TEST_F(InstallTest, MissingFetchedCopyIsAnErrorAndTheNextRecordsGoOn)
{
    Add('+', "gone.txt");
    Add('+', "here.txt");
    Fetched("here.txt", kNew);
    EXPECT_FALSE(Install());
    EXPECT_TRUE(reporter.Logged(settings.downloadFolder + "gone.txt - file absent"))
        << reporter.All();
    EXPECT_EQ(reporter.errorSounds, 1);
    EXPECT_TRUE(Installer().Results().error);
    EXPECT_EQ(ReadWhole(Target("here.txt")), kNew);
    EXPECT_FALSE(Exists(Target("gone.txt")));
}

// A fetched program module is placed only with a valid signature by the pinned signer; a
// refused one leaves the installed copy as it was. All-files mode checks the same.
TEST_F(InstallTest, ProgramModulesArePlacedOnlyWithAValidSignature)
{
    const std::string installed = "the installed module";
    struct Case {
        const char* fetched;
        bool updateAll;
        bool placed;
    } cases[] = {
        {"auxprog-signed.exe", false, true}, {"auxprog-plain.exe", false, false},
        {"auxprog-other.exe", false, false}, {"auxprog-signed.exe", true, true},
        {"auxprog-plain.exe", true, false},  {"auxprog-other.exe", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fetched) + (c.updateAll ? " all files" : ""));
        list.Clear();
        installer.reset();
        reporter.log.clear();
        settings.updateAll = c.updateAll;
        ASSERT_TRUE(WriteWhole(Target("module.dll"), installed));
        const std::string content = ReadWhole(DataFile(c.fetched));
        ASSERT_FALSE(content.empty());
        Add('+', "module.dll");
        Fetched("module.dll", content);
        EXPECT_EQ(Install(), c.placed) << reporter.All();
        EXPECT_TRUE(ReadWhole(Target("module.dll")) == (c.placed ? content : installed));
        EXPECT_EQ(reporter.Logged("module.dll - invalid signature"), !c.placed) << reporter.All();
        EXPECT_EQ(Installer().Results().error, !c.placed);
    }
}

TEST_F(InstallTest, DeletionByMaskRemovesMatchingFilesAndMovesALockedOneAside)
{
    const std::string program = ReadWhole(DataFile("tvrreg-plain.exe"));
    ASSERT_TRUE(WriteWhole(Target("a1.tmp"), "1"));
    ASSERT_TRUE(WriteWhole(Target("a2.tmp"), program));
    ASSERT_TRUE(WriteWhole(Target("A3.TMP"), "3"));
    ASSERT_TRUE(WriteWhole(Target("b.txt"), "keep"));
    ASSERT_TRUE(WriteWhole(Target("a1.tmp.txt"), "keep"));
    ASSERT_TRUE(CreateDirectoryA(Target("a4.tmp").c_str(), nullptr));
    SetFileAttributesA(Target("a1.tmp").c_str(), FILE_ATTRIBUTE_READONLY);
    FileHolder holder(Target("a2.tmp"), "image", root);
    ASSERT_TRUE(holder.Holding());
    Add('-', "a*.tmp");

    EXPECT_TRUE(Install()) << reporter.All();
    EXPECT_FALSE(Exists(Target("a1.tmp")));
    EXPECT_FALSE(Exists(Target("A3.TMP")));
    EXPECT_FALSE(Exists(Target("a2.tmp")));
    EXPECT_TRUE(ReadWhole(Target("a2.tmp..delete_on_reboot")) == program);
    EXPECT_EQ(ReadWhole(Target("b.txt")), "keep");
    EXPECT_EQ(ReadWhole(Target("a1.tmp.txt")), "keep");
    EXPECT_TRUE(tvinstall::IsFolder(Target("a4.tmp")));
    EXPECT_FALSE(Installer().Results().restartNeeded);
    EXPECT_TRUE(Installer().Results().installedNames.empty());
    EXPECT_TRUE(holder.Release() == "same\n" + program);
}

// A file to delete that is held open without delete sharing can be neither deleted nor
// renamed: it goes at the next start of Windows, which the installation asks for.
TEST_F(InstallTest, DeletionOfAFileThatCannotBeRenamedWaitsForARestart)
{
    ASSERT_TRUE(WriteWhole(Target("gone.tmp"), kOld));
    FileHolder holder(Target("gone.tmp"), "r", root);
    ASSERT_TRUE(holder.Holding());
    PendingRenames pending;
    Add('-', "gone.tmp");

    EXPECT_TRUE(Install()) << reporter.All();
    EXPECT_TRUE(Installer().Results().restartNeeded);
    EXPECT_TRUE(Exists(Target("gone.tmp")));
    EXPECT_TRUE(pending.Holds(Target("gone.tmp"), "")) << pending.All();
    EXPECT_TRUE(reporter.Logged(Target("gone.tmp") + " - restart requested")) << reporter.All();
    EXPECT_TRUE(holder.Release() == "same\n" + kOld);
}

// (A system folder takes signed program modules only.)
TEST_F(InstallTest, SysDir64FolderIsResolvedToTheSystemFolderAndKept)
{
    const std::string driver = ReadWhole(DataFile("auxprog-signed.exe"));
    ASSERT_FALSE(driver.empty());
    CUpdateElement* element = Add('+', "sys.sys", "%SYSDIR64%drivers\\");
    Fetched("sys.sys", driver);
    ASSERT_TRUE(Install()) << reporter.All();
    EXPECT_EQ(element->folder, settings.systemFolder + "drivers\\");
    EXPECT_TRUE(ReadWhole(settings.systemFolder + "drivers\\sys.sys") == driver);
    EXPECT_TRUE(reporter.Logged("Placed - " + settings.systemFolder + "drivers\\sys.sys"))
        << reporter.All();
}

TEST_F(InstallTest, LocalSourceCopiesAndLeavesTheSourceAlone)
{
    const std::string source = root + "source\\";
    ASSERT_TRUE(CreateDirectoryA(source.c_str(), nullptr));
    settings.localSource = true;
    settings.downloadFolder = source;
    ASSERT_TRUE(WriteWhole(Target("l.txt"), kOld));
    ASSERT_TRUE(WriteWhole(source + "l.txt", kNew));
    Add('=', "l.txt");
    ASSERT_TRUE(Install()) << reporter.All();
    EXPECT_EQ(ReadWhole(Target("l.txt")), kNew);
    EXPECT_EQ(ReadWhole(source + "l.txt"), kNew);
    EXPECT_TRUE(reporter.Logged("Transferring l.txt"));
    EXPECT_FALSE(Exists(Target("l.txt.placing")));
}

// A local source is read twice: once to stage the copy beside the target, and, before this
// check was moved, once more to verify it. Here the staged copy is exchanged for an unsigned
// program right after it was made (as a source that changes between two reads would give):
// the program is checked on that staged copy, refused, and the installed module stays.
struct SwappingHost : RecordingHost {
    std::string replacement;
    void StepDone(const char* step, const std::string& path) override
    {
        const std::string staged = tvinstall::kStagingSuffix;
        const bool stagedCopy =
            path.size() > staged.size() &&
            path.compare(path.size() - staged.size(), staged.size(), staged) == 0;
        if (std::string(step) == "copy" && (stagedCopy || path.find(".new") != std::string::npos))
            WriteWhole(path, replacement);
    }
};

TEST_F(InstallTest, LocalSourceProgramIsVerifiedOnTheStagedCopy)
{
    const std::string source = root + "source\\";
    ASSERT_TRUE(CreateDirectoryA(source.c_str(), nullptr));
    settings.localSource = true;
    settings.downloadFolder = source;
    const std::string installed = "the installed module";
    const std::string signedProgram = ReadWhole(DataFile("auxprog-signed.exe"));
    const std::string unsignedProgram = ReadWhole(DataFile("auxprog-plain.exe"));
    ASSERT_FALSE(signedProgram.empty());
    ASSERT_FALSE(unsignedProgram.empty());
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "staged copy swapped" : "staged copy as read");
        list.Clear();
        reporter.log.clear();
        SwappingHost swapping;
        swapping.replacement = swapped ? unsignedProgram : signedProgram;
        ASSERT_TRUE(WriteWhole(Target("module.dll"), installed));
        ASSERT_TRUE(WriteWhole(source + "module.dll", signedProgram));
        Add('=', "module.dll");
        tvinstall::CUpdateInstaller withSwaps(settings, options, reporter, swapping,
                                              tavro::BuiltInFileAnchors(), nullptr);
        EXPECT_EQ(withSwaps.InstallUpdatedFiles(list), !swapped) << reporter.All();
        EXPECT_TRUE(ReadWhole(Target("module.dll")) == (swapped ? installed : signedProgram));
        EXPECT_EQ(reporter.Logged("module.dll - invalid signature"), swapped) << reporter.All();
        EXPECT_FALSE(Exists(Target("module.dll.placing")));
    }
}

// With a signed area the staged copy is also the file the statement names: a copy swapped
// for another base (no program module, so no code signature to fail) is refused as a bad
// check sum, and the installed base stays.
TEST_F(InstallTest, LocalSourceFileIsCheckedAgainstTheStatementOnTheStagedCopy)
{
    const std::string source = root + "source\\";
    ASSERT_TRUE(CreateDirectoryA(source.c_str(), nullptr));
    settings.localSource = true;
    settings.downloadFolder = source;
    const std::string installed = "the installed base";
    const std::string genuine = "the signed base";
    Signed("daily.vdb", genuine);
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "staged copy swapped" : "staged copy as read");
        list.Clear();
        reporter.log.clear();
        SwappingHost swapping;
        swapping.replacement = swapped ? std::string("a swapped base") : genuine;
        ASSERT_TRUE(WriteWhole(Target("daily.vdb"), installed));
        ASSERT_TRUE(WriteWhole(source + "daily.vdb", genuine));
        Add('+', "daily.vdb");
        tvinstall::CUpdateInstaller withSwaps(settings, options, reporter, swapping,
                                              tavro::BuiltInFileAnchors(), &statement);
        EXPECT_EQ(withSwaps.InstallUpdatedFiles(list), !swapped) << reporter.All();
        EXPECT_TRUE(ReadWhole(Target("daily.vdb")) == (swapped ? installed : genuine));
        EXPECT_EQ(reporter.Logged("daily.vdb - invalid check sum"), swapped) << reporter.All();
        EXPECT_EQ(ReadWhole(source + "daily.vdb"), genuine) << "the source is left as it was";
    }
}

TEST_F(InstallTest, CancelStopsBeforeTheNextRecord)
{
    volatile int cancel = 1;
    settings.cancelRequested = &cancel;
    Add('+', "x.txt");
    Fetched("x.txt", kNew);
    EXPECT_FALSE(Install());
    EXPECT_FALSE(Exists(Target("x.txt")));
    EXPECT_TRUE(Exists(settings.downloadFolder + "x.txt"));
}

// On the 9x family a file in use is replaced at the next start through "WinInit.ini", and a
// restart is asked for.
TEST_F(InstallTest, On9xAFileInUseIsScheduledInWinInitAndARestartRequested)
{
    settings.platform9x = true;
    settings.platformNT = false;
    ASSERT_TRUE(WriteWhole(Target("vxd.dat"), kOld));
    FileHolder holder(Target("vxd.dat"), "r", root);
    ASSERT_TRUE(holder.Holding());
    Add('+', "vxd.dat");
    Fetched("vxd.dat", kNew);
    EXPECT_TRUE(Install()) << reporter.All();
    EXPECT_TRUE(Installer().Results().restartNeeded);
    EXPECT_EQ(ReadWhole(Target("vxd.dat.new")), kNew);
    char shortTarget[MAX_PATH], shortNew[MAX_PATH];
    ASSERT_NE(GetShortPathNameA(Target("vxd.dat").c_str(), shortTarget, MAX_PATH), 0u);
    ASSERT_NE(GetShortPathNameA(Target("vxd.dat.new").c_str(), shortNew, MAX_PATH), 0u);
    EXPECT_EQ(ReadWhole(settings.windowsFolder + "WinInit.ini"),
              std::string("[Rename]\r\n") + shortTarget + "=" + shortNew + "\r\n");
    holder.Release();
}

// A program that cannot be copied to its target is reported with the placement dump.
TEST_F(InstallTest, ProgramThatCannotBePlacedIsDumpedAndCountsAsAnError)
{
    ASSERT_TRUE(CreateDirectoryA(Target("tool.exe").c_str(), nullptr));  // the target is a folder
    const std::string program = ReadWhole(DataFile("auxprog-signed.exe"));
    Add('!', "tool.exe");
    Fetched("tool.exe", program);
    EXPECT_FALSE(Install());
    const auto& log = reporter.log;
    auto at = std::find(log.begin(), log.end(), "Cannot move");
    ASSERT_NE(at, log.end()) << reporter.All();
    std::vector<std::string> dump(at, log.end());
    ASSERT_EQ(dump.size(), 13u) << reporter.All();
    EXPECT_EQ(dump[1], tavro::SystemErrorText(ERROR_ACCESS_DENIED));
    EXPECT_EQ(dump[2], "Existing file: " + settings.downloadFolder + "tool.exe");
    EXPECT_EQ(dump[3], "attributes :20");
    EXPECT_EQ(dump[4], "open for reading :ok");
    EXPECT_EQ(dump[5], "File size: " + std::to_string(program.size()));
    EXPECT_EQ(dump[6], "open for writing :ok");
    EXPECT_EQ(dump[7], "||||||||||||");
    EXPECT_EQ(dump[8], "Location: " + Target("tool.exe"));
    EXPECT_EQ(dump[9], "attributes :10");
    EXPECT_EQ(dump[10].rfind("open for reading :failed", 0), 0u);  // a folder
    EXPECT_EQ(dump.back(), "xxxxxxxxxxxxx");
    EXPECT_TRUE(Installer().Results().error);
    EXPECT_GE(reporter.errorSounds, 1);
}

// When even the ".new" copy cannot be written, the dump names the copy and the ".new" path,
// and a missing one is probed by creating it.
TEST_F(InstallTest, NewCopyThatCannotBeWrittenIsDumped)
{
    ASSERT_TRUE(WriteWhole(Target("n.dat"), kOld));
    ASSERT_TRUE(CreateDirectoryA(Target("n.dat.new").c_str(), nullptr));
    FileHolder holder(Target("n.dat"), "r", root);
    ASSERT_TRUE(holder.Holding());
    Add('+', "n.dat");
    Fetched("n.dat", kNew);
    EXPECT_FALSE(Install());
    EXPECT_TRUE(reporter.Logged("Location: " + Target("n.dat.new"))) << reporter.All();
    EXPECT_TRUE(Installer().Results().error);
    EXPECT_EQ(ReadWhole(Target("n.dat")), kOld);
    holder.Release();
}
