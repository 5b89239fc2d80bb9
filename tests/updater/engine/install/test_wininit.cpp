// The "WinInit.ini" writer of the 9x road: the line format with short paths, insertion after
// "[Rename]", the section appended when missing, the rebuild near the size limit from this
// run's lines alone, and the failures that leave a replacement unscheduled.
#include <windows.h>

#include "InstallFixture.h"
#include "WinInitRenames.h"

using namespace insttest;

namespace {

std::string Short(const std::string& path)
{
    char buf[MAX_PATH] = {};
    DWORD n = GetShortPathNameA(path.c_str(), buf, MAX_PATH);
    return n ? std::string(buf, n) : "<no short path of " + path + ">";
}

}  // namespace

class WinInitTest : public InstallTest {
protected:
    void SetUp() override
    {
        InstallTest::SetUp();
        ini = settings.windowsFolder + "WinInit.ini";
        existing = root + "replacement with a long name.new";
        target = root + "target with a long name.dll";
        ASSERT_TRUE(WriteWhole(existing, "new"));
        ASSERT_TRUE(WriteWhole(target, "old"));
    }
    std::string Line() { return Short(target) + "=" + Short(existing) + "\r\n"; }
    std::string ini, existing, target;
};

TEST_F(WinInitTest, LineGoesRightAfterTheRenameSectionOrIntoANewSection)
{
    struct Case {
        const char* before;
        const char* afterPrefix;  // the file is afterPrefix + line + afterSuffix
        const char* afterSuffix;
    } cases[] = {
        {nullptr, "[Rename]\r\n", ""},
        {"", "[Rename]\r\n", ""},
        {"[Other]\r\na=b\r\n[Rename]\r\nold=line\r\n", "[Other]\r\na=b\r\n[Rename]\r\n",
         "old=line\r\n"},
        {"[Rename]\r\nold=line\r\n[Later]\r\n", "[Rename]\r\n", "old=line\r\n[Later]\r\n"},
        {"[Other]\r\na=b\r\n", "[Other]\r\na=b\r\n[Rename]\r\n", ""},
        {"[Other]\r\na=b", "[Other]\r\na=b\r\n[Rename]\r\n", ""},
        {"[Rename]", "[Rename]\r\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before ? c.before : "(no file)");
        DeleteFileA(ini.c_str());
        if (c.before) {
            ASSERT_TRUE(WriteWhole(ini, c.before));
        }
        tvinstall::WinInitRenames renames(settings.windowsFolder);
        ASSERT_TRUE(renames.Schedule(existing, target).ok());
        EXPECT_EQ(ReadWhole(ini), c.afterPrefix + Line() + c.afterSuffix);
        EXPECT_EQ(renames.Pending(), std::vector<std::string>{Line()});
    }
}

TEST_F(WinInitTest, DeletionIsWrittenAsNul)
{
    tvinstall::WinInitRenames renames(settings.windowsFolder);
    ASSERT_TRUE(renames.Schedule(existing, "").ok());
    EXPECT_EQ(ReadWhole(ini), "[Rename]\r\nNUL=" + Short(existing) + "\r\n");
}

TEST_F(WinInitTest, MissingDestinationIsCreatedEmptyForItsShortPath)
{
    const std::string fresh = root + "a destination not yet there.dll";
    tvinstall::WinInitRenames renames(settings.windowsFolder);
    ASSERT_TRUE(renames.Schedule(existing, fresh).ok());
    EXPECT_TRUE(Exists(fresh));
    EXPECT_EQ(ReadWhole(fresh), "");
    EXPECT_EQ(ReadWhole(ini), "[Rename]\r\n" + Short(fresh) + "=" + Short(existing) + "\r\n");
}

// A file that would reach the limit is rebuilt from the lines of this run alone.
TEST_F(WinInitTest, FileNearTheLimitIsRebuiltFromThisRunsLines)
{
    tvinstall::WinInitRenames renames(settings.windowsFolder);
    const std::string other = root + "second replacement.new";
    ASSERT_TRUE(WriteWhole(other, "x"));
    ASSERT_TRUE(renames.Schedule(existing, target).ok());
    ASSERT_TRUE(renames.Schedule(other, "").ok());
    const std::string first = Line();
    const std::string second = "NUL=" + Short(other) + "\r\n";
    EXPECT_EQ(ReadWhole(ini), "[Rename]\r\n" + second + first);

    // Earlier runs' lines fill the file so that the next line and a section header would
    // just reach the limit.
    const std::string third = root + "third.new";
    ASSERT_TRUE(WriteWhole(third, "y"));
    const std::string thirdLine = "NUL=" + Short(third) + "\r\n";
    const size_t fill = tvinstall::WinInitRenames::kSizeLimit - thirdLine.size() - 10;
    const std::string earlier = "C:\\OLDRUN~1\\FILE.DLL=C:\\OLDRUN~1\\FILE.NEW\r\n";
    std::string full = ReadWhole(ini);
    while (full.size() + earlier.size() <= fill) full += earlier;
    full += std::string(fill - full.size(), ';');
    ASSERT_TRUE(WriteWhole(ini, full));

    ASSERT_TRUE(renames.Schedule(third, "").ok());
    EXPECT_EQ(ReadWhole(ini), "[Rename]\r\n" + thirdLine + first + second);

    // Below the limit nothing is rebuilt: the same run's next line is inserted.
    full = ReadWhole(ini);
    ASSERT_TRUE(renames.Schedule(existing, "").ok());
    EXPECT_EQ(ReadWhole(ini).size(), full.size() + ("NUL=" + Short(existing) + "\r\n").size());
    renames.ClearPending();
    EXPECT_TRUE(renames.Pending().empty());
}

TEST_F(WinInitTest, FileAtTheLimitAfterTheLineIsRebuiltAndOneByteLessIsNot)
{
    const std::string line = Line();
    const std::string header = "[Rename]\r\n";
    for (size_t reach : {size_t(0), size_t(1)}) {
        SCOPED_TRACE(reach);
        // size + line + header == limit - 1 + reach
        const size_t size =
            tvinstall::WinInitRenames::kSizeLimit - 1 + reach - line.size() - header.size();
        std::string content = "[Other]\r\n";
        content += std::string(size - content.size() - 2, 'x') + "\r\n";
        ASSERT_TRUE(WriteWhole(ini, content));
        tvinstall::WinInitRenames renames(settings.windowsFolder);
        ASSERT_TRUE(renames.Schedule(existing, target).ok());
        if (reach)
            EXPECT_EQ(ReadWhole(ini), header + line);
        else
            EXPECT_EQ(ReadWhole(ini), content + header + line);
    }
}

TEST_F(WinInitTest, MissingFileOrWindowsFolderLeavesTheReplacementUnscheduled)
{
    tvinstall::WinInitRenames renames(settings.windowsFolder);
    tavro::WinStatus gone = renames.Schedule(root + "no such file.new", target);
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.failure().subject, root + "no such file.new");

    tvinstall::WinInitRenames nowhere(root + "no windows folder\\");
    tavro::WinStatus unopened = nowhere.Schedule(existing, target);
    ASSERT_FALSE(unopened.ok());
    EXPECT_EQ(unopened.failure().operation, "CreateFileA");
    EXPECT_TRUE(nowhere.Pending().empty());

    // Through the installer: false (a restart is still asked for) and the cause logged.
    settings.platform9x = true;
    settings.windowsFolder = root + "no windows folder\\";
    EXPECT_FALSE(Installer().ReplaceOrDeleteLater(existing, target));
    EXPECT_TRUE(reporter.LoggedPart("CreateFileA(" + root + "no windows folder\\WinInit.ini)"))
        << reporter.All();
}
