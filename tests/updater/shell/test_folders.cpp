// Folder rules: absolute paths, the engine and base folders, the update root, the help file.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Folders.h"

using namespace tvupd;

namespace {

struct AbsCase {
    const char* path;
    const char* expected;
};

TEST(MakeAbsolute, ResolvesAgainstTheUpdateRootOrFolder)
{
    // A single leading backslash joins the path to the update root, and a bare or relative name
    // joins it to the folder. Drive-letter paths, server paths and the empty string come back
    // unchanged.
    const AbsCase cases[] = {
        {"", ""},
        {"\\Sounds\\error.wav", "C:\\Sounds\\error.wav"},
        {"error.wav", "C:\\Tavro\\error.wav"},
        {"sub\\error.wav", "C:\\Tavro\\sub\\error.wav"},
        {"D:\\x.wav", "D:\\x.wav"},
        {"\\\\server\\share\\x.wav", "\\\\server\\share\\x.wav"},
    };
    for (const AbsCase& c : cases)
        EXPECT_EQ(MakeAbsolute(c.path, "C:\\", "C:\\Tavro\\"), c.expected) << c.path;
}

TEST(UpdateRootOf, DriveOrServerAndShare)
{
    // The root is the drive with its backslash, or \\server\share\. A server path without a share,
    // or one without a backslash after the share, gives an empty root.
    EXPECT_EQ(UpdateRootOf("C:\\Tavro\\"), "C:\\");
    EXPECT_EQ(UpdateRootOf("\\\\srv\\share\\Tavro\\"), "\\\\srv\\share\\");
    EXPECT_EQ(UpdateRootOf("\\\\srv\\share"), "");
    EXPECT_EQ(UpdateRootOf("\\\\srv"), "");
}

// Environment expansion and full paths as the system gives them, for the folder rules alone.
std::string ExpandVars(const std::string& s)
{
    std::string out = s;
    std::size_t at = out.find("%BASES%");
    // 7 is the length of "%BASES%". Only the first occurrence is replaced.
    if (at != std::string::npos) out.replace(at, 7, "D:\\Bases");
    return out;
}
std::string Full(const std::string& s)
{
    // A second character of ":" marks a path as already full. Anything else is placed under
    // C:\Work\.
    if (s.size() > 1 && s[1] == ':') return s;
    return "C:\\Work\\" + s;
}

struct ResolveCase {
    const char* engine;
    const char* base;
    const char* engineFolder;
    const char* baseFolder;
};

TEST(ResolveEngineAndBaseFolders, FolderRules)
{
    // A bare file name gives an empty folder. A path gives its folder with a trailing backslash,
    // whether or not it ends in a name. A wildcard in the folder part of the base path leaves the
    // base folder empty. Relative folders are made full, and %BASES% is expanded first.
    const ResolveCase cases[] = {
        {"tavro32.dll", "*.vdb", "", ""},
        {"TAVRO32.DLL", "*.VDB", "", ""},
        {"E:\\Engine\\tavro32.dll", "%BASES%\\*.vdb", "E:\\Engine\\", "D:\\Bases\\"},
        {"E:\\Engine\\", "D:\\Bases\\daily?.vdb", "E:\\Engine\\", "D:\\Bases\\"},
        {"E:\\Engine", "D:\\Bases", "E:\\Engine\\", "D:\\Bases\\"},
        {"eng\\tavro32.dll", "D:\\B*\\x.vdb", "C:\\Work\\eng\\", ""},
        {"", "daily*.vdb", "", ""},
        {"", "bases\\*.vdb", "", "C:\\Work\\bases\\"},
    };
    for (const ResolveCase& c : cases) {
        EngineAndBaseFolders r =
            ResolveEngineAndBaseFolders(c.engine, {c.base}, false, ExpandVars, Full);
        EXPECT_EQ(r.engineFolder, c.engineFolder) << c.engine;
        EXPECT_EQ(r.baseFolder, c.baseFolder) << c.base;
    }
}

TEST(ResolveEngineAndBaseFolders, UpdateAllLeavesBothEmpty)
{
    // When the update-all flag is true, both folders stay empty even for full paths.
    EngineAndBaseFolders r = ResolveEngineAndBaseFolders("E:\\Engine\\tavro32.dll",
                                                         {"D:\\B\\*.vdb"}, true, ExpandVars, Full);
    EXPECT_EQ(r.engineFolder, "");
    EXPECT_EQ(r.baseFolder, "");
}

TEST(ChooseHelpFile, FallsBackToTheLanguageHelpThenEnglish)
{
    std::set<std::string> present;
    auto exists = [&](const std::string& p) { return present.count(p) > 0; };
    // The search order is the given name first, then the language's .chm (which sets html), then
    // the English .hlp. The language is taken from the text before the dash. A name with no dash
    // gives an empty path even while the English help file exists.
    EXPECT_EQ(ChooseHelpFile("C:\\T\\", "de-update.hlp", exists).path, "");
    present = {"C:\\T\\en-tavro.hlp"};
    HelpFileChoice c = ChooseHelpFile("C:\\T\\", "de-update.hlp", exists);
    EXPECT_EQ(c.path, "C:\\T\\en-tavro.hlp");
    EXPECT_FALSE(c.html);
    present.insert("C:\\T\\de-tavro.chm");
    c = ChooseHelpFile("C:\\T\\", "de-update.hlp", exists);
    EXPECT_EQ(c.path, "C:\\T\\de-tavro.chm");
    EXPECT_TRUE(c.html);
    present.insert("C:\\T\\de-update.hlp");
    EXPECT_EQ(ChooseHelpFile("C:\\T\\", "de-update.hlp", exists).path, "C:\\T\\de-update.hlp");
    EXPECT_EQ(ChooseHelpFile("C:\\T\\", "nodash.hlp", exists).path, "");
}

}  // namespace
