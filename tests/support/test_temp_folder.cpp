// The temporary folder: fresh, unique per instance and per process, joins names, and goes
// with everything in it, read-only files and nested folders included.
#include "TempFolder.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using tvtest::TempFolder;

namespace {

TEST(TempFolder, IsMadeEmptyAndUniquePerInstanceWithTheProcessIdInItsName)
{
    // Two folders with the same prefix made in the same process must still get different paths.
    TempFolder a("tvsupport"), b("tvsupport");
    ASSERT_TRUE(fs::is_directory(a.Path()));
    ASSERT_TRUE(fs::is_directory(b.Path()));
    EXPECT_NE(a.Path(), b.Path());
    EXPECT_TRUE(fs::is_empty(a.Path()));
    const std::string name = a.Path().filename().string();
    // rfind at position 0 is a prefix test: the name must begin with tvsupport-, the process id
    // and a dash.
    EXPECT_EQ(name.rfind("tvsupport-" + std::to_string(tvtest::ProcessId()) + "-", 0), 0u) << name;
    // Compared as paths: the temporary folder may be given with or without its last separator.
    EXPECT_EQ(a.Path().parent_path(), (fs::temp_directory_path() / "").parent_path());
}

// Fills a folder with nested folders, binary data and a read-only file, then expects all of it
// gone once the TempFolder leaves its scope.
TEST(TempFolder, IsRemovedWithNestedAndReadOnlyContent)
{
    fs::path kept;
    {
        TempFolder folder;
        kept = folder.Path();
        fs::create_directories(kept / "one" / "two");
        ASSERT_FALSE(folder.Write("top.txt", "top").empty());
        ASSERT_FALSE(folder.Write("one/two/deep.bin", std::string("\0\1\2", 3)).empty());
        const fs::path locked = kept / "one" / "locked.txt";
        ASSERT_TRUE(tvtest::WriteFile(locked, "read only"));
        // Takes away every write bit, so removing the folder has to cope with a file that cannot
        // be written.
        fs::permissions(locked,
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        ASSERT_TRUE(fs::exists(locked));
    }
    EXPECT_FALSE(fs::exists(kept));
}

// Dir ends with the platform's separator, so File is a plain concatenation of Dir and the name.
TEST(TempFolder, JoinsNamesAndWritesAndReadsItsFiles)
{
    TempFolder folder;
    const std::string dir = folder.Dir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), char(fs::path::preferred_separator));
    EXPECT_EQ(folder.File("a.txt"), dir + "a.txt");
    EXPECT_EQ(fs::path(dir).parent_path(), folder.Path());

    // Fourteen bytes: a CR LF pair and an inner nul check that Write and Read keep every byte in
    // binary form.
    const std::string content("line\r\nwith\0nul", 14);
    const std::string path = folder.Write("a.txt", content);
    EXPECT_EQ(path, folder.File("a.txt"));
    EXPECT_EQ(folder.Read("a.txt"), content);
    EXPECT_EQ(tvtest::ReadFile(path), content);
    // Write gives an empty path when the file's folder does not exist; Read gives an empty text
    // for a missing file.
    EXPECT_EQ(folder.Write("no such folder/b.txt", "x"), "");
    EXPECT_EQ(folder.Read("missing.txt"), "");
}

TEST(RemoveFolderTree, AnAbsentFolderIsAlreadyRemoved)
{
    TempFolder folder;
    // A path that was never made counts as removed, and an existing folder is removed along with
    // its content.
    EXPECT_TRUE(tvtest::RemoveFolderTree(folder.Path() / "never made"));
    EXPECT_TRUE(tvtest::RemoveFolderTree(folder.Path()));
    EXPECT_FALSE(fs::exists(folder.Path()));
}

}  // namespace
