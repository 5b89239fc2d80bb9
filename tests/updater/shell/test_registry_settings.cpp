// Registry settings under Wine's real registry: effective texts, the moved-to-registry marker,
// the proxy-mode rules and passwords protected by the data-protection service.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "IniSettings.h"
#include "CommandLine.h"
#include "IniTokenizer.h"
#include "PasswordProtect.h"
#include "AccessControl.h"
#include "AccessLists.h"
#include "RegistrySettings.h"
#include "UniqueHandle.h"

using namespace tvupd;

namespace {

// A settings key of the test's own under the local machine, removed before and after.
class RegistrySettingsTest : public ::testing::Test {
protected:
    // Each test gets its own key named after the test under the local machine. Any leftover from
    // an earlier run is deleted, so old values cannot leak in.
    void SetUp() override
    {
        key_ = std::string("Software\\Ostrel\\TavroUpdate\\Tests\\") +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, key_.c_str());
    }
    // Deletes the whole tree, so values written by the test do not outlive it.
    void TearDown() override { RegDeleteTreeA(HKEY_LOCAL_MACHINE, key_.c_str()); }

    // Opens or creates the test key with full access. It uses EXPECT rather than ASSERT because
    // gtest's ASSERT macros only work in functions returning void.
    tavro::UniqueRegKey Create()
    {
        tavro::UniqueRegKey k;
        EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, k.put(), nullptr),
                  ERROR_SUCCESS);
        return k;
    }
    // Stores the text with its terminating zero (size + 1), as ordinary REG_SZ writers do.
    void SetText(const char* name, const std::string& value)
    {
        tavro::UniqueRegKey k = Create();
        RegSetValueExA(k.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));
    }
    // Stores exactly the given bytes under any type with no terminator added. This lets tests
    // write empty values and texts without a terminator.
    void SetRaw(const char* name, DWORD type, const std::string& data)
    {
        tavro::UniqueRegKey k = Create();
        RegSetValueExA(k.get(), name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                       static_cast<DWORD>(data.size()));
    }
    void SetDword(const char* name, DWORD value)
    {
        tavro::UniqueRegKey k = Create();
        RegSetValueExA(k.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                       sizeof value);
    }
    // Reads a value's type and raw bytes, up to 4096 of them. It returns false when the key or the
    // value is missing. Text data keeps any stored terminator, so callers compare through c_str.
    bool Raw(const char* name, DWORD& type, std::string& data)
    {
        tavro::UniqueRegKey k;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_.c_str(), 0, KEY_READ, k.put()) != ERROR_SUCCESS)
            return false;
        char buffer[4096];
        DWORD size = sizeof buffer;
        LONG rc =
            RegQueryValueExA(k.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
        if (rc != ERROR_SUCCESS) return false;
        data.assign(buffer, size);
        return true;
    }

    std::string key_;
};

// Without the key, ReadRegistrySettings returns false and the effective values are copied from the
// ini. The ini values keep their text. UserProxy with no proxy address falls back to Direct, and
// the tray icon defaults to shown.
TEST_F(RegistrySettingsTest, WithoutTheKeyTheIniCopiesRule)
{
    UpdateOptions o;
    o.ini.updateUrl = "http://ini/";
    o.ini.password = "iniPass";
    o.ini.proxyModeName = "userproxy";
    o.proxyMode = kProxyUser;
    EXPECT_FALSE(ReadRegistrySettings(o, key_));
    EXPECT_FALSE(o.effective.registryPresent);
    EXPECT_EQ(o.effective.updateUrl, "http://ini/");
    EXPECT_EQ(o.effective.urlPassword, "iniPass");
    EXPECT_EQ(o.effective.updateProxy, "");
    EXPECT_EQ(o.ini.updateUrl, "http://ini/");
    EXPECT_EQ(o.proxyMode, kProxyDirect);  // UserProxy without a proxy address
    EXPECT_TRUE(o.effective.showTrayIcon);
}

// A proxy address with no ProxyMode value selects UserProxy. A URL found in the registry wins, and
// the ini URL is replaced by kObsoleteMarker. The user name is absent from the registry, so its
// effective value comes from the ini, which is left unmarked.
TEST_F(RegistrySettingsTest, ProxyAddressWithoutModeSelectsUserProxy)
{
    SetText("UpdateProxy", "proxy.local:3128");
    SetText("UpdateUrl", "http://reg/");
    UpdateOptions o;
    o.ini.updateUrl = "http://ini/";
    o.ini.userName = "iniUser";
    EXPECT_TRUE(ReadRegistrySettings(o, key_));
    EXPECT_EQ(o.proxyMode, kProxyUser);
    EXPECT_EQ(o.effective.updateProxy, "proxy.local:3128");
    EXPECT_EQ(o.effective.updateUrl, "http://reg/");
    EXPECT_EQ(o.ini.updateUrl, kObsoleteMarker);
    EXPECT_EQ(o.effective.urlUser, "iniUser");  // absent value: the ini copy
    EXPECT_EQ(o.ini.userName, "iniUser");
}

// Mode names match regardless of case. An unknown name selects the IE proxy, and UserProxy with an
// empty address becomes Direct. In every row the ini mode name is marked obsolete, because a
// ProxyMode value was found.
TEST_F(RegistrySettingsTest, ModeNamesAndTheirRules)
{
    struct Case {
        const char* mode;
        const char* proxy;
        int expected;
    };
    const Case cases[] = {{"Direct", "p:1", kProxyDirect},
                          {"ieproxy", "p:1", kProxyIE},
                          {"UserProxy", "p:1", kProxyUser},
                          {"UserProxy", "", kProxyDirect},
                          {"Nonsense", "", kProxyIE}};
    for (const Case& c : cases) {
        // Clears the key, so each row starts with only the two values written below it.
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, key_.c_str());
        SetText("ProxyMode", c.mode);
        SetText("UpdateProxy", c.proxy);
        UpdateOptions o;
        ReadRegistrySettings(o, key_);
        EXPECT_EQ(o.proxyMode, c.expected) << c.mode << " " << c.proxy;
        EXPECT_EQ(o.ini.proxyModeName, kObsoleteMarker);
    }
}

// Empty values count as present. They give empty effective texts instead of falling back to the
// ini copies, and the ini password is still marked obsolete. A DWORD of 0 hides the tray icon.
TEST_F(RegistrySettingsTest, EmptyValuesGiveEmptyTextsAndTrayDwordIsRead)
{
    SetRaw("UrlUser", REG_SZ, std::string());
    SetRaw("UrlPassword", REG_BINARY, std::string());
    SetDword("ShowTrayIcon", 0);
    UpdateOptions o;
    o.ini.userName = "iniUser";
    o.ini.password = "iniPass";
    ASSERT_TRUE(ReadRegistrySettings(o, key_));
    EXPECT_EQ(o.effective.urlUser, "");
    EXPECT_EQ(o.effective.urlPassword, "");
    EXPECT_EQ(o.ini.password, kObsoleteMarker);
    EXPECT_FALSE(o.effective.showTrayIcon);

    // Replaces the DWORD with a REG_SZ value. A ShowTrayIcon of any other type is ignored, so the
    // default of shown applies.
    SetText("ShowTrayIcon", "1");  // not a DWORD: ignored
    UpdateOptions p;
    ReadRegistrySettings(p, key_);
    EXPECT_TRUE(p.effective.showTrayIcon);
}

// Passwords in the older scrambled form are still read. That covers the 64-byte padded form and
// the 70-byte one that is longer than 64. A text stored without its terminator is read whole.
TEST_F(RegistrySettingsTest, LegacyScrambledPasswordReadsBack)
{
    std::string stored = ScrambleLegacyPassword("OldSecret", "UrlPassword");
    ASSERT_EQ(stored.size(), 64u);
    SetRaw("UrlPassword", REG_SZ, stored);
    SetRaw("ProxyPassword", REG_SZ, ScrambleLegacyPassword(std::string(70, 'p'), "ProxyPassword"));
    SetRaw("UrlUser", REG_SZ, std::string("joe"));
    UpdateOptions o;
    ASSERT_TRUE(ReadRegistrySettings(o, key_));
    EXPECT_EQ(o.effective.urlPassword, "OldSecret");
    EXPECT_EQ(o.effective.proxyPassword, std::string(70, 'p'));
    EXPECT_EQ(o.effective.urlUser, "joe");  // a text stored without its terminator
}

// Saving writes each password as REG_BINARY that does not contain the plain text, the proxy mode
// as its name, and the tray flag as a DWORD. Reading the key back yields the same options.
TEST_F(RegistrySettingsTest, SavedPasswordsAreProtectedAndReadBack)
{
    UpdateOptions o;
    o.effective.updateUrl = "http://mirror/";
    o.effective.urlUser = "joe";
    o.effective.urlPassword = "S3cret-Url";
    o.effective.updateProxy = "proxy:8080";
    o.effective.proxyUser = "pu";
    o.effective.proxyPassword = "S3cret-Proxy";
    o.effective.showTrayIcon = false;
    o.proxyMode = kProxyUser;
    ASSERT_TRUE(SaveRegistrySettings(o, key_));

    DWORD type = 0;
    std::string data;
    ASSERT_TRUE(Raw("UrlPassword", type, data));
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(data.find("S3cret-Url"), std::string::npos);
    ASSERT_TRUE(Raw("ProxyPassword", type, data));
    EXPECT_EQ(data.find("S3cret-Proxy"), std::string::npos);
    ASSERT_TRUE(Raw("ProxyMode", type, data));
    // Compared through c_str because the stored text includes its terminating zero.
    EXPECT_STREQ(data.c_str(), "UserProxy");
    ASSERT_TRUE(Raw("ShowTrayIcon", type, data));
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));

    UpdateOptions r;
    ASSERT_TRUE(ReadRegistrySettings(r, key_));
    EXPECT_EQ(r.effective.updateUrl, "http://mirror/");
    EXPECT_EQ(r.effective.urlUser, "joe");
    EXPECT_EQ(r.effective.urlPassword, "S3cret-Url");
    EXPECT_EQ(r.effective.proxyPassword, "S3cret-Proxy");
    EXPECT_EQ(r.proxyMode, kProxyUser);
    EXPECT_FALSE(r.effective.showTrayIcon);
}

// The key with the passwords: the system and the administrators only, whatever list an older
// key had (here one that let everyone read it).
TEST_F(RegistrySettingsTest, KeyWithThePasswordsCarriesTheSecretsList)
{
    {
        // The inner block closes this handle before SaveRegistrySettings opens the key again.
        tavro::UniqueRegKey key;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, key.put(), nullptr),
                  ERROR_SUCCESS);
        // Gives the key an older access list that also lets everyone read it.
        ASSERT_TRUE(tavro::ApplyProtectedDacl(
            key.get(), SE_REGISTRY_KEY, "D:P(A;CI;KA;;;SY)(A;CI;KA;;;BA)(A;CI;KR;;;WD)", key_));
    }
    UpdateOptions o;
    o.effective.proxyPassword = "S3cret-Proxy";
    ASSERT_TRUE(SaveRegistrySettings(o, key_));
    // Reads the list back through a "MACHINE\\" path. It must equal SecretsKeySddl entry for
    // entry, with the WD entry written above gone.
    auto read = tavro::DaclSddlOfObject("MACHINE\\" + key_, SE_REGISTRY_KEY);
    ASSERT_TRUE(read) << read.failure().Describe();
    EXPECT_EQ(tvtest::AcesOf(read.value()), tvtest::RenderedAces(tavro::SecretsKeySddl()));
    EXPECT_EQ(read.value().find("WD"), std::string::npos) << read.value();
}

// Default options have an empty password, but the save still writes the value, with zero bytes.
// data starts as "x" to prove that Raw replaced it.
TEST_F(RegistrySettingsTest, EmptyPasswordIsStoredAsAnEmptyValue)
{
    UpdateOptions o;
    ASSERT_TRUE(SaveRegistrySettings(o, key_));
    DWORD type = 0;
    std::string data = "x";
    ASSERT_TRUE(Raw("UrlPassword", type, data));
    EXPECT_TRUE(data.empty());
}

// The ini supplies all values, since the key does not exist yet. After a successful save, the
// rendered ini drops the six keys now held in the registry and keeps unrelated ones such as
// LimitLog. A fresh read then gets the values from the registry.
TEST_F(RegistrySettingsTest, AfterASaveTheIniLosesTheSixMovedKeys)
{
    UpdateOptions o;
    IniSettings s;
    ReadIniText(
        "[Windows]\r\nUpdateURL = http://ini/\r\nUserName = joe\r\nPassword = pw\r\n"
        "ProxyMode = Direct\r\nProxyUserName = pu\r\nProxyPassword = pp\r\nLimitLog = No\r\n",
        o, s);
    ReadRegistrySettings(o, key_);
    EXPECT_EQ(o.effective.urlPassword, "pw");
    ASSERT_TRUE(SaveRegistrySettings(o, key_));
    std::string text = RenderIniText(o, s);
    std::vector<std::string> t;
    // Searching for a newline, then the key, then a space finds the key only at the start of a
    // line, as in "Key = value".
    for (const char* key :
         {"UpdateURL", "UserName", "Password", "ProxyMode", "ProxyUserName", "ProxyPassword"})
        EXPECT_EQ(text.find(std::string("\n") + key + " "), std::string::npos) << key;
    EXPECT_NE(text.find("LimitLog = No"), std::string::npos);
    EXPECT_EQ(text.find("pw"), std::string::npos);
    UpdateOptions r;
    ReadRegistrySettings(r, key_);
    EXPECT_EQ(r.effective.updateUrl, "http://ini/");
    EXPECT_EQ(r.effective.urlPassword, "pw");
}

// SaveRegistrySettings fails when the key cannot be created. The effective values typed in are
// then replaced by the ini copies again, and the ini values are not marked obsolete.
TEST_F(RegistrySettingsTest, FailedSaveWithoutStoredSettingsFallsBackToTheIniCopies)
{
    // A key name beyond the registry's 255-character limit cannot be created.
    const std::string unwritable = key_ + "\\" + std::string(300, 'k');
    UpdateOptions o;
    o.ini.updateUrl = "http://ini/";
    o.ini.password = "iniPass";
    ReadRegistrySettings(o, unwritable);
    ASSERT_FALSE(o.effective.registryPresent);
    o.effective.updateUrl = "http://typed-in/";
    o.effective.urlPassword = "typed";
    const tavro::WinStatus saved = SaveRegistrySettings(o, unwritable);
    ASSERT_FALSE(saved);
    // The failure names the key that could not be created.
    EXPECT_EQ(saved.failure().operation, "RegCreateKeyExA");
    // The subject carries the root key's name in front of the path that was passed in.
    EXPECT_EQ(saved.failure().subject, "HKEY_LOCAL_MACHINE\\" + unwritable);
    EXPECT_NE(saved.failure().error, 0u);
    EXPECT_EQ(o.effective.updateUrl, "http://ini/");
    EXPECT_EQ(o.effective.urlPassword, "iniPass");
    EXPECT_EQ(o.ini.updateUrl, "http://ini/");  // no marker after a failed save
}

// Values are applied in a fixed order: ini, then registry, then command line, each overriding the
// one before. A ini-only value such as MaxLogSize survives all three.
TEST_F(RegistrySettingsTest, IniThenRegistryThenCommandLineEachOverrideTheEarlier)
{
    SetText("ProxyMode", "UserProxy");
    SetText("UpdateProxy", "proxy:3128");
    SetText("UpdateUrl", "http://registry/");
    UpdateOptions o;
    IniSettings s;
    ReadIniText("[Windows]\r\nProxyMode = Direct\r\nUpdateURL = http://ini/\r\nMaxLogSize = 9\r\n",
                o, s);
    EXPECT_EQ(o.proxyMode, kProxyDirect);
    ReadRegistrySettings(o, key_);
    EXPECT_EQ(o.proxyMode, kProxyUser);
    EXPECT_EQ(o.effective.updateUrl, "http://registry/");
    std::vector<std::string> words =
        SplitCommandLine("tavroupw.exe", "/UPM:IEProxy /URL:http://cmd/");
    // The words rejected while collecting are copied into the vector given to ParseOptions.
    OptionWords w = CollectOptionWords(words, o);
    std::vector<std::string> rejected = w.rejected;
    EXPECT_TRUE(ParseOptions(w.options, o, rejected));
    EXPECT_EQ(o.proxyMode, kProxyIE);
    EXPECT_EQ(o.cmdUrl, "http://cmd/");
    // /URL sets cmdUrl only and leaves the registry URL in the effective settings.
    EXPECT_EQ(o.effective.updateUrl, "http://registry/");  // kept for the server choice
    EXPECT_EQ(o.maxLogSizeKb, 9u);
}

// The protected blob never contains the plain text and unprotects back to it. Input that is not a
// blob fails, and the failure names CryptUnprotectData with a nonzero error.
TEST(PasswordProtect, MachineScopeRoundTripHidesTheText)
{
    std::string blob, back;
    ASSERT_TRUE(ProtectPassword("Pa55word", blob));
    EXPECT_EQ(blob.find("Pa55word"), std::string::npos);
    ASSERT_TRUE(UnprotectPassword(blob, back));
    EXPECT_EQ(back, "Pa55word");
    const tavro::WinStatus garbage = UnprotectPassword("not a protected blob", back);
    ASSERT_FALSE(garbage);
    EXPECT_EQ(garbage.failure().operation, "CryptUnprotectData");
    EXPECT_NE(garbage.failure().error, 0u);
}

}  // namespace
