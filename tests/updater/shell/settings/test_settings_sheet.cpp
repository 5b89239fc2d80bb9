// The settings sheet under Wine on the test desktop: each page's controls from the settings,
// their enabling rules, OK and Apply storing exactly what the settings reader reads back (the
// update mode also in the ini file), Cancel storing nothing, the proxy password kept
// protected, the port field refusing letters, one sheet at a time, the links switching the
// pages, and screenshots of both pages.
#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>
#include <prsht.h>

#include <shlobj.h>

#include <atomic>
#include <string>

#include "IniSettings.h"
#include "RegistrySettings.h"
#include "SettingsIds.h"
#include "SettingsSheet.h"
#include "TempFolder.h"
#include "TestDesktop.h"
#include "Waits.h"
#include "UniqueHandle.h"
#include "UpdaterMessages.h"

namespace {

// Waits end when the awaited state is reached; only a hang reaches the bound.
constexpr DWORD kWaitMs = static_cast<DWORD>(tvtest::kHangBound.count());
// Screenshots need more than this many distinct colours.
constexpr std::size_t kFewColours = 8;
// The id under which the sheet's Apply button is looked up.
constexpr int kApplyButtonId = 0x3021;
// The message number whose text the refused-storing box must show.
constexpr int kMsgRightsMissing = 513;
// The ini file each test starts with; Cancel compares the file against it byte for byte, and its
// 77 shows the rest of the file survives a write.
constexpr char kIniStart[] = "[Windows]\r\nMaxLogSize = 77\r\nUpdateBasesOnly = No\r\n";
// Looked for in the raw registry bytes to check it is not stored as plain text.
constexpr char kPassword[] = "Pr0xySecret";

// One sheet run on a thread of its own (as the program's window thread would).
class SheetRun {
public:
    // store_ is a copy, but its options and ini pointers reach the fixture's objects, so the
    // sheet's changes show in options_; the thread starts once every member is built.
    explicit SheetRun(const tvsettings::SettingsStore& store, HWND owner = nullptr)
        : store_(store), owner_(owner)
    {
        thread_.reset(::CreateThread(nullptr, 0, &SheetRun::Main, this, 0, nullptr));
    }
    ~SheetRun()
    {
        // Cancels a sheet still open so its thread ends before thread_ is released.
        HWND sheet = tvsettings::OpenSettingsSheet();
        if (sheet != nullptr && ::IsWindow(sheet)) ::PostMessageA(sheet, WM_COMMAND, IDCANCEL, 0);
        // Messages of this thread are handled meanwhile: an owner made here hears from the
        // sheet as it closes.
        tvtest::WaitUntil([&] { return Done(0); }, kWaitMs);
    }
    // The sheet once it is shown.
    HWND WaitForSheet()
    {
        // Returns null when no visible sheet appears in time.
        HWND sheet = nullptr;
        tvtest::WaitUntil(
            [&] {
                sheet = tvsettings::OpenSettingsSheet();
                return sheet != nullptr && ::IsWindowVisible(sheet);
            },
            kWaitMs);
        return sheet;
    }
    bool Done(DWORD ms) { return ::WaitForSingleObject(thread_.get(), ms) == WAIT_OBJECT_0; }

private:
    // The thread joins the test desktop itself; constructing the sheet runs it, so the thread
    // ends, and Done turns true, once the constructor returns.
    static DWORD WINAPI Main(void* param)
    {
        auto* self = static_cast<SheetRun*>(param);
        if (!tvtest::JoinTestDesktop().ok()) return 1;
        tvsettings::CSettingsSheet sheet(self->owner_, 0, self->store_);
        return 0;
    }

    tvsettings::SettingsStore store_;
    HWND owner_;
    tavro::UniqueHandle thread_;
};

// A window standing in for the main window: it records the help requests it receives.
class HelpOwner {
public:
    // The window is made on the constructing thread, so its help messages are handled only while
    // that thread pumps messages; the recorded context starts at 0 for each owner.
    HelpOwner()
    {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = &HelpOwner::Procedure;
        windowClass.hInstance = ::GetModuleHandleA(nullptr);
        windowClass.lpszClassName = kClassName;
        ::RegisterClassA(&windowClass);
        hwnd_ = ::CreateWindowExA(0, kClassName, "owner", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                  nullptr, nullptr, windowClass.hInstance, nullptr);
        lastContext_ = 0;
    }
    ~HelpOwner() { ::DestroyWindow(hwnd_); }
    HWND hwnd() const { return hwnd_; }
    static DWORD_PTR lastContext() { return lastContext_; }

private:
    static constexpr char kClassName[] = "TavroTestHelpOwner";
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_HELP) {
            const auto* help = reinterpret_cast<const HELPINFO*>(lParam);
            // Only window help requests record a context; others are answered but leave it
            // unchanged.
            if (help->iContextType == HELPINFO_WINDOW) lastContext_ = help->dwContextId;
            return TRUE;
        }
        return ::DefWindowProcA(window, message, wParam, lParam);
    }
    // Static because the window procedure is static, and atomic because it is written in the
    // procedure and read by the test's checks.
    static inline std::atomic<DWORD_PTR> lastContext_{0};
    HWND hwnd_ = nullptr;
};

// The page the sheet shows now.
HWND Page(HWND sheet)
{
    return PropSheet_GetCurrentPageHwnd(sheet);
}

// Reads up to 511 characters; a missing control gives an empty string.
std::string Text(HWND page, int id)
{
    char text[512] = {};
    ::GetDlgItemTextA(page, id, text, sizeof text);
    return text;
}

// Only BST_CHECKED counts; an indeterminate state reads as unchecked.
bool Checked(HWND page, int id)
{
    return ::SendDlgItemMessageA(page, id, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

bool Enabled(HWND page, int id)
{
    return ::IsWindowEnabled(::GetDlgItem(page, id)) != FALSE;
}

// Puts text into an edit as typing would end (the edit reports the change to its page).
void Type(HWND page, int id, const std::string& text)
{
    ::SendDlgItemMessageA(page, id, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void Press(HWND window, int id)
{
    tvtest::PressButton(::GetDlgItem(window, id));
}

// The page shown after a click on a link of the band.
HWND ShowPageByLink(HWND sheet, int linkId, int pageResource)
{
    HWND page = nullptr;
    const bool shown = tvtest::ClickUntil(
        ::GetDlgItem(sheet, linkId),
        [&] {
            page = Page(sheet);
            return page != nullptr && ::GetDlgItem(page, pageResource) != nullptr;
        },
        kWaitMs);
    return shown ? page : nullptr;
}

// Forces a full repaint and waits briefly so the capture shows the drawn window; a failed capture
// ends only this helper.
void SaveScreenshot(HWND sheet, const std::string& name)
{
    ::RedrawWindow(sheet, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    ::Sleep(300);
    const auto shot = tvtest::CaptureWindow(sheet);
    ASSERT_TRUE(shot.ok()) << shot.failure().Describe();
    EXPECT_GT(tvtest::DistinctColours(shot.value()), kFewColours) << name;
    const tavro::WinStatus saved =
        tvtest::SavePng(shot.value(), tvtest::ScreenshotFolder() + "/" + name + ".png");
    EXPECT_TRUE(saved.ok()) << saved.failure().Describe();
}

class SettingsSheetTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Joined first, so the windows the test thread creates live on the same desktop as the
        // sheet.
        ASSERT_TRUE(tvtest::JoinTestDesktop().ok());
        tvupd::BuildMessageTable();
        // A key per test, removed before and after, so no test sees another's values or leftovers
        // from an earlier run.
        key_ = std::string("Software\\Ostrel\\TavroUpdate\\Tests\\Sheet") +
               testing::UnitTest::GetInstance()->current_test_info()->name();
        ::RegDeleteTreeA(HKEY_LOCAL_MACHINE, key_.c_str());
        // A fresh ini file in the temporary folder for each test.
        iniPath_ = temp_.Write("tavro32.ini", kIniStart);
        tvupd::ReadIniSettings(iniPath_, options_, ini_);
        // Set after reading so every test starts from the direct mode.
        options_.proxyMode = tvupd::kProxyDirect;
        // The sheet writes into these fixture objects, which the tests then inspect directly.
        store_.options = &options_;
        store_.ini = &ini_;
        store_.registryKey = key_;
        // Not silent, so refusal boxes are shown and can be found.
        store_.silent = false;
    }
    void TearDown() override { ::RegDeleteTreeA(HKEY_LOCAL_MACHINE, key_.c_str()); }

    // The settings as the program's reader finds them in the registry and the ini file.
    tvupd::UpdateOptions ReadBack() const
    {
        tvupd::UpdateOptions read;
        tvupd::IniSettings ini;
        tvupd::ReadIniSettings(iniPath_, read, ini);
        tvupd::ReadRegistrySettings(read, key_);
        return read;
    }
    // The Cancel test expects the key never to be created.
    bool KeyExists() const
    {
        tavro::UniqueRegKey key;
        return ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_.c_str(), 0, KEY_READ, key.put()) ==
               ERROR_SUCCESS;
    }
    // The raw bytes of a value, empty when it is missing.
    std::string RawValue(const char* name) const
    {
        tavro::UniqueRegKey key;
        if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_.c_str(), 0, KEY_READ, key.put()) !=
            ERROR_SUCCESS)
            return {};
        char buffer[4096];
        DWORD size = sizeof buffer;
        if (::RegQueryValueExA(key.get(), name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer),
                               &size) != ERROR_SUCCESS)
            return {};
        return std::string(buffer, size);
    }

    tvtest::TempFolder temp_{"tvsettings"};
    std::string key_;
    std::string iniPath_;
    tvupd::UpdateOptions options_;
    tvupd::IniSettings ini_;
    tvsettings::SettingsStore store_;
};

// Official to mirror with OK, then back to official with Apply followed by Cancel.
TEST_F(SettingsSheetTest, UpdateSourceToAFolderWithOkAndBackWithApply)
{
    const std::string folder = temp_.Dir() + "mirror";
    {
        SheetRun run(store_);
        HWND sheet = run.WaitForSheet();
        ASSERT_NE(sheet, nullptr);
        HWND page = Page(sheet);
        EXPECT_TRUE(Checked(page, IDC_SOURCE_OFFICIAL));
        EXPECT_FALSE(Enabled(page, IDC_MIRROR_ADDRESS));
        EXPECT_FALSE(Enabled(page, IDC_MIRROR_BROWSE));
        Press(page, IDC_SOURCE_MIRROR);
        // The radio click is handled on the sheet's thread, so the enabling is awaited, not read
        // at once.
        ASSERT_TRUE(tvtest::WaitUntil([&] { return Enabled(page, IDC_MIRROR_ADDRESS); }, kWaitMs));
        EXPECT_TRUE(Enabled(page, IDC_MIRROR_BROWSE));
        Type(page, IDC_MIRROR_ADDRESS, folder);
        Press(sheet, IDOK);
        ASSERT_TRUE(run.Done(kWaitMs));
    }
    // Both what the reader finds and the in-memory options hold the folder.
    EXPECT_EQ(ReadBack().effective.updateUrl, folder);
    EXPECT_EQ(options_.effective.updateUrl, folder);
    {
        SheetRun run(store_);
        HWND sheet = run.WaitForSheet();
        ASSERT_NE(sheet, nullptr);
        HWND page = Page(sheet);
        EXPECT_TRUE(Checked(page, IDC_SOURCE_MIRROR));
        EXPECT_EQ(Text(page, IDC_MIRROR_ADDRESS), folder);
        EXPECT_TRUE(Enabled(page, IDC_MIRROR_ADDRESS));
        Press(page, IDC_SOURCE_OFFICIAL);
        ASSERT_TRUE(tvtest::WaitUntil([&] { return !Enabled(page, IDC_MIRROR_ADDRESS); }, kWaitMs));
        // Apply becomes enabled only after a change on the page, so it is awaited before the
        // press.
        ASSERT_TRUE(tvtest::WaitUntil(
            [&] { return ::IsWindowEnabled(::GetDlgItem(sheet, kApplyButtonId)) != FALSE; },
            kWaitMs));
        Press(sheet, kApplyButtonId);
        // Apply is handled on the sheet's thread, so the stored value is polled.
        ASSERT_TRUE(
            tvtest::WaitUntil([&] { return ReadBack().effective.updateUrl.empty(); }, kWaitMs));
        // The applied values reached the registry.
        EXPECT_TRUE(ReadBack().effective.registryPresent);
        Press(sheet, IDCANCEL);  // after Apply: what was applied stays
        ASSERT_TRUE(run.Done(kWaitMs));
    }
    EXPECT_EQ(ReadBack().effective.updateUrl, "");
    EXPECT_EQ(options_.effective.updateUrl, "");
}

// The visible dialog of the sheet's thread other than the sheet: the folder picker.
struct PickerSearch {
    // The sheet, which the search skips, and the picker found, null until one is.
    HWND sheet;
    HWND found;
};

// Takes the first visible standard dialog of the thread that is not the sheet itself.
BOOL CALLBACK FindPicker(HWND window, LPARAM data)
{
    auto* search = reinterpret_cast<PickerSearch*>(data);
    char className[16] = {};
    ::GetClassNameA(window, className, sizeof className);
    if (window == search->sheet || !::IsWindowVisible(window) || std::string(className) != "#32770")
        return TRUE;
    search->found = window;
    return FALSE;
}

// The picker runs on the sheet's thread, so only that thread's windows are searched.
HWND FolderPickerOf(HWND sheet)
{
    PickerSearch search{sheet, nullptr};
    ::EnumThreadWindows(::GetWindowThreadProcessId(sheet, nullptr), &FindPicker,
                        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

TEST_F(SettingsSheetTest, BrowsePutsTheChosenFolderInTheAddress)
{
    // A folder the picker's tree shows near its start (the user's documents).
    char documents[MAX_PATH] = {};
    // CSIDL_FLAG_CREATE creates the documents folder if it is missing, so the picker can select
    // it.
    ASSERT_EQ(
        ::SHGetFolderPathA(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, 0, documents),
        S_OK);
    const std::string folder = documents;
    SheetRun run(store_);
    HWND sheet = run.WaitForSheet();
    ASSERT_NE(sheet, nullptr);
    HWND page = Page(sheet);
    Press(page, IDC_SOURCE_MIRROR);
    ASSERT_TRUE(tvtest::WaitUntil([&] { return Enabled(page, IDC_MIRROR_BROWSE); }, kWaitMs));
    Press(page, IDC_MIRROR_BROWSE);
    HWND picker = nullptr;
    ASSERT_TRUE(
        tvtest::WaitUntil([&] { return (picker = FolderPickerOf(sheet)) != nullptr; }, kWaitMs));
    ::SendMessageA(picker, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(folder.c_str()));

    // Selection and OK are sent to the picker directly instead of clicking through its tree.
    Press(picker, IDOK);
    // Compared without case, because the picker may return the path in another case.
    ASSERT_TRUE(tvtest::WaitUntil(
        [&] { return _stricmp(Text(page, IDC_MIRROR_ADDRESS).c_str(), folder.c_str()) == 0; },
        kWaitMs))
        << Text(page, IDC_MIRROR_ADDRESS);
    Press(sheet, IDOK);
    ASSERT_TRUE(run.Done(kWaitMs));
    EXPECT_EQ(_stricmp(ReadBack().effective.updateUrl.c_str(), folder.c_str()), 0)
        << ReadBack().effective.updateUrl;
}

// kIniStart's "No" shows as all files checked; the tray icon starts checked.
TEST_F(SettingsSheetTest, UpdateModeGoesToTheIniFileAndTrayIconToTheRegistry)
{
    SheetRun run(store_);
    HWND sheet = run.WaitForSheet();
    ASSERT_NE(sheet, nullptr);
    HWND page = Page(sheet);
    EXPECT_TRUE(Checked(page, IDC_MODE_ALL));
    EXPECT_TRUE(Checked(page, IDC_SHOW_TRAY_ICON));
    Press(page, IDC_MODE_BASES);
    Press(page, IDC_SHOW_TRAY_ICON);
    ASSERT_TRUE(tvtest::WaitUntil(
        [&] { return Checked(page, IDC_MODE_BASES) && !Checked(page, IDC_SHOW_TRAY_ICON); },
        kWaitMs));
    Press(sheet, IDOK);
    ASSERT_TRUE(run.Done(kWaitMs));
    const tvupd::UpdateOptions read = ReadBack();
    EXPECT_TRUE(read.basesOnly);
    // The 77 from kIniStart, read back after the mode was written.
    EXPECT_EQ(read.maxLogSizeKb, 77u);  // the rest of the ini file kept
    EXPECT_FALSE(read.effective.showTrayIcon);
    EXPECT_TRUE(options_.basesOnly);
}

// Enabling per mode: system proxy enables only the account, direct enables nothing, user-defined
// enables address and account.
TEST_F(SettingsSheetTest, UserDefinedProxyWithAccountStoredAndPasswordProtected)
{
    SheetRun run(store_);
    HWND sheet = run.WaitForSheet();
    ASSERT_NE(sheet, nullptr);
    HWND page = ShowPageByLink(sheet, IDC_LINK_PROXY, IDC_PROXY_HOST);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(Checked(page, IDC_PROXY_DIRECT));
    struct Enabling {
        int radio;
        bool address;
        bool account;
    };
    const Enabling modes[] = {{IDC_PROXY_SYSTEM, false, true},
                              {IDC_PROXY_DIRECT, false, false},
                              {IDC_PROXY_USER_DEFINED, true, true}};
    for (const Enabling& m : modes) {
        Press(page, m.radio);
        ASSERT_TRUE(tvtest::WaitUntil([&] { return Checked(page, m.radio); }, kWaitMs));
        for (int id : {IDC_PROXY_HOST, IDC_PROXY_PORT, IDC_PROXY_ADDRESS_LABEL})
            EXPECT_EQ(Enabled(page, id), m.address) << m.radio << " " << id;
        for (int id :
             {IDC_PROXY_USER, IDC_PROXY_PASSWORD, IDC_PROXY_USER_LABEL, IDC_PROXY_PASSWORD_LABEL})
            EXPECT_EQ(Enabled(page, id), m.account) << m.radio << " " << id;
    }
    // The password edit hides its characters.
    EXPECT_NE(::GetWindowLongPtrA(::GetDlgItem(page, IDC_PROXY_PASSWORD), GWL_STYLE) & ES_PASSWORD,
              0);
    Type(page, IDC_PROXY_HOST, "proxy.example");
    Type(page, IDC_PROXY_PORT, "8080");
    Type(page, IDC_PROXY_USER, "alice");
    Type(page, IDC_PROXY_PASSWORD, kPassword);
    Press(sheet, IDOK);
    ASSERT_TRUE(run.Done(kWaitMs));

    const tvupd::UpdateOptions read = ReadBack();
    EXPECT_EQ(read.proxyMode, tvupd::kProxyUser);
    // Host and port are joined with a colon when stored.
    EXPECT_EQ(read.effective.updateProxy, "proxy.example:8080");
    EXPECT_EQ(read.effective.proxyUser, "alice");
    EXPECT_EQ(read.effective.proxyPassword, kPassword);
    const std::string stored = RawValue("ProxyPassword");
    EXPECT_FALSE(stored.empty());
    // The stored bytes exist but do not contain the password as plain text.
    EXPECT_EQ(stored.find(kPassword), std::string::npos);
}

// Changes on both pages, then Cancel: no key is created, the ini file is byte-identical and the
// in-memory options keep their start values.
TEST_F(SettingsSheetTest, CancelStoresNothing)
{
    SheetRun run(store_);
    HWND sheet = run.WaitForSheet();
    ASSERT_NE(sheet, nullptr);
    HWND general = Page(sheet);
    Press(general, IDC_SOURCE_MIRROR);
    ASSERT_TRUE(tvtest::WaitUntil([&] { return Enabled(general, IDC_MIRROR_ADDRESS); }, kWaitMs));
    Type(general, IDC_MIRROR_ADDRESS, "C:\\Mirror");
    Press(general, IDC_MODE_BASES);
    Press(general, IDC_SHOW_TRAY_ICON);
    HWND proxy = ShowPageByLink(sheet, IDC_LINK_PROXY, IDC_PROXY_HOST);
    ASSERT_NE(proxy, nullptr);
    Press(proxy, IDC_PROXY_USER_DEFINED);
    ASSERT_TRUE(tvtest::WaitUntil([&] { return Enabled(proxy, IDC_PROXY_HOST); }, kWaitMs));
    Type(proxy, IDC_PROXY_HOST, "proxy.example");
    Type(proxy, IDC_PROXY_PASSWORD, kPassword);
    Press(sheet, IDCANCEL);
    ASSERT_TRUE(run.Done(kWaitMs));
    EXPECT_FALSE(KeyExists());
    EXPECT_EQ(temp_.Read("tavro32.ini"), kIniStart);
    EXPECT_EQ(options_.effective.updateUrl, "");
    EXPECT_FALSE(options_.basesOnly);
    EXPECT_EQ(options_.proxyMode, tvupd::kProxyDirect);
    EXPECT_EQ(options_.effective.proxyPassword, "");
}

// Each stored address gets its own sheet, cancelled after the check; "80x" is not digits, so it
// stays in the host.
TEST_F(SettingsSheetTest, StoredProxyAddressShowsHostAndPortApart)
{
    struct Case {
        const char* stored;
        const char* host;
        const char* port;
    };
    const Case cases[] = {{"http://proxy.example:3128", "http://proxy.example", "3128"},
                          {"proxy.example:80x", "proxy.example:80x", ""}};
    for (const Case& c : cases) {
        options_.proxyMode = tvupd::kProxyUser;
        options_.effective.updateProxy = c.stored;
        SheetRun run(store_);
        HWND sheet = run.WaitForSheet();
        ASSERT_NE(sheet, nullptr);
        HWND page = ShowPageByLink(sheet, IDC_LINK_PROXY, IDC_PROXY_HOST);
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(Checked(page, IDC_PROXY_USER_DEFINED)) << c.stored;
        EXPECT_EQ(Text(page, IDC_PROXY_HOST), c.host);
        EXPECT_EQ(Text(page, IDC_PROXY_PORT), c.port);
        Press(sheet, IDCANCEL);
        ASSERT_TRUE(run.Done(kWaitMs));
    }
}

// Letter X is dropped, and the expected "80801" is one digit short of the six typed, so the field
// also holds at most five characters.
TEST_F(SettingsSheetTest, PortFieldTakesDigitsOnlyFromTheKeyboard)
{
    options_.proxyMode = tvupd::kProxyUser;
    SheetRun run(store_);
    HWND sheet = run.WaitForSheet();
    ASSERT_NE(sheet, nullptr);
    HWND page = ShowPageByLink(sheet, IDC_LINK_PROXY, IDC_PROXY_HOST);
    ASSERT_NE(page, nullptr);
    HWND port = ::GetDlgItem(page, IDC_PROXY_PORT);
    ASSERT_TRUE(tvtest::ClickWindow(port).ok());
    ASSERT_TRUE(tvtest::WaitForKeyboardFocus(port, kWaitMs));
    for (WORD key : {WORD('8'), WORD('X'), WORD('0'), WORD('8'), WORD('0'), WORD('1'), WORD('2')})
        ASSERT_TRUE(tvtest::PressKey(key).ok());
    EXPECT_TRUE(tvtest::WaitUntil([&] { return Text(page, IDC_PROXY_PORT) == "80801"; }, kWaitMs))
        << Text(page, IDC_PROXY_PORT);
}

// The first sheet stays the open one and its thread keeps running.
TEST_F(SettingsSheetTest, ASecondRequestWhileOpenShowsNoSecondSheet)
{
    SheetRun run(store_);
    HWND sheet = run.WaitForSheet();
    ASSERT_NE(sheet, nullptr);
    tvsettings::CSettingsSheet again(nullptr, 0, store_);  // returns at once
    EXPECT_EQ(tvsettings::OpenSettingsSheet(), sheet);
    EXPECT_FALSE(run.Done(0));
}

// A 300-character key name is longer than the registry allows, so storing fails; the in-memory
// options still get the unchecked tray icon.
TEST_F(SettingsSheetTest, StoringRefusedShowsTheRightsMessageAndKeepsTheValues)
{
    store_.registryKey = "Software\\Ostrel\\TavroUpdate\\Tests\\" + std::string(300, 'k');
    SheetRun run(store_);
    HWND sheet = run.WaitForSheet();
    ASSERT_NE(sheet, nullptr);
    HWND page = Page(sheet);
    Press(page, IDC_SHOW_TRAY_ICON);
    ASSERT_TRUE(tvtest::WaitUntil([&] { return !Checked(page, IDC_SHOW_TRAY_ICON); }, kWaitMs));
    Press(sheet, IDOK);
    HWND box = nullptr;
    const std::string expected = tvupd::MessageText(kMsgRightsMissing);
    ASSERT_TRUE(tvtest::WaitUntil(
        [&] {
            // Walks every top-level dialog until one shows the expected main text and is visible.
            box = ::FindWindowExA(nullptr, nullptr, "#32770", nullptr);
            while (box != nullptr) {
                char text[512] = {};
                ::GetDlgItemTextA(box, 1165, text, sizeof text);  // the box's main text
                if (expected == text && ::IsWindowVisible(box)) return true;
                box = ::FindWindowExA(nullptr, box, "#32770", nullptr);
            }
            return false;
        },
        kWaitMs));
    SaveScreenshot(box, "settings_rights_missing");
    ::PostMessageA(box, WM_CLOSE, 0, 0);
    // Closing the box lets the sheet close and its thread end.
    ASSERT_TRUE(run.Done(kWaitMs));
    EXPECT_FALSE(options_.effective.showTrayIcon);
}

// The owner is made on the test thread, whose message pumping during the waits lets it record the
// help request.
TEST_F(SettingsSheetTest, HelpButtonAsksTheOwnerForThePagesHelp)
{
    HelpOwner owner;
    ASSERT_NE(owner.hwnd(), nullptr);
    SheetRun run(store_, owner.hwnd());
    HWND sheet = run.WaitForSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(::GetWindow(sheet, GW_OWNER), owner.hwnd());
    struct Case {
        int link;
        int pageItem;
        int pageResource;
    };
    const Case cases[] = {{IDC_LINK_PROXY, IDC_PROXY_HOST, IDD_SETTINGS_PROXY},
                          {IDC_LINK_GENERAL, IDC_MIRROR_ADDRESS, IDD_SETTINGS_GENERAL}};
    for (const Case& c : cases) {
        ASSERT_NE(ShowPageByLink(sheet, c.link, c.pageItem), nullptr);
        // What the help button sends when clicked.
        ::PostMessageA(sheet, WM_COMMAND, MAKEWPARAM(IDHELP, BN_CLICKED),
                       reinterpret_cast<LPARAM>(::GetDlgItem(sheet, IDHELP)));
        // Each page has its own help context, keyed by the page's dialog resource.
        const DWORD_PTR expected = tvsettings::SettingsHelpContext(c.pageResource);
        EXPECT_TRUE(
            tvtest::WaitUntil([&] { return HelpOwner::lastContext() == expected; }, kWaitMs))
            << c.pageResource;
    }
}

// Pages switched by index, 1 for proxy and 0 for general, still move the dot to the shown page's
// link.
TEST_F(SettingsSheetTest, PageChangedWithoutTheLinksMovesTheSelectedLinkAndDot)
{
    SheetRun run(store_);
    HWND sheet = run.WaitForSheet();
    ASSERT_NE(sheet, nullptr);
    struct Case {
        int page;
        int dotShown;
        int dotHidden;
    };
    const Case cases[] = {{1, IDC_DOT_PROXY, IDC_DOT_GENERAL}, {0, IDC_DOT_GENERAL, IDC_DOT_PROXY}};
    for (const Case& c : cases) {
        // As the framework's own page keys do it.
        PropSheet_SetCurSel(sheet, nullptr, c.page);
        EXPECT_TRUE(tvtest::WaitUntil(
            [&] {
                return ::IsWindowVisible(::GetDlgItem(sheet, c.dotShown)) &&
                       !::IsWindowVisible(::GetDlgItem(sheet, c.dotHidden));
            },
            kWaitMs))
            << c.page;
    }
}

// Modes 0 to 12 are accepted; 13 and negative modes are refused.
TEST(CBkDialogST, DrawingModesAboveTwelveAreRefused)
{
    tvsettings::CBkDialogST background;
    const std::pair<int, bool> cases[] = {
        {0, true}, {10, true}, {12, true}, {13, false}, {-1, false}};
    for (const auto& [mode, accepted] : cases)
        EXPECT_EQ(background.SetMode(mode).ok(), accepted) << mode;
}

// Stored values fill both pages before the sheet opens, so the screenshots show filled fields.
TEST_F(SettingsSheetTest, ScreenshotsOfBothPagesWithTheirLinkAndDotStates)
{
    options_.effective.updateUrl = "\\\\server\\updates";
    options_.proxyMode = tvupd::kProxyUser;
    options_.effective.updateProxy = "proxy.example:8080";
    options_.effective.proxyUser = "alice";
    options_.effective.proxyPassword = kPassword;
    SheetRun run(store_);
    HWND sheet = run.WaitForSheet();
    ASSERT_NE(sheet, nullptr);
    char title[256] = {};
    ::GetWindowTextA(sheet, title, sizeof title);
    EXPECT_STREQ(title, "Settings - Tavro Updater for Windows");
    RECT frame;
    ::GetWindowRect(sheet, &frame);
    // The sheet is wider than its pages, yet its left edge stays on the screen.
    EXPECT_GE(frame.left, 0);  // widened for the band, still on the screen
    struct Shown {
        int link;
        int pageItem;
        int dotShown;
        int dotHidden;
        const char* name;
    };
    const Shown pages[] = {
        {IDC_LINK_PROXY, IDC_PROXY_HOST, IDC_DOT_PROXY, IDC_DOT_GENERAL, "settings_page_proxy"},
        {IDC_LINK_GENERAL, IDC_MIRROR_ADDRESS, IDC_DOT_GENERAL, IDC_DOT_PROXY,
         "settings_page_general"},
    };
    for (const Shown& p : pages) {
        HWND page = ShowPageByLink(sheet, p.link, p.pageItem);
        ASSERT_NE(page, nullptr) << p.name;
        EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(sheet, p.dotShown))) << p.name;
        EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(sheet, p.dotHidden))) << p.name;
        SaveScreenshot(sheet, p.name);
    }
    // The mouse over the other link: its hover state.
    RECT link;
    ::GetWindowRect(::GetDlgItem(sheet, IDC_LINK_PROXY), &link);
    ::SetCursorPos(link.left + 5, link.top + 5);
    ::Sleep(200);
    SaveScreenshot(sheet, "settings_page_general_link_hover");
    HWND page = Page(sheet);
    // The general page shows the address from the stored options.
    EXPECT_NE(Text(page, IDC_MIRROR_ADDRESS), "");
}

}  // namespace
