// The server lists and the server choice: each layout of a signed list file, the scrambled
// form, refused and damaged files, the order of the two files and two folders, the mirror
// folder, the geographic addresses and the random pick that uses every entry once. The files
// are real, made by the maker's list writer with the development key set.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ListScramble.h"
#include "ServerList.h"
#include "ServerMessages.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "TransportTestDoubles.h"
#include "UpdateOptions.h"

using tavro::CServerList;
using tavro::ServerListSettings;
using transporttest::RecordingPrompts;
using transporttest::RecordingReporter;

namespace {

// A host name no resolver answers (the top-level name is reserved for that).
const char kUnresolvableHost[] = "no-such-host.invalid";

// Throwing on empty data makes a missing test file fail loudly instead of looking like an empty
// server list.
std::string Fixture(const std::string& name)
{
    std::string data = tvtest::ReadFile("serverlists/" + name);
    if (data.empty()) throw std::runtime_error("missing test material serverlists/" + name);
    return data;
}

// The URLs the plain and sectioned fixtures give once the platform folder is added; later tests
// compare against these.
const std::vector<std::string> kThreeServers = {"http://127.0.0.1:8080/upd/windows/",
                                                "http://server2.example/area/windows/",
                                                "http://server3.example/windows/"};

// Members are built in declaration order, and the initializer passes *platform into list. So
// platform, reporter and prompts must stay declared above list, or list would receive references
// to unbuilt objects. The unresolvable geo host keeps the geo list empty unless a test builds its
// own list.
class ServerListTest : public ::testing::Test {
protected:
    ServerListTest()
        : platform(tavro::MakeSystemServerListPlatform()),
          list(*platform, reporter, prompts, kUnresolvableHost)
    {
        // Runs after every member is built, so the temp folders already exist when their paths are
        // copied.
        settings.updateFolder = updateFolder.Dir();
        settings.programFolder = programFolder.Dir();
    }

    // Places a fixture (or given bytes) under a name in a folder.
    void Put(const tvtest::TempFolder& folder, const std::string& name, const std::string& data)
    {
        // A failed ASSERT here only leaves Put, so the calling test goes on and fails on its own
        // checks.
        ASSERT_FALSE(folder.Write(name, data).empty());
    }

    tvtest::TempFolder updateFolder{"tvsrvupd"};
    tvtest::TempFolder programFolder{"tvsrvprog"};
    std::unique_ptr<tavro::ServerListPlatform> platform;
    RecordingReporter reporter;
    RecordingPrompts prompts;
    ServerListSettings settings;
    CServerList list;
};

// One list layout: the fixture file, whether parsing succeeds, and the exact URLs it must produce.
struct LayoutCase {
    const char* fixture;
    bool parsed;
    std::vector<std::string> urls;
};

class ServerListLayouts : public ServerListTest,
                          public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(ServerListLayouts, EachLayoutGivesItsServersWithThePlatformFolder)
{
    const LayoutCase& c = GetParam();
    Put(updateFolder, "list.tvl", Fixture(c.fixture));
    std::vector<std::string> urls;
    EXPECT_EQ(list.ParseServerListFile(updateFolder.File("list.tvl"), urls), c.parsed);
    EXPECT_EQ(urls, c.urls);
}

// Enterprise and no-lines files are refused and must leave the URL vector empty.
INSTANTIATE_TEST_SUITE_P(
    Files, ServerListLayouts,
    ::testing::Values(
        LayoutCase{"lines.tvl", true, kThreeServers},
        LayoutCase{"lines-scrambled.tvl", true, kThreeServers},
        LayoutCase{"windows.tvl", true, kThreeServers},
        LayoutCase{"custom.tvl",
                   true,
                   {"http://own1.example/upd/windows/", "http://own2.example/upd/windows/"}},
        // Both section headers: only the custom section counts.
        LayoutCase{
            "both-sections.tvl",
            true,
            {"http://custom.example/upd/windows/", "http://custom2.example:8080/upd//windows/"}},
        LayoutCase{"enterprise.tvl", false, {}}, LayoutCase{"no-lines.tvl", false, {}},
        // Blanks around a URL go, lines without "=" or without a URL are skipped, folders
        // get no platform folder, a URL ending in "/" gets a doubled one.
        LayoutCase{"odd-lines.tvl",
                   true,
                   {"http://spaced.example/upd/windows/", "C:\\mirror\\upd",
                    "\\\\fileserver\\updates", "http://slashed.example/upd//windows/"}}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) {
        // gtest parameter names allow only letters, digits and underscores, so "odd-lines.tvl"
        // becomes "odd_lines".
        std::string name = info.param.fixture;
        name = name.substr(0, name.find('.'));
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// The same vector collects all three files. So the count reported is the running total: 3 after
// a.tvl, then 3 + 2 = 5 after b.tvl. The failure line carries only the path and the error kind.
TEST_F(ServerListTest, ParsingReportsTheCountSoFarOrTheFailureOnStatusLineTwoAndInTheLog)
{
    Put(updateFolder, "a.tvl", Fixture("lines.tvl"));
    Put(updateFolder, "b.tvl", Fixture("custom.tvl"));
    Put(updateFolder, "c.tvl", Fixture("enterprise.tvl"));
    std::vector<std::string> urls;
    ASSERT_TRUE(list.ParseServerListFile(updateFolder.File("a.tvl"), urls));
    ASSERT_TRUE(list.ParseServerListFile(updateFolder.File("b.tvl"), urls));
    ASSERT_FALSE(list.ParseServerListFile(updateFolder.File("c.tvl"), urls));

    ASSERT_EQ(reporter.status.size(), 3u);
    // The status text and the log text must match word for word.
    const std::string expected[] = {"TVL file parsed (" + updateFolder.File("a.tvl") + ", 3 URLs)",
                                    "TVL file parsed (" + updateFolder.File("b.tvl") + ", 5 URLs)",
                                    "TVL file parsing failed (" + updateFolder.File("c.tvl") + ")"};
    const int kinds[] = {tavro::kStatusNeutral, tavro::kStatusNeutral, tavro::kStatusError};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(reporter.status[i].line, tavro::kStatusLineFile);
        EXPECT_EQ(reporter.status[i].kind, kinds[i]);
        EXPECT_EQ(reporter.status[i].text, expected[i]);
    }
    EXPECT_EQ(reporter.log, std::vector<std::string>(std::begin(expected), std::end(expected)));
}

// One changed byte in the signed part (a server's address) or in the signature value.
TEST_F(ServerListTest, ATamperedListFailsAndGivesNoServer)
{
    std::string data = Fixture("lines.tvl");
    std::string changedServer = data;
    // Changes only the first letter of "server2" to a capital S, one byte inside the signed part.
    changedServer[changedServer.find("server2")] = 'S';
    std::string changedSignature = data;
    size_t value = changedSignature.find("sign=") + 5;
    // Flips the first signature character between '0' and '1'; any other character becomes '0', so
    // it always changes.
    changedSignature[value] = changedSignature[value] == '0' ? '1' : '0';
    // Both tampered copies go to the same file name, one after the other, so each parse sees only
    // its own bytes.
    for (const std::string& bytes : {changedServer, changedSignature}) {
        Put(updateFolder, "bad.tvl", bytes);
        std::vector<std::string> urls;
        EXPECT_FALSE(list.ParseServerListFile(updateFolder.File("bad.tvl"), urls));
        EXPECT_TRUE(urls.empty());
    }
}

// Section lines come from the verified bytes in memory, never from the file again: a
// scrambled section list gives its servers like the plain one.
TEST_F(ServerListTest, AScrambledSectionListGivesTheServersOfItsVerifiedText)
{
    std::string data = Fixture("windows.tvl");
    // Scrambles in place over the whole buffer; the next line checks that "sign=" no longer shows,
    // proving the file really differs from the plain form.
    tavro::ScrambleServerList(&data[0], data.size());
    ASSERT_EQ(data.find("sign="), std::string::npos);
    Put(updateFolder, "scrambled.tvl", data);
    std::vector<std::string> urls;
    EXPECT_TRUE(list.ParseServerListFile(updateFolder.File("scrambled.tvl"), urls));
    EXPECT_EQ(urls, kThreeServers);
}

// Servers appended after the signature line (with a copy of the signature value at the end,
// where a reader that takes the value after the last "=" would find it) make the list
// invalid: no server of it is used, appended or signed.
TEST_F(ServerListTest, TextAfterTheSignatureLineMakesTheListInvalid)
{
    for (const char* fixture : {"windows.tvl", "lines.tvl", "custom.tvl"}) {
        SCOPED_TRACE(fixture);
        const std::string data = Fixture(fixture);
        const size_t value = data.find("sign=") + 5;
        // The signature value runs from after "sign=" to the first CR or LF, so it can be copied
        // exactly into the appended text.
        const std::string signature = data.substr(value, data.find_first_of("\r\n", value) - value);
        // Two tails are tried: a plain extra server line, and a new custom section header that
        // would otherwise take priority.
        for (const std::string& appended :
             {"evil=http://evil.example/upd\r\nsign=" + signature + "\r\n",
              "[windows.custom]\r\nevil=http://evil.example/upd\r\nsign=" + signature + "\r\n"}) {
            Put(updateFolder, "appended.tvl", data + appended);
            std::vector<std::string> urls;
            EXPECT_FALSE(list.ParseServerListFile(updateFolder.File("appended.tvl"), urls));
            EXPECT_TRUE(urls.empty()) << urls.size();
        }
    }
}

TEST_F(ServerListTest, CustomListWinsAndItsServersKeepTheirHostName)
{
    Put(updateFolder, "custom.tvl", Fixture("custom.tvl"));
    Put(updateFolder, "update.tvl", Fixture("lines.tvl"));
    // "localhost" resolves, yet the geo list stays empty, which shows that a custom list brings no
    // geo entries. Its URLs are kept as written.
    CServerList geoList(*platform, reporter, prompts, "localhost");
    ASSERT_TRUE(geoList.LoadServerList(settings));
    EXPECT_TRUE(geoList.UseUrlHost());
    EXPECT_FALSE(geoList.LocalSource());
    EXPECT_EQ(geoList.MainList(), (std::vector<std::string>{"http://own1.example/upd/windows/",
                                                            "http://own2.example/upd/windows/"}));
    EXPECT_TRUE(geoList.GeoList().empty());
    tavro::ServerEntry server;
    // The picked entry carries the custom list's host flag, and its path is split out of the URL.
    ASSERT_TRUE(geoList.PickNextServer(server));
    EXPECT_TRUE(server.useUrlHost);
    EXPECT_EQ(server.path, "/upd/windows/");
}

// A damaged custom list in the update folder: the program's folder is tried, then the
// standard list; the standard list's servers go without the custom host flag.
TEST_F(ServerListTest, AFailingFileLetsTheOtherFolderAndTheOtherFileBeTried)
{
    std::string damaged = Fixture("custom.tvl");
    damaged[damaged.find("own1")] = 'X';
    Put(updateFolder, "custom.tvl", damaged);
    Put(programFolder, "custom.tvl", damaged);
    // The update folder's standard file is refused as well, so only the program folder's
    // update.tvl can succeed. This makes the order update folder then program folder, custom file
    // before standard, visible in the log.
    Put(updateFolder, "update.tvl", Fixture("enterprise.tvl"));
    Put(programFolder, "update.tvl", Fixture("lines.tvl"));
    ASSERT_TRUE(list.LoadServerList(settings));
    EXPECT_FALSE(list.UseUrlHost());
    EXPECT_EQ(list.MainList(), kThreeServers);
    const std::vector<std::string> failed = {
        "TVL file parsing failed (" + updateFolder.File("custom.tvl") + ")",
        "TVL file parsing failed (" + programFolder.File("custom.tvl") + ")",
        "TVL file parsing failed (" + updateFolder.File("update.tvl") + ")"};
    // The three failures come first, and the fourth line is the success report for the program
    // folder's update.tvl.
    ASSERT_EQ(reporter.log.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(reporter.log.begin(), reporter.log.begin() + 3), failed);
    // No message box when a usable list is found in the end.
    EXPECT_TRUE(prompts.boxes.empty());
}

struct MissingCase {
    const char* name;
    bool placeUnusable;
    const char* headline;
};

// "none" must run before "unusable", because the program folder is shared across rows and the
// placed file is never removed. Each row has its own reporter and prompts, so its box count starts
// at zero.
TEST_F(ServerListTest, WithoutAUsableListTheSessionEndsWithTheRightBox)
{
    const MissingCase cases[] = {
        {"none", false, "Cannot find file with the list of servers."},
        {"unusable", true, "Cannot read file with the list of servers."},
    };
    for (const MissingCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingReporter rep;
        RecordingPrompts box;
        CServerList fresh(*platform, rep, box, kUnresolvableHost);
        if (c.placeUnusable) Put(programFolder, "update.tvl", Fixture("no-lines.tvl"));
        EXPECT_FALSE(fresh.LoadServerList(settings));
        ASSERT_EQ(box.boxes.size(), 1u);
        EXPECT_EQ(box.boxes[0].headline, c.headline);
        // The detail names only update.tvl, whichever files were tried.
        EXPECT_EQ(box.boxes[0].detail,
                  "File name: update.tvl\r\n\r\nPlease try to reinstall the Tavro anti-virus.");
        EXPECT_EQ(box.boxes[0].icon, tavro::PromptIcon::kError);
        ASSERT_FALSE(rep.log.empty());
        EXPECT_EQ(rep.log.back(), c.headline);
        EXPECT_TRUE(fresh.MainList().empty());
    }
}

struct SourceCase {
    const char* cmdUrl;
    const char* storedUrl;
    bool localSource;
    const char* onlyEntry;  // the one entry in local-source mode
};

// A folder address (from the option, else the setting, blanks trimmed) is the only entry and
// no list file is read; an HTTP address is ignored and the list files decide.
TEST_F(ServerListTest, AFolderAddressIsTheOnlySourceAndAnHttpAddressLeavesItToTheLists)
{
    // Placed so the rows that fall back to list files have one to read.
    Put(updateFolder, "update.tvl", Fixture("lines.tvl"));
    // A non-empty option wins over the setting even when it is an HTTP address, so the fourth row
    // is not local despite its stored folder. The option is trimmed of blanks before use, and the
    // "//" form counts as a folder.
    const SourceCase cases[] = {
        {"  \\\\fileserver\\mirror\\  ", "D:\\stored", true, "\\\\fileserver\\mirror\\"},
        {"", "D:\\stored\\", true, "D:\\stored\\"},
        {"//fileserver/mirror", "", true, "//fileserver/mirror"},
        {"http://127.0.0.1/direct", "D:\\stored\\", false, nullptr},
        {"", "", false, nullptr},
    };
    for (const SourceCase& c : cases) {
        SCOPED_TRACE(std::string("cmd '") + c.cmdUrl + "' stored '" + c.storedUrl + "'");
        RecordingReporter rep;
        CServerList fresh(*platform, rep, prompts, "localhost");
        ServerListSettings s = settings;
        s.cmdUrl = c.cmdUrl;
        s.storedUrl = c.storedUrl;
        ASSERT_TRUE(fresh.LoadServerList(s));
        EXPECT_EQ(fresh.LocalSource(), c.localSource);
        if (c.localSource) {
            EXPECT_EQ(fresh.MainList(), std::vector<std::string>{c.onlyEntry});
            EXPECT_TRUE(fresh.GeoList().empty());
            // No status line means no list file was parsed in folder mode.
            EXPECT_TRUE(rep.status.empty());
            tavro::ServerEntry server;
            ASSERT_TRUE(fresh.PickNextServer(server));
            EXPECT_TRUE(server.localFolder);
            EXPECT_EQ(server.path, c.onlyEntry);
        } else {
            EXPECT_EQ(fresh.MainList(), kThreeServers);
        }
    }
}

TEST_F(ServerListTest, AnExistingFolderNamedByTheSettingIsALocalSource)
{
    ServerListSettings s = settings;
    // The temporary directory exists, so the setting is taken as a local folder.
    s.storedUrl = programFolder.Dir();
    ASSERT_TRUE(list.LoadServerList(s));
    EXPECT_TRUE(list.LocalSource());
    EXPECT_EQ(list.MainList(), std::vector<std::string>{programFolder.Dir()});
}

// For each of the six values, a non-empty option is used, else the setting. The empty cmdProxyUser
// falls back to "puser-set".
TEST_F(ServerListTest, TheOptionWinsOverTheSettingForEachValueWhenItIsNotEmpty)
{
    ServerListSettings s;
    s.cmdUrl = "u-opt";
    s.storedUrl = "u-set";
    s.storedUser = "user-set";
    s.cmdPassword = "p-opt";
    s.storedPassword = "p-set";
    s.cmdProxy = "proxy-opt:3128";
    s.storedProxy = "proxy-set:8080";
    s.cmdProxyUser = "";
    s.storedProxyUser = "puser-set";
    s.storedProxyPassword = "ppass-set";
    tavro::EffectiveServerValues v = tavro::EffectiveValuesOf(s);
    EXPECT_EQ(v.url, "u-opt");
    EXPECT_EQ(v.user, "user-set");
    EXPECT_EQ(v.password, "p-opt");
    EXPECT_EQ(v.proxy, "proxy-opt:3128");
    EXPECT_EQ(v.proxyUser, "puser-set");
    EXPECT_EQ(v.proxyPassword, "ppass-set");
}

TEST(ServerListSettings, TheOptionsRecordGivesOptionsSettingsFoldersAndTheDetailFlag)
{
    tvupd::UpdateOptions options;
    options.cmdUrl = "u-opt";
    options.cmdProxyPassword = "pp-opt";
    options.effective.updateUrl = "u-set";
    options.effective.urlUser = "user-set";
    options.effective.urlPassword = "p-set";
    options.effective.updateProxy = "proxy-set:8080";
    options.effective.proxyUser = "puser-set";
    // The options' cmd fields become the option values and options.effective becomes the stored
    // settings, as the mixed results below show. The folders are copied as given.
    ServerListSettings s = tavro::ServerListSettingsFrom(options, "C:\\upd\\", "C:\\prog\\", false);
    tavro::EffectiveServerValues v = tavro::EffectiveValuesOf(s);
    EXPECT_EQ(v.url, "u-opt");
    EXPECT_EQ(v.user, "user-set");
    EXPECT_EQ(v.password, "p-set");
    EXPECT_EQ(v.proxy, "proxy-set:8080");
    EXPECT_EQ(v.proxyUser, "puser-set");
    EXPECT_EQ(v.proxyPassword, "pp-opt");
    EXPECT_EQ(s.updateFolder, "C:\\upd\\");
    EXPECT_EQ(s.programFolder, "C:\\prog\\");
    EXPECT_FALSE(s.detailedLogging);
    EXPECT_TRUE(tavro::ServerListSettingsFrom(options, "", "", true).detailedLogging);
    // "DBG" alone (-1) or with a level other than 0.
    for (int level : {-1, 2}) {
        options.debugLevel = level;
        EXPECT_TRUE(tavro::ServerListSettingsFrom(options, "", "", false).detailedLogging);
    }
}

TEST_F(ServerListTest, DetailedLoggingShowsTheInitialSettingsButNeverAPassword)
{
    Put(updateFolder, "update.tvl", Fixture("lines.tvl"));
    const char kServerPassword[] = "Srv-Secret-1";
    const char kProxyPassword[] = "Proxy-Secret-2";
    struct Case {
        bool detailed;
        const char* serverPassword;
        const char* expected;
    } cases[] = {
        {true, kServerPassword,
         "Initial settings:\nUrl: http://x.example/\nUser: alice\nPass: <present>\n"
         "Proxy: proxy.example:3128\nProxyUser: bob\nProxyPass: <present>\n"},
        {true, "",
         "Initial settings:\nUrl: http://x.example/\nUser: alice\nPass: <empty>\n"
         "Proxy: proxy.example:3128\nProxyUser: bob\nProxyPass: <present>\n"},
        {false, kServerPassword, nullptr},
    };
    // Each row gets a fresh list and reporter, so the first log line belongs to this load alone.
    for (const Case& c : cases) {
        RecordingReporter rep;
        CServerList fresh(*platform, rep, prompts, kUnresolvableHost);
        ServerListSettings s = settings;
        s.detailedLogging = c.detailed;
        s.storedUrl = "http://x.example/";
        s.cmdUser = "alice";
        s.storedPassword = c.serverPassword;
        s.storedProxy = "proxy.example:3128";
        s.cmdProxyUser = "bob";
        s.cmdProxyPassword = kProxyPassword;
        ASSERT_TRUE(fresh.LoadServerList(s));
        // The initial-settings block must be the first log line, with both passwords shown only as
        // <present> or <empty>.
        if (c.expected) {
            ASSERT_FALSE(rep.log.empty());
            EXPECT_EQ(rep.log.front(), c.expected);
        } else {
            EXPECT_EQ(rep.WholeLog().find("Initial settings"), std::string::npos);
        }
        // Checked in every row, detailed or not: neither password text appears anywhere in the
        // log.
        EXPECT_EQ(rep.WholeLog().find(kServerPassword), std::string::npos);
        EXPECT_EQ(rep.WholeLog().find(kProxyPassword), std::string::npos);
    }
}

// The geographic host resolved by the real resolver ("localhost" stands in for it): its
// addresses with the first listed server's path come first, each entry is picked once, in
// any order, and then there is none.
TEST_F(ServerListTest, GeoAddressesComeFirstAndEveryEntryIsPickedOnce)
{
    Put(updateFolder, "update.tvl", Fixture("lines.tvl"));
    CServerList geoList(*platform, reporter, prompts, "localhost");
    ASSERT_TRUE(geoList.LoadServerList(settings));
    ASSERT_FALSE(geoList.GeoList().empty());
    for (const std::string& geo : geoList.GeoList())
        EXPECT_EQ(geo, "http://127.0.0.1/upd/windows/");
    const size_t geoCount = geoList.GeoList().size();

    std::vector<std::string> picked;
    std::string url;
    while (geoList.PickNextServer(url)) picked.push_back(url);
    // Geo entries plus the three listed servers, each exactly once.
    ASSERT_EQ(picked.size(), geoCount + kThreeServers.size());
    for (size_t i = 0; i < geoCount; ++i) EXPECT_EQ(picked[i], "http://127.0.0.1/upd/windows/");
    // Listed servers come out in random order, so they are sorted before comparing.
    std::vector<std::string> rest(picked.begin() + std::ptrdiff_t(geoCount), picked.end());
    std::sort(rest.begin(), rest.end());
    std::vector<std::string> expected = kThreeServers;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rest, expected);
    EXPECT_FALSE(geoList.PickNextServer(url));
}

TEST_F(ServerListTest, AnUnresolvableGeoHostAddsNothing)
{
    Put(updateFolder, "update.tvl", Fixture("lines.tvl"));
    ASSERT_TRUE(list.LoadServerList(settings));
    EXPECT_TRUE(list.GeoList().empty());
    EXPECT_EQ(list.MainList(), kThreeServers);
}

// Geo entries not used by one session stay for the next; the main list is loaded afresh.
TEST_F(ServerListTest, TheEndOfASessionEmptiesTheMainListButKeepsGeoEntries)
{
    Put(updateFolder, "update.tvl", Fixture("lines.tvl"));
    CServerList geoList(*platform, reporter, prompts, "localhost");
    ASSERT_TRUE(geoList.LoadServerList(settings));
    const size_t geoCount = geoList.GeoList().size();
    ASSERT_GT(geoCount, 0u);
    // Ending the session clears the main list but leaves the geo entries in place.
    geoList.EndSession();
    EXPECT_TRUE(geoList.MainList().empty());
    EXPECT_EQ(geoList.GeoList().size(), geoCount);
    ASSERT_TRUE(geoList.LoadServerList(settings));
    // Loading again adds the resolved addresses once more, so the geo list doubles rather than
    // being replaced.
    EXPECT_EQ(geoList.GeoList().size(), 2 * geoCount);
    EXPECT_EQ(geoList.MainList(), kThreeServers);
}

TEST_F(ServerListTest, ThreeServersGiveThreeDifferentAttemptsAndNoFourth)
{
    Put(updateFolder, "update.tvl", Fixture("windows.tvl"));
    ASSERT_TRUE(list.LoadServerList(settings));
    std::vector<std::string> picked;
    for (int attempt = 0; attempt < 3; ++attempt) {
        tavro::ServerEntry server;
        ASSERT_TRUE(list.PickNextServer(server));
        // Servers from the standard list carry neither the host flag nor the folder flag.
        EXPECT_FALSE(server.useUrlHost);
        EXPECT_FALSE(server.localFolder);
        picked.push_back(server.url);
    }
    // The pick order is random, so sorting shows only that the three picks were the three
    // different servers.
    std::sort(picked.begin(), picked.end());
    std::vector<std::string> expected = kThreeServers;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(picked, expected);
    std::string none;
    // A fourth pick fails.
    EXPECT_FALSE(list.PickNextServer(none));
}

}  // namespace
