// A picked URL split for the transport, the folder test of update addresses, and the portable
// INI section reader that stands in for the system's in the host build.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IniSection.h"
#include "LocalFolderPath.h"
#include "ServerEntry.h"

namespace {

// One row of the URL split: the input and the host, port and path it must yield.
struct EntryCase {
    const char* url;
    const char* host;
    unsigned port;
    const char* path;
};

TEST(ServerEntry, AnHttpUrlIsSplitIntoHostPortAndPath)
{
    const EntryCase cases[] = {
        {"http://127.0.0.1:8080/upd/windows/", "127.0.0.1", 8080, "/upd/windows/"},
        {"http://update.example/windows/", "update.example", 80, "/windows/"},
        {"HTTP://Update.Example", "Update.Example", 80, "/"},
        {"update.example:81/a", "update.example", 81, "/a"},
        // Not a port: the text stays in the host and the default port is kept.
        {"http://host:99999/a", "host:99999", 80, "/a"},
        {"http://host:/a", "host:", 80, "/a"},
        {"http://host:8x/a", "host:8x", 80, "/a"},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.url);
        tavro::ServerEntry e = tavro::ServerEntryFromUrl(c.url, true, false);
        EXPECT_EQ(e.url, c.url);
        EXPECT_EQ(e.host, c.host);
        EXPECT_EQ(e.port, c.port);
        EXPECT_EQ(e.path, c.path);
        EXPECT_TRUE(e.useUrlHost);
        EXPECT_FALSE(e.localFolder);
    }
}

TEST(ServerEntry, AFolderSourceKeepsTheFolderAsItsPath)
{
    // A folder source has no host, and its path is the text unchanged, trailing backslash
    // included.
    tavro::ServerEntry e = tavro::ServerEntryFromUrl("D:\\mirror\\", false, true);
    EXPECT_TRUE(e.localFolder);
    EXPECT_TRUE(e.host.empty());
    EXPECT_EQ(e.path, "D:\\mirror\\");
}

// Drive letters, "\\" or "//" prefixes are folders even when the callback says no. Other text
// follows the callback, as "relative\dir" shows. A digit before the colon, a single backslash and
// an http URL with the callback false are refused.
TEST(LocalFolderPath, FoldersAreDriveLettersSharesDoubleSlashesOrExistingDirectories)
{
    struct Case {
        const char* text;
        bool existing;
        bool folder;
    } cases[] = {
        {"", true, false},
        {"C:", false, true},
        {"z:\\updates", false, true},
        {"\\\\server\\share", false, true},
        {"//server/share", false, true},
        {"relative\\dir", true, true},
        {"relative\\dir", false, false},
        {"http://server/", false, false},
        {"1:\\x", false, false},
        {"\\single", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> asked;
        // Records every path the check asks about and answers with this row's existing flag.
        auto isDirectory = [&](const std::string& path) {
            asked.push_back(path);
            return c.existing;
        };
        EXPECT_EQ(tavro::IsLocalFolderPath(c.text, isDirectory), c.folder);
        // Empty text must be refused without asking the file system at all.
        if (*c.text == '\0') {
            EXPECT_TRUE(asked.empty());
        }
    }
}

// The header match ignores case, and a header may have leading blanks. Lines are trimmed, and
// blank lines, ';' lines and lines before any header are dropped. A section ends at the next
// header, so "windows" does not take "windows.custom".
TEST(IniSection, ASectionIsFoundWithoutRegardToCaseAndEndsAtTheNextHeader)
{
    const std::string text =
        "; comment\r\nkey=outside\r\n[Windows]\r\n a = http://a/ \r\n\r\n; note\r\nb=http://b/\r\n"
        "  [other]\r\nc=http://c/\r\n[windows.custom]\r\nd=1\r\n";
    std::vector<std::string> lines;
    ASSERT_TRUE(tavro::ReadIniSectionFromText(text, "windows", lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"a = http://a/", "b=http://b/"}));
    // Reusing lines shows that a call replaces the vector's contents rather than appending.
    ASSERT_TRUE(tavro::ReadIniSectionFromText(text, "WINDOWS.CUSTOM", lines));
    EXPECT_EQ(lines, std::vector<std::string>{"d=1"});
    EXPECT_FALSE(tavro::ReadIniSectionFromText(text, "missing", lines));
    // A section with no lines counts as not found.
    EXPECT_FALSE(tavro::ReadIniSectionFromText("[empty]\r\n[next]\r\nx=1\r\n", "empty", lines));
}

}  // namespace
