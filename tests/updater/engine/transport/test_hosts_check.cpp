// The hosts-file check: which lines redirect a server's host (case, comments, aliases,
// ports), missing and unreadable files, the warning box once per run and one log line per
// redirected server; under Wine on the prefix's own hosts file in the system folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "HostsCheck.h"
#include "ScopeExit.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "TransportTestDoubles.h"

#ifdef _WIN32
#include <windows.h>
#endif

using transporttest::RecordingPrompts;
using transporttest::RecordingReporter;

namespace {

// One row of the text check: usable is the expected result of CheckHostsText, true when no line
// redirects the server. The address is compared only for rows that expect a redirection.
struct HostsCase {
    const char* name;
    const char* hosts;
    const char* server;
    bool usable;
    const char* address;  // when redirected
};

TEST(HostsCheck, OnlyTheSecondTokenOfALiveLineNamesARedirectedHost)
{
    const HostsCase cases[] = {
        {"upper case on both sides", "10.0.0.1  UPDATE.Example.COM\n",
         "http://Update.example.com/windows/", false, "10.0.0.1"},
        {"trailing comment", "10.0.0.2\tupdate.example.com\t# moved\n",
         "http://update.example.com/", false, "10.0.0.2"},
        {"alias only", "10.0.0.3 other.example update.example.com\n", "http://update.example.com/",
         true, ""},
        {"commented out", "   # 10.0.0.4 update.example.com\n", "http://update.example.com/", true,
         ""},
        {"blank lines and CR LF",
         "\r\n\r\n127.0.0.1 localhost\r\n  10.0.0.5   update.example.com  \r\n",
         "http://update.example.com/a/b", false, "10.0.0.5"},
        {"same host and port", "10.0.0.6 update.example.com:8080\n",
         "http://update.example.com:8080/windows/", false, "10.0.0.6"},
        {"port only in the hosts line", "10.0.0.7 update.example.com:8080\n",
         "http://update.example.com/windows/", true, ""},
        {"port only in the server", "10.0.0.8 update.example.com\n",
         "http://update.example.com:8080/windows/", true, ""},
        {"no scheme", "10.0.0.9 update.example.com\n", "update.example.com/windows/", false,
         "10.0.0.9"},
        {"address alone", "10.0.0.10\n", "http://update.example.com/", true, ""},
        {"first of two matching lines", "10.0.0.11 a.example\n10.0.0.12 a.example\n",
         "http://a.example/", false, "10.0.0.11"},
        {"another host", "10.0.0.13 update.example.org\n", "http://update.example.com/", true, ""},
    };
    for (const HostsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Seeded with a value no row expects, so a redirected row proves the address was written
        // by the check.
        std::string address = "unchanged";
        EXPECT_EQ(tavro::CheckHostsText(c.hosts, c.server, address), c.usable);
        if (!c.usable) {
            EXPECT_EQ(address, c.address);
        }
    }
}

TEST(HostsCheck, TheServerHostIsLowerCasedAndKeepsItsPort)
{
    EXPECT_EQ(tavro::ServerHostOf("http://Upd.Example:81/Path/"), "upd.example:81");
    EXPECT_EQ(tavro::ServerHostOf("upd.example"), "upd.example");
    EXPECT_EQ(tavro::ServerHostOf("http://upd.example"), "upd.example");
}

TEST(HostsCheck, AMissingFileOrAFolderIsNoRedirectionAndARealFileIsRead)
{
    tvtest::TempFolder folder{"tvhosts"};
    std::string address;
    // A path that does not exist and a folder in place of the file both count as usable, so an
    // absent hosts file never blocks a server.
    EXPECT_TRUE(tavro::CheckHostsFileAt(folder.File("missing"), "http://a.example/", address));
    std::filesystem::create_directory(folder.File("dir"));
    EXPECT_TRUE(tavro::CheckHostsFileAt(folder.File("dir"), "http://a.example/", address));
    const std::string path = folder.Write("hosts", "# test\n192.0.2.7 a.example\n");
    ASSERT_FALSE(path.empty());
    // The real file follows the same rule as the text: the comment line is skipped and the
    // mixed-case server host still matches a.example.
    EXPECT_FALSE(tavro::CheckHostsFileAt(path, "http://A.example/windows/", address));
    EXPECT_EQ(address, "192.0.2.7");
    EXPECT_TRUE(tavro::CheckHostsFileAt(path, "http://b.example/windows/", address));
}

TEST(HostsCheck, TheWarningBoxAppearsOncePerRunAndEachServerIsLogged)
{
    RecordingReporter reporter;
    RecordingPrompts prompts;
    // With false as the third argument, boxes are shown. Two reports still give a single box, but
    // one log line each, carrying the server URL and the address.
    tavro::HostsRedirectionWarning warning(reporter, prompts, false);
    warning.Report("http://a.example/windows/", "10.1.1.1");
    warning.Report("http://b.example/windows/", "10.2.2.2");
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_TRUE(warning.Warned());
    EXPECT_EQ(prompts.boxes[0].headline, "Warning! Updating may be performed incorrectly.");
    EXPECT_EQ(prompts.boxes[0].detail,
              "The 'hosts' file contains an association for one of Tavro update servers. "
              "It may be a result of virus activity and may lead to incorrect operation of the "
              "Updater. Please contact the technical support service for assistance.");
    EXPECT_EQ(prompts.boxes[0].icon, tavro::PromptIcon::kInformation);
    // Exactly two lines: showing the box adds nothing to the log.
    ASSERT_EQ(reporter.log.size(), 2u);
    EXPECT_EQ(reporter.log[0],
              "A suspicious association found in the 'hosts' file: update server "
              "'http://a.example/windows/' is redirected to '10.1.1.1'.");
    EXPECT_EQ(reporter.log[1],
              "A suspicious association found in the 'hosts' file: update server "
              "'http://b.example/windows/' is redirected to '10.2.2.2'.");
}

TEST(HostsCheck, SilentRunsShowNoBoxButStillLog)
{
    RecordingReporter reporter;
    RecordingPrompts prompts;
    // With true as the third argument no box is shown, yet the report still reaches the log.
    tavro::HostsRedirectionWarning warning(reporter, prompts, true);
    warning.Report("http://a.example/", "10.1.1.1");
    EXPECT_TRUE(prompts.boxes.empty());
    EXPECT_EQ(reporter.log.size(), 1u);
}

#ifdef _WIN32
// The prefix's own hosts file (system folder + "\drivers\etc\hosts"): replaced for the test
// and put back afterwards, also when a check fails.
TEST(HostsCheckSystem, TheSystemHostsFileInTheSystemFolderIsTheOneRead)
{
    char system[MAX_PATH];
    // GetSystemDirectoryA returns the length without the terminating null, so the expected string
    // is built from that count.
    UINT length = GetSystemDirectoryA(system, MAX_PATH);
    ASSERT_GT(length, 0u);
    const std::string path = tavro::SystemHostsFilePath();
    EXPECT_EQ(path, std::string(system, length) + "\\drivers\\etc\\hosts");

    const bool existed = std::filesystem::exists(path);
    const std::string original = existed ? tvtest::ReadFile(path) : std::string();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The scope exit puts the original file back, or removes the test's own one, even when a later
    // ASSERT leaves the test early.
    auto restore = tavro::MakeScopeExit([&] {
        if (existed)
            tvtest::WriteFile(path, original);
        else
            std::filesystem::remove(path);
    });

    ASSERT_TRUE(
        tvtest::WriteFile(path, "127.0.0.1 localhost\r\n198.51.100.9 Upd.Example.NET:8080\r\n"));
    std::string address;
    // The hosts line names the host in mixed case with port 8080. The lower-case URL with that
    // port is redirected; the same host without a port is not.
    EXPECT_FALSE(tavro::CheckHostsFile("http://upd.example.net:8080/windows/", address));
    EXPECT_EQ(address, "198.51.100.9");
    EXPECT_TRUE(tavro::CheckHostsFile("http://upd.example.net/windows/", address));

    // Once the file is gone, the system check returns usable, as the missing-file case does.
    std::filesystem::remove(path);
    EXPECT_TRUE(tavro::CheckHostsFile("http://upd.example.net:8080/windows/", address));
}
#endif

}  // namespace
