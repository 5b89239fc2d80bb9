// HttpServers: reading what the server fixture started, and the Wine form of its folder.
#include "HttpServers.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

namespace {

TEST(HttpServers, LoadsPortsCredentialsAndDriveFromTheFixtureFile)
{
    tvtest::TempFolder folder("tvservers");
    ASSERT_FALSE(folder
                     .Write("servers.env",
                            "NGINX_PORT=4711\nMIRROR_PORT=4713\nPROXY_PORT=4712\nSERVER_USER=su\n"
                            "SERVER_PASSWORD=sp\nPROXY_USER=pu\nPROXY_PASSWORD=pp\n"
                            "SMALL_DRIVE=T:\n")
                     .empty());
    tvtest::HttpServers servers;
    std::string why;
    ASSERT_TRUE(tvtest::HttpServers::Load(folder.Path().string(), servers, why)) << why;
    EXPECT_EQ(servers.nginxPort, 4711);
    EXPECT_EQ(servers.mirrorPort, 4713);
    EXPECT_EQ(servers.proxyPort, 4712);
    EXPECT_EQ(servers.serverUser, "su");
    EXPECT_EQ(servers.serverPassword, "sp");
    EXPECT_EQ(servers.proxyUser, "pu");
    EXPECT_EQ(servers.proxyPassword, "pp");
    EXPECT_EQ(servers.smallDrive, "T:");
    EXPECT_EQ(servers.NginxUrl("a/b"), "http://127.0.0.1:4711/a/b");
    EXPECT_EQ(servers.ProxyAddress(), "127.0.0.1:4712");
    EXPECT_EQ(servers.WwwRoot(), folder.Path() / "www");
}

TEST(HttpServers, MissingOrPortlessFileIsReportedWithAReason)
{
    tvtest::TempFolder folder("tvservers");
    tvtest::HttpServers servers;
    std::string why;
    // With no servers.env at all, Load fails and its reason says the servers are not running.
    EXPECT_FALSE(tvtest::HttpServers::Load(folder.Path().string(), servers, why));
    EXPECT_NE(why.find("not running"), std::string::npos) << why;

    ASSERT_FALSE(folder.Write("servers.env", "SERVER_USER=su\n").empty());
    // Cleared so the second check cannot be met by the first failure's reason.
    why.clear();
    // A file that exists but has no port entries fails as well, with a reason naming the missing
    // ports.
    EXPECT_FALSE(tvtest::HttpServers::Load(folder.Path().string(), servers, why));
    EXPECT_NE(why.find("no ports"), std::string::npos) << why;
}

TEST(HttpServers, UnixPathsAreOpenedThroughWinesZDrive)
{
#ifdef _WIN32
    // On Windows builds an absolute Unix path is turned into Wine's Z: drive with backslashes, and
    // a path that already has a drive letter is left as it is.
    EXPECT_EQ(tvtest::WinePathOf("/work/build/httpservers"), "Z:\\work\\build\\httpservers");
    EXPECT_EQ(tvtest::WinePathOf("C:\\already\\windows"), "C:\\already\\windows");
#else
    // Elsewhere the path is returned unchanged.
    EXPECT_EQ(tvtest::WinePathOf("/work/build/httpservers"), "/work/build/httpservers");
#endif
}

}  // namespace
