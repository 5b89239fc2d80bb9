// The target rules as a table: normalisation, containment with prefix tricks, and the
// verdict per folder kind and use.
#include <gtest/gtest.h>

#include "TargetRules.h"

using tvtargets::JudgeTarget;
using tvtargets::NormalisedPath;
using tvtargets::TargetUse;
using tvtargets::TargetVerdict;

namespace {

// Three folder kinds for the verdict table: own folders where updates may go, system folders, and
// settings files. The last system folder has no trailing backslash, so the table also covers a
// folder written without one.
tvtargets::ProductFolders Folders()
{
    tvtargets::ProductFolders f;
    f.own = {"C:\\Prog\\Tavro\\", "D:\\Bases\\", "C:\\ProgramData\\Velmora\\tws\\"};
    f.system = {"C:\\Windows\\system32\\", "C:\\Windows\\", "C:\\Prog\\Updater"};
    f.settingsFiles = {"C:\\Prog\\Updater\\tavro32.ini", "D:\\Conf\\run.ini"};
    return f;
}

}  // namespace

TEST(TargetRules, NormalisedPathTable)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"C:\\a\\b.txt", "C:\\a\\b.txt"},
        {"C:/a//b\\\\c.txt", "C:\\a\\b\\c.txt"},
        {"C:\\a\\.\\b\\..\\c.txt", "C:\\a\\c.txt"},
        {"C:\\..\\..\\x.txt", "C:\\x.txt"},
        {"C:\\a\\b. . \\c.txt.", "C:\\a\\b\\c.txt"},
        {"C:\\a\\...\\c.txt", "C:\\c.txt"},
        {"C:\\", "C:\\"},
        {"\\\\srv\\share\\a\\..\\b", "\\\\srv\\share\\b"},
        {"a\\b.txt", ""},
        {"\\a\\b.txt", ""},
        {"C:a.txt", ""},
        {"C:\\a\\b.txt:stream", ""},
        {"\\\\?\\C:\\a.txt", ""},
        {"\\\\.\\PhysicalDrive0", ""},
        {"C:\\a\x01\\b", ""},
        {"", ""},
    };
    // Each input must come back in canonical form or as an empty string. Separators fold to one
    // backslash, . and .. are resolved, and steps above the root stay at the root. Trailing dots
    // and spaces are cut from each component, and a component of three dots acts as a step up, so
    // C:\a\...\c.txt ends at C:\c.txt. Relative, drive-relative, stream, device-prefixed,
    // control-character and empty inputs all give an empty string; streaming c.in names the
    // failing row.
    for (const Case& c : cases) EXPECT_EQ(NormalisedPath(c.in), c.out) << c.in;
}

// IsBelow compares case-insensitively and only at component boundaries. TavroX is not below Tavro,
// the folder is not below itself, and a path that still holds .. or is relative is never below.
TEST(TargetRules, ContainmentIsByWholeComponents)
{
    EXPECT_TRUE(tvtargets::IsBelow("C:\\Prog\\Tavro\\a.vdb", "C:\\Prog\\Tavro\\"));
    EXPECT_TRUE(tvtargets::IsBelow("c:\\prog\\TAVRO\\sub\\a.vdb", "C:\\Prog\\Tavro"));
    EXPECT_FALSE(tvtargets::IsBelow("C:\\Prog\\TavroX\\a.vdb", "C:\\Prog\\Tavro"));
    EXPECT_FALSE(tvtargets::IsBelow("C:\\Prog\\Tavro", "C:\\Prog\\Tavro\\"));
    EXPECT_FALSE(tvtargets::IsBelow("C:\\Prog\\Tavro\\..\\a.vdb", "C:\\Prog\\Tavro\\"));
    EXPECT_FALSE(tvtargets::IsBelow("a.vdb", "C:\\Prog\\Tavro\\"));
}

// Own folders admit both placing and deleting. A system folder admits placing only as program
// modules, and a deletion there gives kOutside.
TEST(TargetRules, VerdictTable)
{
    const tvtargets::ProductFolders folders = Folders();
    struct Case {
        const char* path;
        TargetUse use;
        TargetVerdict verdict;
    } cases[] = {
        {"C:\\Prog\\Tavro\\daily.vdb", TargetUse::kPlace, TargetVerdict::kAllowed},
        {"C:\\Prog\\Tavro\\sub\\x.dll", TargetUse::kDelete, TargetVerdict::kAllowed},
        {"D:\\Bases\\main.vdb", TargetUse::kPlace, TargetVerdict::kAllowed},
        {"C:\\ProgramData\\Velmora\\tws\\f.tws", TargetUse::kPlace, TargetVerdict::kAllowed},
        // Prefix tricks and steps out of an own folder.
        {"C:\\Prog\\TavroX\\evil.bat", TargetUse::kPlace, TargetVerdict::kOutside},
        {"C:\\Prog\\Tavro\\..\\evil.bat", TargetUse::kPlace, TargetVerdict::kOutside},
        {"C:\\Prog\\Tavro\\..\\..\\Windows\\victim.txt", TargetUse::kDelete,
         TargetVerdict::kOutside},
        {"C:\\Prog\\Tavro. \\..\\Tavro2\\x.vdb", TargetUse::kPlace, TargetVerdict::kOutside},
        // System folders: program modules only, never a deletion.
        {"C:\\Windows\\system32\\drv.dll", TargetUse::kPlace, TargetVerdict::kProgramOnly},
        {"C:\\Windows\\victim.txt", TargetUse::kDelete, TargetVerdict::kOutside},
        {"C:\\Prog\\Updater\\tavroupw.exe", TargetUse::kPlace, TargetVerdict::kProgramOnly},
        // Anywhere else.
        {"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp\\evil.bat",
         TargetUse::kPlace, TargetVerdict::kOutside},
        {"E:\\x.txt", TargetUse::kPlace, TargetVerdict::kOutside},
        // The settings file, under any spelling.
        {"C:\\Prog\\Updater\\tavro32.ini", TargetUse::kPlace, TargetVerdict::kSettingsFile},
        {"c:/prog//updater\\TAVRO32.INI. ", TargetUse::kDelete, TargetVerdict::kSettingsFile},
        {"C:\\Prog\\Updater\\x\\..\\tavro32.ini", TargetUse::kPlace, TargetVerdict::kSettingsFile},
        {"D:\\Conf\\run.ini", TargetUse::kPlace, TargetVerdict::kSettingsFile},
        // Not a plain path.
        {"C:\\Prog\\Tavro\\a.vdb:evil", TargetUse::kPlace, TargetVerdict::kMalformed},
        {"\\\\?\\C:\\Prog\\Tavro\\a.vdb", TargetUse::kPlace, TargetVerdict::kMalformed},
        {"Tavro\\a.vdb", TargetUse::kPlace, TargetVerdict::kMalformed},
    };
    // Worked row: C:\Prog\Tavro. \..\Tavro2\x.vdb normalises to C:\Prog\Tavro2\x.vdb, since
    // 'Tavro. ' trims to Tavro and .. then leaves it, so the verdict is kOutside.
    // C:\Prog\Updater\tavro32.ini lies in a system folder yet comes back as kSettingsFile, so the
    // settings check outranks the folder kinds under either use.
    for (const Case& c : cases) EXPECT_EQ(JudgeTarget(folders, c.path, c.use), c.verdict) << c.path;
}

// When the updater's folder is also the update folder, the settings file still wins.
TEST(TargetRules, SettingsFileInsideAnOwnFolderIsStillRefused)
{
    // A settings file inside an own folder still gets kSettingsFile, while tavro33.ini beside it
    // is allowed, so the settings match is by the whole normalised name.
    tvtargets::ProductFolders folders;
    folders.own = {"C:\\Prog\\Tavro\\"};
    folders.settingsFiles = {"C:\\Prog\\Tavro\\tavro32.ini"};
    EXPECT_EQ(JudgeTarget(folders, "C:\\Prog\\Tavro\\tavro32.ini", TargetUse::kPlace),
              TargetVerdict::kSettingsFile);
    EXPECT_EQ(JudgeTarget(folders, "C:\\Prog\\Tavro\\tavro33.ini", TargetUse::kPlace),
              TargetVerdict::kAllowed);
}
