// System-facing parts under Wine: folder creation, the administrator check, the OS line, the
// last-error text, kept file attributes, the log folder and OEM conversion of log lines.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <string>

#include "Folders.h"
#include "IniSettings.h"
#include "LastError.h"
#include "OsDescription.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "UniqueHandle.h"
#include "UpdateLog.h"

using namespace tvupd;
using tvtest::ReadFile;

namespace {

// INVALID_FILE_ATTRIBUTES has every bit set, including the directory bit. So the check for it must
// come first, or a missing path would pass as a folder.
bool IsFolder(const std::string& path)
{
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Every missing level is created, including one with a space in its name. An existing folder
// without a trailing backslash also succeeds. A bare drive and a path running through an ordinary
// file both fail.
TEST(CreateFolderPath, CreatesEveryMissingLevel)
{
    tvtest::TempFolder temp("tvupd");
    std::string root = temp.Dir() + "tvupd_cfp\\";
    std::string deep = root + "a\\b c\\d\\";
    ASSERT_TRUE(CreateFolderPath(deep));
    EXPECT_TRUE(IsFolder(deep));
    EXPECT_TRUE(CreateFolderPath(root + "a\\b c\\d"));  // existing, no trailing backslash
    EXPECT_FALSE(CreateFolderPath("C:"));
    // The temporary stream writes and closes the file by the end of this statement.
    std::ofstream(root + "file.txt") << "x";
    EXPECT_FALSE(CreateFolderPath(root + "file.txt\\sub\\"));
}

// Holds only where the test's token contains the Administrators group, as Wine's default token
// does.
TEST(IsUserAdmin, WineTokenHoldsTheAdministratorsGroup)
{
    EXPECT_TRUE(IsUserAdmin());
}

// Returns false when the elevation query itself fails.
bool IsElevated(HANDLE token)
{
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    return ::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
           elevation.TokenIsElevated != 0;
}

// An administrator's two tokens under UAC: the elevated one passes, the ordinary one (the
// group kept for denial only, writes redirected) does not.
TEST(IsUserAdmin, OnlyTheElevatedOfAnAdministratorsTwoTokensPasses)
{
    tavro::UniqueHandle own;
    ASSERT_TRUE(
        ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, own.put()));
    TOKEN_LINKED_TOKEN linked{};
    DWORD size = 0;
    ASSERT_TRUE(::GetTokenInformation(own.get(), TokenLinkedToken, &linked, sizeof linked, &size))
        << "error " << ::GetLastError();
    // The linked token is a new handle, so UniqueHandle takes ownership and closes it.
    tavro::UniqueHandle other(linked.LinkedToken);
    // A precondition: exactly one of the two tokens must be elevated for the comparison below to
    // mean anything.
    ASSERT_NE(IsElevated(own.get()), IsElevated(other.get())) << "one of the two is elevated";
    for (HANDLE token : {own.get(), other.get()})
        EXPECT_EQ(IsAdministratorToken(token), IsElevated(token))
            << (IsElevated(token) ? "elevated" : "limited");
}

// The running system must yield a "Windows " line with a build number. "x64/WOW" is expected
// because this 32-bit test runs on a 64-bit system. A second call must return the same text.
TEST(DescribeOperatingSystem, DescribesTheRunningSystem)
{
    std::string text = DescribeOperatingSystem();
    EXPECT_EQ(text.rfind("Windows ", 0), 0u) << text;
    EXPECT_NE(text.find(" (Build "), std::string::npos) << text;
    EXPECT_NE(text.find("x64/WOW"), std::string::npos) << text;
    EXPECT_EQ(DescribeOperatingSystem(), text);  // computed once
}

// LastErrorText must leave the last-error value as it found it. The text starts with the code in
// parentheses, then the system's message with its line break removed.
TEST(LastErrorText, UsesTheSystemMessageTable)
{
    SetLastError(ERROR_FILE_NOT_FOUND);
    std::string text = LastErrorText();
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(text.rfind("Last error: (2) ", 0), 0u);
    EXPECT_GT(text.size(), 16u) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos);
}

// Saving rewrites a read-only, hidden file. It must leave both attributes set afterwards and still
// store the new value.
TEST(SaveIniSettings, KeepsReadOnlyAndHiddenAttributes)
{
    tvtest::TempFolder temp("tvupd");
    std::string path = temp.File("tvupd_attr.ini");
    // Clears attributes left by an earlier run, so the stream below can write the file.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    std::ofstream(path, std::ios::binary) << "[Windows]\r\nMaxLogSize = 9\r\n";
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    UpdateOptions o;
    IniSettings s;
    ReadIniSettings(path, o, s);
    o.maxLogSizeKb = 10;
    ASSERT_TRUE(SaveIniSettings(o, s));
    EXPECT_EQ(GetFileAttributesA(path.c_str()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
              static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_NE(ReadFile(path).find("MaxLogSize = 10"), std::string::npos);
    // The read-only flag must be cleared before DeleteFileA can remove the file.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path.c_str());

    // A file that did not exist before is created without the read-only attribute.
    IniSettings fresh;
    fresh.path = temp.File("tvupd_attr_new.ini");
    ASSERT_TRUE(SaveIniSettings(o, fresh));
    EXPECT_EQ(GetFileAttributesA(fresh.path.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
}

TEST(UpdateLog, OpenCreatesTheFolderOfADrivePathEvenWithLoggingOff)
{
    tvtest::TempFolder temp("tvupd");
    std::string folder = temp.Dir() + "tvupd_logdir\\x\\";
    // A precondition: the temporary folder is a drive path such as "C:\\...".
    ASSERT_EQ(folder[1], ':');
    UpdateLog off;
    off.SetEnabled(false);
    // Even with logging off, Open creates the log's folder, but no log file is written.
    off.Open(folder + "up.log", false, "", "", 0, "");
    EXPECT_TRUE(IsFolder(folder));
    EXPECT_EQ(GetFileAttributesA((folder + "up.log").c_str()), INVALID_FILE_ATTRIBUTES);
    UpdateLog on;
    on.Open(folder + "up.log", false, "", "", 0, "");
    on.Line("written");
    EXPECT_NE(ReadFile(folder + "up.log").find("written"), std::string::npos);
}

// Lines are written converted to the OEM code page only when conversion is on. If both code pages
// map this text the same way, the test cannot tell them apart and skips.
TEST(UpdateLog, OemConversionUnlessAnsi)
{
    const std::string ansi = "caf\xE9";  // e acute in the ANSI code page
    std::string oem = ansi;
    CharToOemBuffA(&oem[0], &oem[0], static_cast<DWORD>(oem.size()));
    if (oem == ansi) GTEST_SKIP() << "ANSI and OEM code pages agree on this system";
    tvtest::TempFolder temp("tvupd");
    std::string path = temp.File("tvupd_oem.log");
    for (bool convert : {false, true}) {
        DeleteFileA(path.c_str());
        UpdateLog log;
        log.SetOemConversion(convert);
        log.Open(path, true, "", "", 0, "");
        log.Line(ansi);
        std::string text = ReadFile(path);
        // With conversion on, the file must contain the OEM bytes; with it off, the unchanged ANSI
        // bytes.
        EXPECT_NE(text.find(convert ? oem : ansi), std::string::npos) << convert;
    }
}

// Environment variables are expanded in both paths. Each result is the full folder of its path,
// ending in a backslash: the engine's from the DLL path and the bases' from the file mask.
TEST(ResolveEngineAndBaseFolders, ExpandsEnvironmentAndMakesFullPaths)
{
    char windir[MAX_PATH];
    GetEnvironmentVariableA("SystemRoot", windir, sizeof windir);
    EngineAndBaseFolders r = ResolveEngineAndBaseFolders("%SystemRoot%\\Tavro\\tavro32.dll",
                                                         {"%SystemRoot%\\Bases\\*.vdb"}, false);
    EXPECT_EQ(r.engineFolder, std::string(windir) + "\\Tavro\\");
    EXPECT_EQ(r.baseFolder, std::string(windir) + "\\Bases\\");
}

}  // namespace
