// Attacks of a hostile update list on the installation, as real files under Wine: targets
// outside the product's folders, deletion masks outside them, the updater's settings file,
// plain files into system folders, final files that differ from the signed statement and
// programs it does not name. Each leaves the target as it was and logs the refused entry.
#include <windows.h>

#include "FolderWork.h"
#include "InstallFixture.h"
#include "PeImages.h"
#include "UpdateListReader.h"
#include "Win32UpdatePlatform.h"

using namespace insttest;

namespace {

const std::string kOld = "installed content, left alone";
const std::string kEvil = "content the attacker wants placed";

std::string Refused(const std::string& reason, char action, const std::string& target)
{
    return std::string(tvinstall::CUpdateInstaller::kRefusedEntry) + reason + " - " + action +
           target;
}

const std::string kOutside = "outside the product's folders";
const std::string kSettings = "the updater's settings file";
const std::string kProgramOnly = "only signed program modules may go to a system folder";

}  // namespace

// One hostile '+' record per case: never placed, the installed file (or its absence) kept,
// one refusing line naming the target, and the installation fails.
TEST_F(InstallTest, PlacementOutsideTheProductsFoldersIsRefused)
{
    const std::string startUp =
        root + "ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp\\";
    const std::string sibling = root + "destX\\";  // shares the target folder's name as prefix
    const std::string unsignedProgram = ReadWhole(DataFile("auxprog-plain.exe"));
    ASSERT_FALSE(unsignedProgram.empty());
    struct Case {
        std::string folder;
        std::string name;
        std::string content;
        std::string reason;
        std::string target;  // as logged
    } cases[] = {
        {startUp, "evil.bat", kEvil, kOutside, startUp + "evil.bat"},
        {sibling, "evil.dll", kEvil, kOutside, sibling + "evil.dll"},
        {dest + "..\\outside\\", "evil.dll", kEvil, kOutside, dest + "..\\outside\\evil.dll"},
        {app + "\\", "tavro32.ini", "[Common]\nOnUpdateRun=evil.exe\n", kSettings,
         app + "\\tavro32.ini"},
        {settings.updateFolder, "TAVRO32.INI", "[Common]\nUpdateAllFiles=Yes\n", kSettings,
         settings.updateFolder + "TAVRO32.INI"},
        {settings.windowsFolder, "evil.txt", kEvil, kProgramOnly,
         settings.windowsFolder + "evil.txt"},
        {settings.systemFolder, "evil.dll", unsignedProgram, kProgramOnly,
         settings.systemFolder + "evil.dll"},
    };
    // The ini of this run lives in the update folder here; the one beside the updater is
    // kept as well.
    settings.settingsFile = settings.updateFolder + "tavro32.ini";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        list.Clear();
        installer.reset();
        reporter.log.clear();
        CreateDirectoryA((root + "ProgramData").c_str(), nullptr);
        ASSERT_TRUE(tvinstall::EnsureFolder(c.folder)) << c.folder;
        const std::string target = c.folder + c.name;
        ASSERT_TRUE(WriteWhole(target, kOld));
        Add('+', c.name, c.folder);
        Fetched(c.name, c.content);

        EXPECT_FALSE(Install());
        EXPECT_EQ(ReadWhole(target), kOld);
        EXPECT_TRUE(reporter.Logged(Refused(c.reason, '+', c.target))) << reporter.All();
        EXPECT_FALSE(reporter.LoggedPart("Placed - ")) << reporter.All();
        EXPECT_FALSE(Exists(settings.downloadFolder + c.name));  // never resumed from
        EXPECT_TRUE(Installer().Results().installedNames.empty());
    }
}

// A '-' mask acts only inside the product's folders and never on the settings file; each
// file it deletes is logged with its full path.
TEST_F(InstallTest, DeletionOutsideTheProductsFoldersOrOfTheSettingsFileIsRefused)
{
    ASSERT_TRUE(WriteWhole(settings.windowsFolder + "victim1.txt", kOld));
    ASSERT_TRUE(WriteWhole(app + "\\victim2.txt", kOld));
    ASSERT_TRUE(WriteWhole(app + "\\tavro32.ini", kOld));
    ASSERT_TRUE(WriteWhole(settings.updateFolder + "tavro32.ini", kOld));
    ASSERT_TRUE(WriteWhole(settings.updateFolder + "old.ini", kOld));
    Add('-', "victim*.txt", settings.windowsFolder);
    Add('-', "*.txt", app + "\\");
    Add('-', "*.ini", settings.updateFolder);
    settings.settingsFile = settings.updateFolder + "tavro32.ini";

    EXPECT_FALSE(Install());
    EXPECT_EQ(ReadWhole(settings.windowsFolder + "victim1.txt"), kOld);
    EXPECT_EQ(ReadWhole(app + "\\victim2.txt"), kOld);
    EXPECT_EQ(ReadWhole(settings.updateFolder + "tavro32.ini"), kOld);
    EXPECT_FALSE(Exists(settings.updateFolder + "old.ini"));
    EXPECT_TRUE(reporter.Logged(Refused(kOutside, '-', settings.windowsFolder + "victim*.txt")))
        << reporter.All();
    EXPECT_TRUE(reporter.Logged(Refused(kOutside, '-', app + "\\*.txt"))) << reporter.All();
    EXPECT_TRUE(reporter.Logged(Refused(kSettings, '-', settings.updateFolder + "tavro32.ini")))
        << reporter.All();
    EXPECT_TRUE(reporter.Logged("Deleted - " + settings.updateFolder + "old.ini"))
        << reporter.All();
}

TEST_F(InstallTest, EveryPlacedFileIsLoggedWithItsFullPath)
{
    const std::string folder = dest + "sub\\";
    Add('+', "a.vdb", folder);
    Fetched("a.vdb", kEvil);
    ASSERT_TRUE(Install()) << reporter.All();
    EXPECT_TRUE(reporter.Logged("Placed - " + folder + "a.vdb")) << reporter.All();
}

// With a signed area the final file must be the one the statement names: another content
// (of the same size or not) or a name it does not list is deleted, counts as a bad check
// sum, and leaves the installed file alone.
TEST_F(InstallTest, FinalFileThatDiffersFromTheStatementIsNotPlaced)
{
    const std::string signedBase = "the base the publisher signed!!";
    const std::string swapped = "a base the attacker swapped in!";
    ASSERT_EQ(signedBase.size(), swapped.size());
    struct Case {
        const char* name;
        std::string fetched;
        const char* detail;
    } cases[] = {
        {"daily.vdb", swapped, "daily.vdb: SHA-256 differs from the signed statement"},
        {"daily.vdb", swapped + "x", "daily.vdb: size differs from the signed statement"},
        {"unnamed.vdb", signedBase, "unnamed.vdb: not named in the signed statement"},
    };
    Signed("daily.vdb", signedBase);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.detail);
        list.Clear();
        installer.reset();
        reporter.log.clear();
        ASSERT_TRUE(WriteWhole(Target(c.name), kOld));
        Add('+', c.name);
        Fetched(c.name, c.fetched);

        EXPECT_FALSE(Install());
        EXPECT_EQ(ReadWhole(Target(c.name)), kOld);
        EXPECT_TRUE(reporter.Logged(c.detail)) << reporter.All();
        EXPECT_TRUE(reporter.Logged(std::string(c.name) + " - invalid check sum"))
            << reporter.All();
        EXPECT_FALSE(Exists(settings.downloadFolder + c.name));
    }
    // The signed content itself is placed.
    list.Clear();
    installer.reset();
    Add('+', "daily.vdb");
    Fetched("daily.vdb", signedBase);
    EXPECT_TRUE(Install()) << reporter.All();
    EXPECT_EQ(ReadWhole(Target("daily.vdb")), signedBase);
}

// An old program with a valid code signature, served under a name the statement does not
// list or in place of the program it lists, is neither placed nor run.
TEST_F(InstallTest, SignedProgramTheStatementDoesNotNameIsNotRun)
{
    const std::string program = ReadWhole(DataFile("auxprog-signed.exe"));
    const std::string newer = ReadWhole(DataFile("tvrreg-signed.exe"));
    ASSERT_FALSE(program.empty());
    ASSERT_FALSE(newer.empty());
    const std::string record = root + "ran.record";
    for (const char* listed : {"other.exe", "run.exe"}) {
        SCOPED_TRACE(listed);
        list.Clear();
        installer.reset();
        reporter.log.clear();
        statement.objects.clear();
        Signed(listed, newer);
        Add('!', "run.exe", {}, " record=" + record);
        Fetched("run.exe", program);

        EXPECT_FALSE(Install());
        EXPECT_FALSE(Exists(record));
        EXPECT_FALSE(Exists(Target("run.exe")));
        EXPECT_FALSE(reporter.LoggedPart("EXEC(")) << reporter.All();
        EXPECT_TRUE(reporter.Logged("run.exe - invalid check sum")) << reporter.All();
    }
    // Named with its own hash it runs.
    list.Clear();
    installer.reset();
    statement.objects.clear();
    Signed("run.exe", program);
    Add('!', "run.exe", {}, " record=" + record);
    Fetched("run.exe", program);
    EXPECT_TRUE(Install()) << reporter.All();
    EXPECT_TRUE(Exists(record));
}

// A '!' program starts by its full path as a program image, whatever its name says (the
// shell's file associations would hand a ".txt" file to the text editor on Windows).
TEST_F(InstallTest, BangProgramStartsByItsPathWhateverItsName)
{
    const std::string record = root + "txt.record";
    Add('!', "run.txt", {}, " record=" + record);
    Fetched("run.txt", ReadWhole(DataFile("auxprog-signed.exe")));
    EXPECT_TRUE(Install()) << reporter.All();
    EXPECT_TRUE(Exists(record)) << reporter.All();
    EXPECT_TRUE(
        reporter.Logged("EXEC(" + Target("run.txt") + " record=" + record + ") = 1 (rc = 0)"))
        << reporter.All();
}

// A signed program with bytes hidden inside its certificate table (where the image hash does
// not look) is neither placed nor run, in a signed area or not.
TEST_F(InstallTest, ProgramPaddedInsideItsCertificateTableIsNotRun)
{
    constexpr size_t kPadding = 4096;
    const std::string padded =
        tvtest::PadLastCertificateEntry(ReadWhole(DataFile("auxprog-signed.exe")), kPadding, 'P');
    ASSERT_FALSE(padded.empty());
    const std::string record = root + "padded.record";
    for (bool signedStatement : {false, true}) {
        SCOPED_TRACE(signedStatement);
        list.Clear();
        installer.reset();
        reporter.log.clear();
        statement.objects.clear();
        signedArea = false;
        if (signedStatement) Signed("run.exe", padded);
        Add('!', "run.exe", {}, " record=" + record);
        Fetched("run.exe", padded);

        EXPECT_FALSE(Install());
        EXPECT_FALSE(Exists(record));
        EXPECT_FALSE(Exists(Target("run.exe")));
        EXPECT_TRUE(reporter.Logged("run.exe - invalid signature")) << reporter.All();
    }
}

// The whole road of a hostile list: its lines read with the system's own environment (the
// variable pointed into the test's folder, so that nothing outside it is at stake), then
// installed. The StartUp script is refused by the reader, the deletion in the Windows folder
// and the settings file beside the updater by the installer; the base beside them is placed.
TEST_F(InstallTest, HostileListLinesChangeNothingOutsideTheProductsFolders)
{
    const std::string programData = root + "ProgramData";
    ASSERT_TRUE(SetEnvironmentVariableA("ALLUSERSPROFILE", programData.c_str()));
    const std::string startUp =
        programData + "\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp\\";
    ASSERT_TRUE(tvinstall::EnsureFolder(startUp));
    ASSERT_TRUE(WriteWhole(settings.windowsFolder + "victim1.txt", kOld));
    ASSERT_TRUE(WriteWhole(app + "\\tavro32.ini", kOld));
    const std::string startUpLine =
        "+%ALLUSERSPROFILE%\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp\\evil.bat";
    const std::string text = "[TavroUpdateList]\n" + startUpLine +
                             "\n-%WINDIR%\\victim*.txt\n+%TWUPDATER_APP_PATH%\\tavro32.ini\n"
                             "+daily.vdb\n[TavroUpdateListEnd]\n";
    Win32FolderOps folders;
    UpdateListReader reader(settings, reporter, folders);
    ASSERT_TRUE(reader.ReadText(text, list)) << reporter.All();
    Fetched("evil.bat", "start evil.exe");
    Fetched("tavro32.ini", "[Common]\nOnUpdateRun=evil.exe\n");
    Fetched("daily.vdb", kEvil);

    EXPECT_FALSE(Install());
    EXPECT_FALSE(Exists(startUp + "evil.bat"));
    EXPECT_EQ(ReadWhole(settings.windowsFolder + "victim1.txt"), kOld);
    EXPECT_EQ(ReadWhole(app + "\\tavro32.ini"), kOld);
    EXPECT_EQ(ReadWhole(Target("daily.vdb")), kEvil);
    EXPECT_TRUE(reporter.Logged(UpdateListReader::kRefusedEntry + startUpLine)) << reporter.All();
    EXPECT_TRUE(reporter.LoggedPart("Entry refused, " + kOutside + " - -")) << reporter.All();
    EXPECT_TRUE(reporter.Logged(Refused(kSettings, '+', app + "\\tavro32.ini"))) << reporter.All();
    EXPECT_TRUE(reporter.Logged("Placed - " + Target("daily.vdb"))) << reporter.All();
    SetEnvironmentVariableA("ALLUSERSPROFILE", nullptr);
}
