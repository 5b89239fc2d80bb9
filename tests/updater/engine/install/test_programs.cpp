// Programs started by the installation, as real processes: '!' programs with their arguments
// and exit codes, the cap on a program's run, and the registration tool with the volatile
// key of installed names.
#include <windows.h>

#include <regex>

#include "CaseCompare.h"
#include "InstallFixture.h"
#include "ProgramRunner.h"

using namespace insttest;

namespace {

std::string Field(const std::string& record, const std::string& name)
{
    size_t at = record.find(name + "=");
    if (at == std::string::npos) return "<none>";
    at += name.size() + 1;
    return record.substr(at, record.find('\n', at) - at);
}

}  // namespace

// Exit code 0 is success, 1 success with a restart request, anything else an error. The
// program runs in the update folder with the record's arguments.
TEST_F(InstallTest, BangProgramRunsWithItsArgumentsAndItsExitCodeCounts)
{
    const std::string program = ReadWhole(DataFile("auxprog-signed.exe"));
    ASSERT_FALSE(program.empty());
    struct Case {
        int exitCode;
        bool ok;
        bool restart;
        const char* status;
    } cases[] = {
        {0, true, false, "run.exe - executed (0)"},
        {1, true, true, "run.exe - executed (restart requested) (1)"},
        {3, false, false, "run.exe - execution error (3)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exitCode);
        list.Clear();
        installer.reset();
        reporter.log.clear();
        reporter.errorSounds = 0;
        const std::string record = root + "run.record";
        DeleteFileA(record.c_str());
        const std::string arguments = " record=" + record + " exit=" + std::to_string(c.exitCode);
        Add('!', "run.exe", {}, arguments);
        Fetched("run.exe", program);

        EXPECT_EQ(Install(), c.ok) << reporter.All();
        EXPECT_EQ(Installer().Results().restartNeeded, c.restart);
        EXPECT_TRUE(reporter.Logged("EXEC(" + Target("run.exe") + arguments +
                                    ") = 1 (rc = " + std::to_string(c.exitCode) + ")"))
            << reporter.All();
        EXPECT_TRUE(reporter.Logged(c.status)) << reporter.All();
        EXPECT_EQ(reporter.errorSounds, c.ok ? 0 : 1);
        const std::string ran = ReadWhole(record);
        EXPECT_EQ(Field(ran, "args"), arguments.substr(1));
        std::string cwd = settings.updateFolder;
        cwd.pop_back();
        EXPECT_TRUE(tavro::EqualsNoCase(Field(ran, "cwd"), cwd)) << ran;
        // Placed by copy; the fetched copy is removed only after a run without errors.
        EXPECT_TRUE(ReadWhole(Target("run.exe")) == program);
        EXPECT_EQ(Exists(settings.downloadFolder + "run.exe"), !c.ok);
    }
}

TEST_F(InstallTest, AllFilesModePlacesBangProgramsWithoutRunningThem)
{
    settings.updateAll = true;
    const std::string record = root + "never.record";
    Add('!', "run.exe", {}, " record=" + record);
    Fetched("run.exe", ReadWhole(DataFile("auxprog-signed.exe")));
    EXPECT_TRUE(Install()) << reporter.All();
    EXPECT_TRUE(Exists(Target("run.exe")));
    EXPECT_FALSE(Exists(settings.downloadFolder + "run.exe"));  // moved like any file
    EXPECT_FALSE(Exists(record));
    EXPECT_FALSE(reporter.LoggedPart("EXEC("));
}

TEST_F(InstallTest, ProgramRunningPastTheCapIsEndedWithTheNoExitCode)
{
    const std::string record = root + "slow.record";
    tvinstall::ProgramRun run =
        tvinstall::RunProgram(DataFile("auxprog-plain.exe"), "record=" + record + " sleep=600000",
                              SW_HIDE, true, settings.updateFolder, 300);
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, tvinstall::kNoExitCode);
    EXPECT_TRUE(run.status.ok());
}

TEST_F(InstallTest, ProgramThatDoesNotExistIsNotStartedAndSaysWhy)
{
    const std::string missing = root + "missing.exe";
    tvinstall::ProgramRun run = tvinstall::RunProgram(missing, "", SW_HIDE, true, root);
    EXPECT_FALSE(run.started);
    EXPECT_EQ(run.exitCode, tvinstall::kNoExitCode);
    ASSERT_FALSE(run.status.ok());
    EXPECT_EQ(run.status.failure().subject, missing);
    EXPECT_NE(run.status.failure().error, 0u);
}

// The registration tool finds the installed names, in order, in a volatile key named on its
// command line, with the reboot mode.
class RegistrationToolTest : public InstallTest {
protected:
    void TearDown() override
    {
        if (installer && !installer->RegistrationKey().empty())
            RegDeleteKeyA(HKEY_CLASSES_ROOT, ("CLSID\\" + installer->RegistrationKey()).c_str());
        SetEnvironmentVariableA("TVRREG_EXIT", nullptr);
        InstallTest::TearDown();
    }
    void InstallTwoFiles(const char* tool)
    {
        ASSERT_TRUE(CopyFileA(DataFile(tool).c_str(), (app + "\\tvrreg.exe").c_str(), FALSE));
        Add('+', "first.vdb");
        Add('+', "second.dll");
        Fetched("first.vdb", "1");
        Fetched("second.dll", "2");
    }
    std::string Record() { return ReadWhole(app + "\\tvrreg.record"); }
};

TEST_F(RegistrationToolTest, ToolGetsTheKeyOfInstalledNamesAndTheRebootMode)
{
    options.rebootMode = 2;
    InstallTwoFiles("tvrreg-signed.exe");
    ASSERT_TRUE(Install()) << reporter.All();
    const std::string key = Installer().RegistrationKey();
    EXPECT_TRUE(std::regex_match(key, std::regex("[0-9A-F]+-[0-9A-F]+-[0-9A-F]+-[0-9A-F]+")))
        << key;
    const std::string record = Record();
    EXPECT_EQ(Field(record, "key"), key);
    EXPECT_EQ(Field(record, "urm"), "2");
    EXPECT_EQ(Field(record, "volatile"), "1");
    EXPECT_EQ(Field(record, "0"), "first.vdb");
    EXPECT_EQ(Field(record, "1"), "second.dll");
    EXPECT_EQ(Field(record, "2"), "<none>");
    EXPECT_TRUE(reporter.Logged("EXEC(\"" + app + "\\tvrreg.exe\" -update:" + key +
                                " -urm:2) = 1 (rc = 0)"))
        << reporter.All();
}

TEST_F(RegistrationToolTest, ToolExitCodeOneIsLoggedAsARestartRequest)
{
    SetEnvironmentVariableA("TVRREG_EXIT", "1");
    InstallTwoFiles("tvrreg-signed.exe");
    ASSERT_TRUE(Install()) << reporter.All();
    EXPECT_TRUE(reporter.Logged("executed (restart requested)")) << reporter.All();
}

TEST_F(RegistrationToolTest, UnsignedToolIsNotStarted)
{
    InstallTwoFiles("tvrreg-plain.exe");
    ASSERT_TRUE(Install()) << reporter.All();
    EXPECT_TRUE(reporter.Logged(app + "\\tvrreg.exe - execution error (invalid signature)"))
        << reporter.All();
    EXPECT_FALSE(Exists(app + "\\tvrreg.record"));
}

TEST_F(RegistrationToolTest, LanguagesOnlyAndAllFilesRunsLeaveTheToolAlone)
{
    for (int mode = 0; mode < 2; ++mode) {
        SCOPED_TRACE(mode);
        list.Clear();
        installer.reset();
        settings.languagesOnly = mode == 0;
        settings.updateAll = mode == 1;
        InstallTwoFiles("tvrreg-signed.exe");
        ASSERT_TRUE(Install()) << reporter.All();
        EXPECT_FALSE(Exists(app + "\\tvrreg.record"));
        EXPECT_TRUE(Installer().RegistrationKey().empty());
    }
}
