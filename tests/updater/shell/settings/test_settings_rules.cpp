// The settings sheet's rules without windows: the proxy address split and joined, the mode
// shown for a stored mode, and what each page takes over into the settings.
#include <gtest/gtest.h>

#include "SettingsRules.h"

namespace {

using tvsettings::GeneralValues;
using tvsettings::ProxyValues;
using tvupd::UpdateOptions;

// An address and the host and port it is expected to split into.
struct SplitCase {
    const char* address;
    const char* host;
    const char* port;
};

TEST(SplitProxyAddress, HostAndPortApart)
{
    const SplitCase cases[] = {
        {"proxy.example:8080", "proxy.example", "8080"},
        {"http://proxy.example:3128", "http://proxy.example", "3128"},
        {"proxy.example:80a", "proxy.example:80a", ""},
        {"http://proxy.example", "http://proxy.example", ""},
        {"proxy.example", "proxy.example", ""},
        {"proxy.example:", "proxy.example", ""},
        {"", "", ""},
    };
    for (const SplitCase& c : cases) {
        tvsettings::ProxyAddressParts parts = tvsettings::SplitProxyAddress(c.address);
        EXPECT_EQ(parts.host, c.host) << c.address;
        EXPECT_EQ(parts.port, c.port) << c.address;
    }
}

// The colon appears only with a non-empty port, so an empty port gives the bare host.
TEST(JoinProxyAddress, ColonOnlyWithAPort)
{
    EXPECT_EQ(tvsettings::JoinProxyAddress("proxy.example", "8080"), "proxy.example:8080");
    EXPECT_EQ(tvsettings::JoinProxyAddress("proxy.example", ""), "proxy.example");
}

// Stored modes 0, 1 and 2 show as they are; 3 and -1 show as 0.
TEST(ShownProxyMode, ModesOutsideTheThreeShowAsDirect)
{
    const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {-1, 0}};
    for (const auto& [stored, shown] : cases)
        EXPECT_EQ(tvsettings::ShownProxyMode(stored), shown) << stored;
}

// A stored address marks the mirror choice; taking over with the mirror off stores an empty
// address whatever the field's text.
TEST(TakeOverGeneral, OfficialServersStoreAnEmptyAddress)
{
    UpdateOptions options;
    options.effective.updateUrl = "\\\\server\\mirror";
    GeneralValues values = tvsettings::GeneralValuesFrom(options);
    EXPECT_TRUE(values.mirror);
    values.mirror = false;  // the address field is disabled, its text stays
    // False: the update mode did not change, so the ini file is not written.
    EXPECT_FALSE(tvsettings::TakeOverGeneral(options, values));
    EXPECT_EQ(options.effective.updateUrl, "");
    values.mirror = true;
    values.mirrorUrl = "C:\\Mirror";
    tvsettings::TakeOverGeneral(options, values);
    EXPECT_EQ(options.effective.updateUrl, "C:\\Mirror");
}

// Trace: choosing bases only from "all" writes the ini and keeps it; from an all-files run the ini
// gets bases only while FinishModeChange returns the run to all files; no change writes nothing.
TEST(TakeOverGeneral, ModeChangeAsksForTheIniAndAllFilesModeKeepsRunning)
{
    struct Case {
        bool updateAll;
        bool chosenBasesOnly;
        bool iniWritten;
        bool basesOnlyAfter;
    };
    const Case cases[] = {
        {false, true, true, true},
        {true, true, true, false},  // the ini gets the new mode, the run keeps all files
        {false, false, false, false},
    };
    for (const Case& c : cases) {
        UpdateOptions options;
        options.updateAll = c.updateAll;
        GeneralValues values = tvsettings::GeneralValuesFrom(options);
        values.basesOnly = c.chosenBasesOnly;
        // The tray icon is taken over in every case, whether or not the ini is written.
        values.showTrayIcon = false;
        const bool iniWritten = tvsettings::TakeOverGeneral(options, values);
        EXPECT_EQ(iniWritten, c.iniWritten);
        if (iniWritten) {
            EXPECT_TRUE(options.basesOnly);  // what the ini file receives
            tvsettings::FinishModeChange(options);
        }
        EXPECT_EQ(options.basesOnly, c.basesOnlyAfter);
        EXPECT_FALSE(options.effective.showTrayIcon);
    }
}

TEST(TakeOverProxy, ModeAddressAndAccount)
{
    UpdateOptions options;
    options.effective.updateProxy = "http://old:1";
    ProxyValues values = tvsettings::ProxyValuesFrom(options);
    EXPECT_EQ(values.host, "http://old");
    EXPECT_EQ(values.port, "1");
    values = {tvupd::kProxyUser, "proxy.example", "", "alice", "s3cret"};
    tvsettings::TakeOverProxy(options, values);
    EXPECT_EQ(options.proxyMode, tvupd::kProxyUser);
    EXPECT_EQ(options.effective.proxyModeName, "UserProxy");
    EXPECT_EQ(options.effective.updateProxy, "proxy.example");
    EXPECT_EQ(options.effective.proxyUser, "alice");
    EXPECT_EQ(options.effective.proxyPassword, "s3cret");
}

}  // namespace
