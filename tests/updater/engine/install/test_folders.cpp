// Folders of the installation: EnsureFolder, the download folder's life, the sweep of files
// moved aside, the repair of a replacement stopped halfway, and the redirection switch.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "AccessControl.h"
#include "AccessLists.h"

#include "DownloadFolder.h"
#include "FolderWork.h"
#include "InstallFixture.h"
#include "Redirection.h"

using namespace insttest;

TEST_F(InstallTest, EnsureFolderMakesEveryMissingLevel)
{
    // The three levels under the fixture's root do not exist yet. The first call, with a trailing
    // backslash, must create x, y and z in turn. The second call, without the backslash, shows
    // that a path that already exists counts as success and not as an error.
    const std::string deep = root + "x\\y\\z";
    EXPECT_TRUE(tvinstall::EnsureFolder(deep + "\\").ok());
    EXPECT_TRUE(tvinstall::IsFolder(deep));
    EXPECT_TRUE(tvinstall::EnsureFolder(deep).ok());  // already there
}

TEST_F(InstallTest, EnsureFolderFailsAtALevelItCannotMakeAndForNonDrivePaths)
{
    // A plain file named "file" stands where a folder level is needed, so making "file\below" must
    // fail. The failure names the level that could not be made, without its trailing backslash,
    // and keeps a nonzero Windows error.
    ASSERT_TRUE(WriteWhole(root + "file", "a file where a folder should be"));
    tavro::WinStatus blocked = tvinstall::EnsureFolder(root + "file\\below\\");
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.failure().subject, root + "file\\below");
    EXPECT_NE(blocked.failure().error, 0u);

    // A UNC path has no drive letter, and EnsureFolder refuses it with ERROR_BAD_PATHNAME.
    tavro::WinStatus unc = tvinstall::EnsureFolder("\\\\server\\share\\folder\\");
    ASSERT_FALSE(unc.ok());
    EXPECT_EQ(unc.failure().error, unsigned(ERROR_BAD_PATHNAME));
}

TEST_F(InstallTest, DownloadFolderIsMadeAndAFileInItsWayRemoved)
{
    // The first pass starts with the folder absent. The second starts with a file holding the
    // folder's name, and that file must give way to a folder without any message box.
    for (bool fileInTheWay : {false, true}) {
        SCOPED_TRACE(fileInTheWay);
        const std::string folder = settings.updateFolder + "Tavro32.tmp";
        // The result is ignored: this only clears a folder the fixture or the previous pass may
        // have left, so both passes start alike.
        RemoveDirectoryA(folder.c_str());
        if (fileInTheWay) {
            ASSERT_TRUE(WriteWhole(folder, "x"));
            // DeleteFile refuses a read-only file, so this pass succeeds only if the preparation
            // also gets past these attributes.
            SetFileAttributesA(folder.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                                   FILE_ATTRIBUTE_SYSTEM);
        }
        // Clearing the field shows that PrepareDownloadFolder sets it itself: to the update folder
        // plus "Tavro32.tmp" with a trailing backslash.
        settings.downloadFolder.clear();
        EXPECT_TRUE(tvinstall::PrepareDownloadFolder(settings, false, reporter, host));
        EXPECT_EQ(settings.downloadFolder, folder + "\\");
        EXPECT_TRUE(tvinstall::IsFolder(folder));
        EXPECT_TRUE(host.boxes.empty());
    }
}

TEST(DownloadFolder, ReusedOnlyAsAPlainFolderOfThisAccountTheAdministratorsOrTheSystem)
{
    // The account's own SID as the caller passes it in. Each row's owner is compared against it
    // and against fixed well-known SIDs.
    const std::string own = "S-1-5-21-1-2-3-500";
    struct Row {
        unsigned long attributes;
        const char* owner;
        bool reused;
    } rows[] = {
        {FILE_ATTRIBUTE_DIRECTORY, "S-1-5-21-1-2-3-500", true},
        {FILE_ATTRIBUTE_DIRECTORY, "S-1-5-32-544", true},
        {FILE_ATTRIBUTE_DIRECTORY, "S-1-5-18", true},
        {FILE_ATTRIBUTE_DIRECTORY, "S-1-5-21-1-2-3-1001", false},  // a customer's account
        {FILE_ATTRIBUTE_DIRECTORY, "S-1-5-19", false},
        {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, "S-1-5-21-1-2-3-500", false},
    };
    // Each row is judged from its attribute bits and owner string alone, so the rule is tested
    // without making any folder. A reparse point is refused even when the account itself owns the
    // folder. Another account with the same domain prefix is refused, and so is S-1-5-19.
    for (const Row& r : rows)
        EXPECT_EQ(tvinstall::DownloadFolderReusable(r.attributes, r.owner, own), r.reused)
            << r.owner << " " << r.attributes;
}

// A download folder someone else made (another account owns it) may hold files planted for
// the updater to place: it is moved aside whole and made afresh with the download folder's
// list. The updater's own folder is used again as it is. Wine keeps no owner a folder is
// given (every file is the user's): there the refusal is proved by the table above.
TEST_F(InstallTest, DownloadFolderOfAnotherOwnerIsMadeAfresh)
{
    const std::string folder = settings.updateFolder + "Tavro32.tmp";
    // The result is unchecked because the folder may already exist; the next line asserts that it
    // does.
    CreateDirectoryA(folder.c_str(), nullptr);  // the fixture may have made it
    ASSERT_TRUE(tvinstall::IsFolder(folder));
    ASSERT_TRUE(WriteWhole(folder + "\\kept.txt", "ours"));
    // The test process made this folder, so its own account owns it, and kept.txt must survive the
    // preparation.
    EXPECT_TRUE(tvinstall::PrepareDownloadFolder(settings, false, reporter, host));
    EXPECT_TRUE(tvinstall::IsFile(folder + "\\kept.txt")) << "our own folder is used again";

    // A file that would be placed if the folder were reused as it is.
    ASSERT_TRUE(WriteWhole(folder + "\\planted.dll", "MZ planted"));
    PSID localService = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidA("S-1-5-19", &localService));
    // ConvertStringSidToSidA allocates the SID for the caller, so it is handed to a holder that
    // outlives the SetNamedSecurityInfoA call below.
    tavro::UniqueLocalMemory sidOwner(localService);
    // The result is unchecked. The owner change is proved only on the next lines, and only where
    // the system keeps file lists.
    SetNamedSecurityInfoA(const_cast<char*>(folder.c_str()), SE_FILE_OBJECT,
                          OWNER_SECURITY_INFORMATION, localService, nullptr, nullptr, nullptr);
    // Where file lists are not kept, the rest cannot be shown, and the test ends here as a pass.
    if (!tvtest::SystemKeepsFileLists()) return;
    ASSERT_EQ(tavro::FileOwnerSid(folder).value(), "S-1-5-19");

    // The foreign folder must be moved aside whole, under the ".0.delete_on_reboot" name where
    // planted.dll is found next, and a new, empty folder made at the same path.
    EXPECT_TRUE(tvinstall::PrepareDownloadFolder(settings, false, reporter, host));
    EXPECT_EQ(settings.downloadFolder, folder + "\\");
    EXPECT_TRUE(tvinstall::IsFolder(folder));
    EXPECT_FALSE(tvinstall::IsFile(folder + "\\planted.dll"));
    EXPECT_TRUE(tvinstall::IsFile(folder + ".0.delete_on_reboot\\planted.dll"));
    // Wine keeps the Unix mode instead of the list a folder is made with.
    if (tvtest::SystemKeepsFileLists()) {
        // The new folder's access list is compared entry by entry with the rendering of
        // DownloadFolderSddl, so a folder left with inherited rights would fail here.
        auto list = tavro::DaclSddlOfObject(folder, SE_FILE_OBJECT);
        ASSERT_TRUE(list) << list.failure().Describe();
        EXPECT_EQ(tvtest::AcesOf(list.value()), tvtest::RenderedAces(tavro::DownloadFolderSddl()));
    }
}

TEST_F(InstallTest, DownloadFolderThatCannotBeMadeIsReportedOutsideSilentMode)
{
    // A file named "notafolder" sits in the update folder's path, so no Tavro32.tmp can ever be
    // made below it.
    ASSERT_TRUE(WriteWhole(root + "notafolder", "x"));
    settings.updateFolder = root + "notafolder\\";
    for (bool stealth : {false, true}) {
        SCOPED_TRACE(stealth);
        host.boxes.clear();
        reporter.log.clear();
        EXPECT_FALSE(tvinstall::PrepareDownloadFolder(settings, stealth, reporter, host));
        ASSERT_EQ(reporter.log.size(), 1u);
        EXPECT_EQ(reporter.log[0].rfind("Cannot create temp folder ", 0), 0u) << reporter.log[0];
        EXPECT_NE(reporter.log[0].find(root + "notafolder\\Tavro32.tmp"), std::string::npos);
        // Both modes log exactly one line, which starts with "Cannot create temp folder " and
        // holds the full path; only the non-silent run adds a box.
        EXPECT_EQ(host.boxes.size(), stealth ? 0u : 1u);
    }
}

TEST_F(InstallTest, CleanupKeepsTheUpdateListAndRemovesTheDownloadFolder)
{
    // The kept list is read-only, yet its content must become the fetched one, so cleanup has to
    // get past that flag.
    ASSERT_TRUE(WriteWhole(settings.updateFolder + "tavro32.lst", "old list"));
    SetFileAttributesA((settings.updateFolder + "tavro32.lst").c_str(), FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(WriteWhole(settings.downloadFolder + "tavro32.lst", "new list"));
    Add('+', "x.txt");
    int closed = 0;
    // The callback counts its calls: once for a download folder here, never for a local source
    // below.
    tvinstall::CleanupDownloadFolder(settings, list, reporter, host, [&] { ++closed; });
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(ReadWhole(settings.updateFolder + "tavro32.lst"), "new list");
    // Once the list is moved out, the folder is empty and is removed.
    EXPECT_FALSE(Exists(settings.downloadFolder));
    EXPECT_TRUE(reporter.Logged("Disconnected"));
}

TEST_F(InstallTest, CleanupLeavesAFolderThatStillHoldsFiles)
{
    ASSERT_TRUE(WriteWhole(settings.downloadFolder + "tavro32.lst", "new list"));
    ASSERT_TRUE(WriteWhole(settings.downloadFolder + "left.dat", "x"));
    // The callback may be null. left.dat keeps the folder alive, but the fetched list is still
    // moved out of it.
    tvinstall::CleanupDownloadFolder(settings, list, reporter, host, nullptr);
    EXPECT_TRUE(Exists(settings.downloadFolder + "left.dat"));
    EXPECT_FALSE(Exists(settings.downloadFolder + "tavro32.lst"));
}

TEST_F(InstallTest, CleanupOfALocalSourceCopiesItsListAndClosesNothing)
{
    const std::string source = root + "source\\";
    ASSERT_TRUE(CreateDirectoryA(source.c_str(), nullptr));
    ASSERT_TRUE(WriteWhole(source + "tavro32.lst", "source list"));
    settings.localSource = true;
    // With a local source, the download folder is the source folder itself; its list is copied, so
    // the source keeps its own.
    settings.downloadFolder = source;
    int closed = 0;
    tvinstall::CleanupDownloadFolder(settings, list, reporter, host, [&] { ++closed; });
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(ReadWhole(settings.updateFolder + "tavro32.lst"), "source list");
    EXPECT_EQ(ReadWhole(source + "tavro32.lst"), "source list");
    EXPECT_TRUE(reporter.Logged("Disconnected"));
}

TEST_F(InstallTest, CleanupWithoutAFetchedListKeepsTheKeptListAndLogsOnlyDisconnected)
{
    // An attempt that ended before its list came: a dead server, or a source folder without one.
    for (bool localSource : {false, true}) {
        SCOPED_TRACE(localSource);
        reporter.log.clear();
        ASSERT_TRUE(WriteWhole(settings.updateFolder + "tavro32.lst", "kept list"));
        const std::string source = root + "empty_source\\";
        // The result is unchecked, so the second pass reuses the folder the first pass made. The
        // folder holds no list, so there is nothing to copy over the kept one.
        CreateDirectoryA(source.c_str(), nullptr);
        settings.localSource = localSource;
        if (localSource) settings.downloadFolder = source;
        tvinstall::CleanupDownloadFolder(settings, list, reporter, host, nullptr);
        EXPECT_EQ(ReadWhole(settings.updateFolder + "tavro32.lst"), "kept list");
        EXPECT_EQ(reporter.log, std::vector<std::string>{"Disconnected"});
    }
}

TEST_F(InstallTest, CleanupLogsTheCauseWhenAFetchedListCannotBeKept)
{
    ASSERT_TRUE(WriteWhole(settings.downloadFolder + "tavro32.lst", "new list"));
    // A folder where the kept list belongs: the rename over it is refused.
    ASSERT_TRUE(CreateDirectoryA((settings.updateFolder + "tavro32.lst").c_str(), nullptr));
    // The failed keep is logged first, with " failed: error " and the list's name, and
    // "Disconnected" still follows as the second and last line.
    tvinstall::CleanupDownloadFolder(settings, list, reporter, host, nullptr);
    ASSERT_EQ(reporter.log.size(), 2u);
    EXPECT_NE(reporter.log[0].find(" failed: error "), std::string::npos) << reporter.log[0];
    EXPECT_NE(reporter.log[0].find("tavro32.lst"), std::string::npos) << reporter.log[0];
    EXPECT_EQ(reporter.log[1], "Disconnected");
}

TEST_F(InstallTest, CleanupAfterAnAbortKeepsTheDownloadFolder)
{
    // A nonzero cancel flag marks the attempt as aborted: cleanup then neither moves the fetched
    // list nor removes the folder.
    volatile int cancel = 1;
    settings.cancelRequested = &cancel;
    ASSERT_TRUE(WriteWhole(settings.downloadFolder + "tavro32.lst", "new list"));
    tvinstall::CleanupDownloadFolder(settings, list, reporter, host, nullptr);
    EXPECT_TRUE(Exists(settings.downloadFolder + "tavro32.lst"));
    EXPECT_FALSE(Exists(settings.updateFolder + "tavro32.lst"));
}

TEST_F(InstallTest, SweepDeletesOnlyFilesMovedAside)
{
    // The engine folder under the host's common files is a second folder the sweep covers; dest is
    // not one of them.
    const std::string engine = host.commonFiles + "Velmora\\Scanning Engine\\";
    ASSERT_TRUE(tvinstall::EnsureFolder(engine).ok());
    const std::string upd = settings.updateFolder;
    // Only names that end in ".delete_on_reboot" are candidates, whether their aside number is
    // present ("0", "3") or empty. "keep.delete_on_reboot.txt" does not end that way.
    for (const std::string& path :
         {upd + "a.dll.0.delete_on_reboot", upd + "b.txt..delete_on_reboot", upd + "keep.txt",
          upd + "keep.delete_on_reboot.txt", engine + "tavro32.dll.3.delete_on_reboot",
          engine + "tavro32.dll", dest + "elsewhere.0.delete_on_reboot"})
        ASSERT_TRUE(WriteWhole(path, "x")) << path;
    // A live a.dll beside its aside file, and no ".new" copy, so the sweep only deletes the aside
    // file.
    ASSERT_TRUE(WriteWhole(upd + "a.dll", "x"));
    // A read-only aside file must be deleted too.
    SetFileAttributesA((upd + "b.txt..delete_on_reboot").c_str(), FILE_ATTRIBUTE_READONLY);
    // A folder with the suffix stays: only files are swept.
    ASSERT_TRUE(CreateDirectoryA((upd + "dir.delete_on_reboot").c_str(), nullptr));

    tvinstall::SweepDeleteOnReboot(upd, host);
    EXPECT_FALSE(Exists(upd + "a.dll.0.delete_on_reboot"));
    EXPECT_FALSE(Exists(upd + "b.txt..delete_on_reboot"));
    EXPECT_FALSE(Exists(engine + "tavro32.dll.3.delete_on_reboot"));
    EXPECT_TRUE(Exists(upd + "keep.txt"));
    EXPECT_TRUE(Exists(upd + "keep.delete_on_reboot.txt"));
    EXPECT_TRUE(Exists(engine + "tavro32.dll"));
    EXPECT_TRUE(Exists(dest + "elsewhere.0.delete_on_reboot"));  // not a swept folder
    EXPECT_TRUE(tvinstall::IsFolder(upd + "dir.delete_on_reboot"));
}

// A replacement stopped between moving the old file aside and moving the ".new" copy in is
// finished by the sweep; a name with no ".new" copy beside it stays deleted.
TEST_F(InstallTest, SweepFinishesAReplacementStoppedHalfway)
{
    const std::string upd = settings.updateFolder;
    ASSERT_TRUE(WriteWhole(upd + "engine.dll.0.delete_on_reboot", "old"));
    ASSERT_TRUE(WriteWhole(upd + "engine.dll.new", "new"));
    ASSERT_TRUE(WriteWhole(upd + "gone.dll.0.delete_on_reboot", "old"));
    tvinstall::SweepDeleteOnReboot(upd, host);
    EXPECT_EQ(ReadWhole(upd + "engine.dll"), "new");
    EXPECT_FALSE(Exists(upd + "engine.dll.new"));
    EXPECT_FALSE(Exists(upd + "gone.dll"));
    // No aside file is left from either pair, so finishing a replacement also removes the old copy
    // that was moved aside.
    EXPECT_TRUE(tvinstall::FilesMatching(upd, "*.delete_on_reboot").empty());
}

// This test program is a 64-bit process: nothing is redirected, and the switch says so.
TEST(Redirection, NativeProcessHasNothingToSwitch)
{
    // Nothing is redirected for this process. A token that switched nothing off is still reverted
    // the usual way, and a pause asked to switch off reports that it did not.
    EXPECT_FALSE(tvinstall::IsWow64());
    tvinstall::RedirectionToken token = tvinstall::DisableRedirection();
    EXPECT_FALSE(token.switchedOff);
    tvinstall::RevertRedirection(token);
    tvinstall::RedirectionPause pause(true);
    EXPECT_FALSE(pause.SwitchedOff());
}
