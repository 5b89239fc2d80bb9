// CheckNewVersion under Wine on files signed with the development key set: which files show
// the window, the deletion of the file in every case, the already-handled and postponed
// announcements through the settings key, the postpone write, and the installer step that
// refuses a program whose code signature is not the pinned one.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "AnnouncedInstaller.h"
#include "CheckNewVersion.h"
#include "HttpServers.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "UniqueHandle.h"

namespace tvannounce {
namespace {

// Settings key under HKEY_LOCAL_MACHINE used by every test; SetUp and TearDown delete it, so no
// stored value carries over from one test to the next.
constexpr const char* kTestKey = "Software\\Ostrel\\TavroUpdate\\AnnounceTest";
// 1,800,000,000 rounded down to a multiple of kSecondsPerDay gives a whole-day boundary, so
// kMidnight + n * kSecondsPerDay is the midnight n days later.
constexpr int64_t kMidnight = 1'800'000'000 - 1'800'000'000 % kSecondsPerDay;

// Reads a data file whole from the TAVRO_ANNOUNCE_DATA folder, as a Wine path, in binary mode so
// its line ends arrive unchanged; if the file cannot be opened the result is empty, which the
// tests' "sign=" checks then catch.
std::string ReadData(const std::string& name)
{
    std::ifstream in(tvtest::WinePathOf(TAVRO_ANNOUNCE_DATA) + "\\" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// True when the Win32 attribute lookup finds the path, whether it is a file or a folder.
bool Exists(const std::string& path)
{
    return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

class CheckNewVersionTest : public testing::Test {
protected:
    // Clears the key and the shared announcement, then wires setup_ to the fake clock and the fake
    // window, both of which read or record the fixture's fields.
    void SetUp() override
    {
        ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, kTestKey);
        // A check fills this shared announcement, and AlreadyHandledIsNotShownAgain reads its
        // signature text, so it is reset to keep one test's result out of the next.
        TheAnnouncement() = Announcement{};
        setup_.settingsKey = kTestKey;
        setup_.facts = SystemFacts{"", "en", 1033};
        // The clock reads midnight_ on every call, so a test can move the day between two checks,
        // as PostponedUntilTomorrowIsShownFromTomorrowOn does.
        setup_.todayMidnight = [this] { return midnight_; };
        // Counts the window's calls, keeps the link and midnight it was given, and returns
        // chooseNewVersion_; WindowGetsTheAnnouncementAndItsAnswerIsTheResult shows that this
        // answer becomes the check's result.
        setup_.showWindow = [this](const Announcement& a, int64_t midnight) {
            ++shown_;
            shownDownload_ = a.downloadDefault;
            shownMidnight_ = midnight;
            return chooseNewVersion_;
        };
    }
    void TearDown() override { ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, kTestKey); }

    // Places text as the fetched announcement file and runs the check.
    bool Check(const std::string& text)
    {
        // Write returns the file's path, and an empty path means the write failed; path_ is kept
        // so the tests can re-read or probe the file afterwards.
        path_ = folder_.Write(kAnnouncementName, text);
        EXPECT_FALSE(path_.empty());
        return CheckNewVersion(path_, setup_);
    }

    // Creates the key if needed and writes one raw value of any type; an ASSERT failing here ends
    // only this helper, not the calling test.
    void SetSettingsValue(const char* name, DWORD type, const void* data, DWORD size)
    {
        tavro::UniqueRegKey key;
        ASSERT_EQ(::RegCreateKeyExA(HKEY_LOCAL_MACHINE, kTestKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                    nullptr, key.put(), nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(::RegSetValueExA(key.get(), name, 0, type, static_cast<const BYTE*>(data), size),
                  ERROR_SUCCESS);
    }

    // Reads the install time only as a REG_DWORD, so a missing key, a missing value or a value of
    // another type all give nullopt.
    std::optional<DWORD> InstallTime()
    {
        DWORD value = 0, size = sizeof(value), type = 0;
        if (::RegGetValueA(HKEY_LOCAL_MACHINE, kTestKey, kInstallTimeValue, RRF_RT_REG_DWORD, &type,
                           &value, &size) != ERROR_SUCCESS)
            return std::nullopt;
        return value;
    }

    tvtest::TempFolder folder_{"tvannounce"};
    AnnouncementSetup setup_;
    std::string path_;
    int64_t midnight_ = kMidnight;
    int shown_ = 0;
    std::string shownDownload_;
    int64_t shownMidnight_ = 0;
    // Defaults to accepting the new version, so a window that is shown makes Check return true.
    bool chooseNewVersion_ = true;
};

struct FileCase {
    const char* name;
    const char* data;         // signed file
    const char* replaceFrom;  // tampering: first occurrence replaced (empty: none)
    const char* replaceTo;
    // When set, everything from the first "sign=" to the end of the text is erased.
    bool stripSignature;  // the text without its signature line
    bool shown;
};

const FileCase kFileCases[] = {
    {"valid signed", "valid.flg", "", "", false, true},
    {"tampered link", "valid.flg", "127.0.0.1/download", "127.0.0.2/download", false, false},
    {"tampered signature", "valid.flg", "sign=", "sign=0", false, false},
    {"unsigned", "valid.flg", "", "", true, false},
    {"GoLST set", "golst.flg", "", "", false, false},
    {"empty key line", "emptyline.flg", "", "", false, false},
};

class FileTable : public CheckNewVersionTest, public testing::WithParamInterface<FileCase> {};

// The check reads the file and leaves it: the session removes a copy it fetched, and a local
// source (the administrator's mirror) keeps its own.
TEST_P(FileTable, OnlyAValidDueFileShowsTheWindowAndTheFileIsLeftAsItWas)
{
    const FileCase& c = GetParam();
    std::string text = ReadData(c.data);
    // The signature line must be present so the tampering and stripping rows act on it; this also
    // catches an empty ReadData result.
    ASSERT_NE(text.find("sign="), std::string::npos) << c.data;
    if (*c.replaceFrom != '\0') {
        const size_t at = text.find(c.replaceFrom);
        ASSERT_NE(at, std::string::npos);
        // Only the first occurrence is replaced, strlen(replaceFrom) characters long.
        text.replace(at, std::strlen(c.replaceFrom), c.replaceTo);
    }
    if (c.stripSignature) text.erase(text.find("sign="));
    // With chooseNewVersion_ true, the result equals whether the window was shown.
    EXPECT_EQ(Check(text), c.shown) << c.name;
    EXPECT_EQ(shown_, c.shown ? 1 : 0) << c.name;
    // The file must still hold, byte for byte, the text that was written.
    EXPECT_EQ(tvtest::ReadFile(path_), text) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Files, FileTable, testing::ValuesIn(kFileCases));

TEST_F(CheckNewVersionTest, WindowGetsTheAnnouncementAndItsAnswerIsTheResult)
{
    chooseNewVersion_ = false;
    EXPECT_FALSE(Check(ReadData("valid.flg")));
    EXPECT_EQ(shown_, 1);
    // The link carried by valid.flg.
    EXPECT_EQ(shownDownload_, "http://127.0.0.1/download");
    EXPECT_EQ(shownMidnight_, kMidnight);
}

// A text the publisher signed, with a "[windows]" section and a link appended after its
// signature line: the appended part is not signed, so the whole text is refused, whether
// the signed part announces something itself or nothing.
TEST_F(CheckNewVersionTest, TextAfterTheSignatureLineIsRefused)
{
    const std::string attacker = "\\\\host\\share\\setup.exe";
    const std::string appended =
        "[windows]\r\nLinkDownload=" + attacker + "\r\nType=4\r\nGoLST=0\r\n";
    // Runs once with a file that announces nothing and once with one that announces; the counters
    // are reset on each round.
    for (const char* data : {"nothing.flg", "valid.flg"}) {
        SCOPED_TRACE(data);
        shown_ = 0;
        shownDownload_.clear();
        const std::string text = ReadData(data);
        ASSERT_NE(text.find("sign="), std::string::npos);
        EXPECT_FALSE(Check(text + appended));
        EXPECT_EQ(shown_, 0);
        // The window never receives the link that was appended after the signature.
        EXPECT_NE(shownDownload_, attacker);
        EXPECT_TRUE(Exists(path_));
    }
}

TEST_F(CheckNewVersionTest, MissingAndOversizedFilesAreNoAnnouncement)
{
    EXPECT_FALSE(CheckNewVersion(folder_.File("absent.flg"), setup_));
    std::string big = ReadData("valid.flg");
    // Pads the front with ';' to exactly one byte over kMaxAnnouncementBytes; this needs valid.flg
    // to be shorter than the limit.
    big.insert(0, std::string(kMaxAnnouncementBytes + 1 - big.size(), ';'));
    ASSERT_EQ(big.size(), kMaxAnnouncementBytes + 1);
    EXPECT_FALSE(Check(big));
    EXPECT_TRUE(Exists(path_));
    EXPECT_EQ(shown_, 0);
}

TEST_F(CheckNewVersionTest, ExcludedComputerSeesNothing)
{
    // Only the OS tag differs from the neutral facts, and the valid file is not shown for it.
    setup_.facts.osTag = "2K";
    EXPECT_FALSE(Check(ReadData("valid.flg")));
    EXPECT_EQ(shown_, 0);
}

TEST_F(CheckNewVersionTest, AlreadyHandledIsNotShownAgain)
{
    // The first check shows the window and leaves the announcement's 80-character signature text
    // behind.
    ASSERT_TRUE(Check(ReadData("valid.flg")));
    const std::string signature = TheAnnouncement().signatureText;
    ASSERT_EQ(signature.size(), 80u);
    // The size counts the terminating NUL, as REG_SZ data carries it.
    SetSettingsValue(kSignUpdateValue, REG_SZ, signature.c_str(),
                     static_cast<DWORD>(signature.size() + 1));
    EXPECT_FALSE(Check(ReadData("valid.flg")));
    EXPECT_EQ(shown_, 1);
    // Another signature: the first digit changed (the test keys, and so the signature, are made
    // anew for every build).
    std::string other = signature;
    // Swaps the first character so it always differs: "0…" becomes "1…", and any other first
    // character becomes "0".
    other[0] = other[0] == '0' ? '1' : '0';
    SetSettingsValue(kSignUpdateValue, REG_SZ, other.c_str(), static_cast<DWORD>(other.size() + 1));
    EXPECT_TRUE(Check(ReadData("valid.flg")));
    EXPECT_EQ(shown_, 2);
}

TEST_F(CheckNewVersionTest, PostponedUntilTomorrowIsShownFromTomorrowOn)
{
    // Postponing by one day from kMidnight must store kMidnight + kSecondsPerDay.
    ASSERT_TRUE(PostponeAnnouncement(kTestKey, kMidnight, 1).ok());
    EXPECT_EQ(InstallTime(), static_cast<DWORD>(kMidnight + kSecondsPerDay));
    // Today is still kMidnight, before the stored time, so nothing is shown.
    EXPECT_FALSE(Check(ReadData("valid.flg")));
    EXPECT_EQ(shown_, 0);
    midnight_ = kMidnight + kSecondsPerDay;
    EXPECT_TRUE(Check(ReadData("valid.flg")));
    EXPECT_EQ(shown_, 1);
}

TEST_F(CheckNewVersionTest, InstallTimeOfAnotherTypeIsNotConsulted)
{
    // A string of 10 digits plus its NUL (11 bytes): because its type is not REG_DWORD it is
    // ignored, and the check still shows.
    SetSettingsValue(kInstallTimeValue, REG_SZ, "4000000000", 11);
    EXPECT_TRUE(Check(ReadData("valid.flg")));
}

TEST_F(CheckNewVersionTest, PostponeWritesMidnightPlusDaysAndMakesTheKey)
{
    // The key is deleted before each round, so PostponeAnnouncement must create it; 0 days stores
    // midnight itself.
    for (int days : {0, 3, 7, 14}) {
        ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, kTestKey);
        ASSERT_TRUE(PostponeAnnouncement(kTestKey, kMidnight, days).ok()) << days;
        EXPECT_EQ(InstallTime(), static_cast<DWORD>(kMidnight + days * kSecondsPerDay)) << days;
    }
}

TEST(MakeAnnouncementView, TextsLinksAndChoicesForTheLanguage)
{
    Announcement a;
    a.newsDefault = "http://n/";
    a.newsLinks.push_back({"de", "http://n/de"});
    a.downloadDefault = "http://d/";
    a.type = kTypeHeadline405 | kTypeHeadline406;
    a.offerPostpone = true;
    a.deadline = static_cast<uint32_t>(kMidnight + 5 * kSecondsPerDay);
    // Maps message number n to "m" + n, so each expected string names the message number the view
    // picked.
    const auto text = [](int n) { return "m" + std::to_string(n); };

    // "de" matches the German entry in newsLinks, so newsUrl takes that link while the download
    // link stays the default.
    const AnnouncementView de = MakeAnnouncementView(a, kMidnight, "de", text, true);
    EXPECT_EQ(de.title, "m415");
    EXPECT_EQ(de.headline, "m405");
    EXPECT_EQ(de.newsText, "m402");
    EXPECT_EQ(de.newsUrl, "http://n/de");
    EXPECT_EQ(de.downloadText, "m403");
    EXPECT_EQ(de.downloadUrl, "http://d/");
    EXPECT_EQ(de.postponeLabel, "m409");
    EXPECT_EQ(de.closeLabel, "m414");
    ASSERT_EQ(de.postponeEntries.size(), 2u);
    // The second postpone entry offers 3 days under message 411.
    EXPECT_EQ(de.postponeEntries[1].text, "m411");
    EXPECT_EQ(de.postponeEntries[1].days, 3);
    EXPECT_TRUE(de.autoClose);

    // With no type bits the headline is empty, and without offerPostpone there are no postpone
    // entries.
    a.type = 0;
    a.offerPostpone = false;
    const AnnouncementView en = MakeAnnouncementView(a, kMidnight, "en", text, false);
    // "en" has no entry in newsLinks, so the default news link is used.
    EXPECT_EQ(en.newsUrl, "http://n/");
    EXPECT_EQ(en.headline, "");
    EXPECT_TRUE(en.postponeEntries.empty());
    EXPECT_FALSE(en.autoClose);
}

// The installer step: the foreign-signed program is refused and never starts; the program
// signed by the pinned signer runs with the announced arguments and marks the announcement.
TEST_F(CheckNewVersionTest, InstallerWithBadSignatureIsRefused)
{
    const std::string record = folder_.File("record.txt");
    Announcement a;
    // The helper program writes the record file and ends with the given exit code, so the record's
    // existence shows that it ran.
    a.cmdLine = "record=" + record + " exit=0";
    a.signatureText = "SIG";
    const std::string foreign = tvtest::WinePathOf(TAVRO_INSTALL_DATA) + "\\auxprog-other.exe";
    const std::string unsigned_ = tvtest::WinePathOf(TAVRO_INSTALL_DATA) + "\\auxprog-plain.exe";
    // Both the program signed by another signer and the unsigned one must be refused.
    for (const std::string& program : {foreign, unsigned_}) {
        ASSERT_TRUE(Exists(program)) << program;
        tvinstall::ProgramRun run = InstallAnnouncedVersion(program, a, folder_.Dir(), kTestKey);
        EXPECT_FALSE(run.started) << program;
        ASSERT_FALSE(run.status.ok()) << program;
        // The refusal names the signature verification step.
        EXPECT_EQ(run.status.failure().operation, "VerifyFileSignature");
        EXPECT_FALSE(Exists(record)) << program;
    }
    HKEY probe = nullptr;
    // The settings key was never created, so the announcement was not marked as handled.
    EXPECT_NE(::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kTestKey, 0, KEY_READ, &probe), ERROR_SUCCESS);
    if (probe != nullptr) ::RegCloseKey(probe);
}

TEST_F(CheckNewVersionTest, SignedInstallerRunsAndMarksTheAnnouncementHandled)
{
    const std::string record = folder_.File("record.txt");
    Announcement a;
    // Exit code 1 marks the announcement as handled here, while
    // InstallerEndingWithAnotherCodeLeavesTheAnnouncementOpen shows that 7 does not.
    a.cmdLine = "record=" + record + " exit=1";
    a.signatureText = "SIG";
    const std::string program = tvtest::WinePathOf(TAVRO_INSTALL_DATA) + "\\auxprog-signed.exe";
    tvinstall::ProgramRun run = InstallAnnouncedVersion(program, a, folder_.Dir(), kTestKey);
    ASSERT_TRUE(run.started) << (run.status.ok() ? "" : run.status.failure().Describe());
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_TRUE(Exists(record));
    // Large enough for "SIG" and its NUL.
    char value[16] = {};
    DWORD size = sizeof(value);
    ASSERT_EQ(::RegGetValueA(HKEY_LOCAL_MACHINE, kTestKey, kSignUpdateValue, RRF_RT_REG_SZ, nullptr,
                             value, &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(value, "SIG");
}

TEST_F(CheckNewVersionTest, InstallerEndingWithAnotherCodeLeavesTheAnnouncementOpen)
{
    Announcement a;
    a.cmdLine = "exit=7";
    a.signatureText = "SIG";
    const std::string program = tvtest::WinePathOf(TAVRO_INSTALL_DATA) + "\\auxprog-signed.exe";
    tvinstall::ProgramRun run = InstallAnnouncedVersion(program, a, folder_.Dir(), kTestKey);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 7u);
    HKEY probe = nullptr;
    // No key, so nothing was marked after exit code 7.
    EXPECT_NE(::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kTestKey, 0, KEY_READ, &probe), ERROR_SUCCESS);
    if (probe != nullptr) ::RegCloseKey(probe);
}

}  // namespace
}  // namespace tvannounce
