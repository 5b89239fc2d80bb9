// Opening an update source: folder forms (local-source mode, nothing opened), URL forms, the
// agent string, the connection status texts of the call-back, and the work-offline check.
#include "TransportTestKit.h"

#include "OnlineCheck.h"
#include "ScopeExit.h"
#include "TransportMessages.h"
#include "UniqueHandle.h"

namespace {

using namespace httptest;

// A text, and whether IsLocalFolderPath must take it for a local folder.
struct PathCase {
    const char* text;
    bool local;
};

class LocalFolderPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(LocalFolderPath, RecognisesDriveShareAndExistingFolderForms)
{
    EXPECT_EQ(transport::IsLocalFolderPath(GetParam().text), GetParam().local) << GetParam().text;
}

// A drive letter counts with or without a backslash after it. Two leading backslashes or two
// leading slashes mark a share, and "." names an existing folder. A URL is not a folder, with or
// without its scheme, and neither is a single leading backslash or a digit in place of the drive
// letter.
INSTANTIATE_TEST_SUITE_P(
    Forms, LocalFolderPath,
    ::testing::Values(PathCase{"", false}, PathCase{"C:\\updates\\windows", true},
                      PathCase{"x:", true}, PathCase{"\\\\server\\share\\upd", true},
                      PathCase{"//server/share/upd", true}, PathCase{".", true},
                      PathCase{"http://update.example/windows/", false},
                      PathCase{"update.example/windows/", false},
                      PathCase{"\\single\\backslash", false}, PathCase{"1:\\digit", false}));

struct SourceCase {
    const char* label;
    // Selects how the switch below builds the source text; only form 0 points at the temporary
    // folder that really holds the list.
    int form;  // 0 drive-letter folder, 1 share, 2 slashes, 3 existing relative folder
};

class LocalSource : public TransportTest, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(LocalSource, OpensNothingAndUsesTheFolderAsDownloadFolder)
{
    tvtest::TempFolder source("tvsrc");
    ASSERT_FALSE(source.Write("tavro32.lst", "[list]\n").empty());
    std::string url;
    switch (GetParam().form) {
        // Dir() ends in a backslash, and cutting it off checks that the download folder gets one
        // added back.
        case 0: url = source.Dir().substr(0, source.Dir().size() - 1); break;  // no backslash
        case 1: url = "\\\\server\\share\\upd"; break;
        case 2: url = "//server/share/upd\\"; break;
        default: url = "."; break;
    }
    ASSERT_TRUE(transport->OpenUpdateSource(Direct(url)));
    EXPECT_TRUE(transport->LocalSource());
    // A backslash is appended only when the text lacks one: "." becomes ".\" while
    // "//server/share/upd\" is kept as it is.
    const std::string expected = url.back() == '\\' ? url : url + "\\";
    EXPECT_EQ(transport->DownloadFolder(), expected);
    EXPECT_TRUE(reporter.Shown(1, 2, "Connecting to host: " + url));
    EXPECT_TRUE(reporter.Logged("Connecting to host: " + url));
    // A local source opens no network session and creates no download folder of its own, so the
    // selection's folder must not exist.
    EXPECT_FALSE(reporter.Logged("Create network session")) << "no network session";
    EXPECT_FALSE(std::filesystem::exists(selection.downloadFolder)) << "nothing is copied";

    // Only form 0 has real files, so only it checks the file side. With localSource set and the
    // source used as download folder, tavro32.lst is found in place and a missing name fails.
    if (GetParam().form == 0) {
        // The file side uses the files where they lie.
        selection.localSource = true;
        selection.downloadFolder = transport->DownloadFolder();
        EXPECT_TRUE(files->FetchFile("tavro32.lst"));
        EXPECT_FALSE(files->FetchFile("missing.bin"));
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, LocalSource,
                         ::testing::Values(SourceCase{"drive_letter", 0}, SourceCase{"share", 1},
                                           SourceCase{"slashes", 2},
                                           SourceCase{"existing_relative_folder", 3}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(TransportTest, UrlWithoutSchemeIsTakenAsHttp)
{
    Serve("n.bin", "no scheme");
    const std::string url = AreaUrl().substr(std::string("http://").size());
    ASSERT_TRUE(transport->OpenUpdateSource(Direct(url))) << reporter.AllLog();
    EXPECT_FALSE(transport->LocalSource());
    EXPECT_TRUE(transport->DownloadFile("n.bin"));
    EXPECT_EQ(Downloaded("n.bin"), "no scheme");
    EXPECT_TRUE(reporter.Logged("Connecting to host: " + url + " (127.0.0.1)"));
    EXPECT_TRUE(reporter.Logged("Create network session"));
    EXPECT_TRUE(reporter.Logged("Internet open type: direct"));
}

TEST_F(TransportTest, PathWithoutTrailingSlashGetsOne)
{
    Serve("s.bin", "slash");
    std::string url = AreaUrl();
    // Drops the trailing slash; the download still finds s.bin under the area, so the path must
    // have had its slash restored.
    url.pop_back();
    ASSERT_TRUE(transport->OpenUpdateSource(Direct(url)));
    EXPECT_TRUE(transport->DownloadFile("s.bin"));
    EXPECT_EQ(Downloaded("s.bin"), "slash");
}

class NonHttpUrl : public TransportTest, public ::testing::WithParamInterface<const char*> {};

// Both https and ftp are refused. The cannot-init-session text must appear on the status line, in
// the log and as exactly one box. A later DownloadFile fails because no source is open.
TEST_P(NonHttpUrl, CannotInitiateAnInternetSession)
{
    EXPECT_FALSE(transport->OpenUpdateSource(Direct(GetParam())));
    const std::string text = tvupd::DefaultMessage(transport::kMsgCannotInitSession).text;
    EXPECT_TRUE(reporter.Shown(1, 3, text));
    EXPECT_TRUE(reporter.Logged(text));
    EXPECT_EQ(host.boxes, std::vector<std::string>{text});
    EXPECT_FALSE(transport->DownloadFile("x.bin")) << "nothing is open";
}

INSTANTIATE_TEST_SUITE_P(Forms, NonHttpUrl,
                         ::testing::Values("https://127.0.0.1/windows/",
                                           "ftp://127.0.0.1/windows/"));

TEST(AgentString, CarriesTheProgramAndSystemVersions)
{
    // The minor version is written with two digits: 5, 2, 3790 gives "5.02.3790" and 10, 0, 19045
    // gives "10.00.19045".
    EXPECT_EQ(transport::AgentString(transport::AgentVersion(), 5, 2, 3790),
              "TavroUpdate-6.00.16.06240 (windows: 5.02.3790)");
    EXPECT_EQ(transport::AgentString(transport::AgentVersion(), 10, 0, 19045),
              "TavroUpdate-6.00.16.06240 (windows: 10.00.19045)");
}

TEST_F(TransportTest, ConnectionEventsReachStatusLineOneOnlyWithAMainWindow)
{
    Serve("e.bin", "events");
    const std::string sending = tvupd::DefaultMessage(transport::kMsgSendingRequest).text;
    const std::string received = tvupd::DefaultMessage(transport::kMsgResponseReceived).text;
    // The first pass runs without a main window and the second with one. Clearing the status texts
    // and deleting e.bin keeps the second pass from seeing the first pass's results.
    for (bool window : {false, true}) {
        host.mainWindow = window;
        reporter.status.clear();
        ::DeleteFileA((selection.downloadFolder + "e.bin").c_str());
        ASSERT_TRUE(transport->OpenUpdateSource(Direct(AreaUrl())));
        ASSERT_TRUE(transport->DownloadFile("e.bin"));
        EXPECT_EQ(reporter.Shown(1, 1, sending), window);
        EXPECT_EQ(reporter.Shown(1, 1, received), window);
    }
}

// ---- The work-offline switch ---------------------------------------------------------------

enum class Switch { Missing, Zero, WrongType, One };

// The value the switch holds, a silent run, the host's answer, the expected return, whether the
// go-online question was put, the message numbers of the expected boxes, whether the cannot-update
// text is logged, and whether the switch reads 0 afterwards.
struct OfflineCase {
    const char* label;
    Switch value;
    bool silent;
    bool answerYes;
    bool result;
    bool asked;
    std::vector<int> boxes;
    bool logged392;
    bool clearedAfter;
};

class WorkOffline : public ::testing::TestWithParam<OfflineCase> {
protected:
    void SetUp() override
    {
        HKEY raw = nullptr;
        // Creates the key if it is absent and opens it with full access; UniqueRegKey owns the
        // handle from then on.
        ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, transport::kInternetSettingsKey, 0, nullptr,
                                    0, KEY_ALL_ACCESS, nullptr, &raw, nullptr),
                  ERROR_SUCCESS);
        key.reset(raw);
    }
    // Only the value is removed; the key itself stays.
    void TearDown() override { ::RegDeleteValueA(key.get(), transport::kGlobalUserOfflineValue); }

    tavro::UniqueRegKey key;
    RecordingReporter reporter;
    RecordingHost host;
};

TEST_P(WorkOffline, AsksToGoOnlineOrStops)
{
    const OfflineCase& c = GetParam();
    ::RegDeleteValueA(key.get(), transport::kGlobalUserOfflineValue);
    const DWORD one = 1, zero = 0;
    // Missing rows write nothing, so they rely on the deletion just above.
    if (c.value == Switch::One || c.value == Switch::Zero) {
        ASSERT_EQ(
            ::RegSetValueExA(key.get(), transport::kGlobalUserOfflineValue, 0, REG_DWORD,
                             reinterpret_cast<const BYTE*>(c.value == Switch::One ? &one : &zero),
                             sizeof one),
            ERROR_SUCCESS);
    }
    if (c.value == Switch::WrongType) {
        // A string "1" of two bytes, terminator included, is the wrong type, and its row expects
        // it to count as online.
        ASSERT_EQ(::RegSetValueExA(key.get(), transport::kGlobalUserOfflineValue, 0, REG_SZ,
                                   reinterpret_cast<const BYTE*>("1"), 2),
                  ERROR_SUCCESS);
    }
    host.answerYes = c.answerYes;

    EXPECT_EQ(transport::CheckInternetOnline(reporter, host, c.silent), c.result);
    EXPECT_EQ(!host.questions.empty(), c.asked);
    if (c.asked) {
        EXPECT_EQ(host.questions[0], tvupd::DefaultMessage(transport::kMsgAskGoOnline).text);
    }
    std::vector<std::string> boxes;
    for (int n : c.boxes) boxes.push_back(tvupd::DefaultMessage(n).text);
    EXPECT_EQ(host.boxes, boxes);
    EXPECT_EQ(reporter.Logged(tvupd::DefaultMessage(transport::kMsgOfflineCannotUpdate).text),
              c.logged392);
    if (c.clearedAfter) {
        // Preset to 1 so that a value never written back fails the check; a yes answer must reset
        // the switch to 0.
        DWORD value = 1, size = sizeof value;
        ASSERT_EQ(::RegQueryValueExA(key.get(), transport::kGlobalUserOfflineValue, nullptr,
                                     nullptr, reinterpret_cast<BYTE*>(&value), &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(value, 0u);
    }
}

// A missing, zero or wrong-type switch is online with no question. When the switch is set, a
// silent run fails without asking and only logs the cannot-update text. A "no" answer fails with
// that text as a single box and nothing logged. A "yes" answer succeeds and clears the switch.
INSTANTIATE_TEST_SUITE_P(
    Registry, WorkOffline,
    ::testing::Values(
        OfflineCase{"missing", Switch::Missing, false, false, true, false, {}, false, false},
        OfflineCase{"zero", Switch::Zero, false, false, true, false, {}, false, false},
        OfflineCase{"wrong_type", Switch::WrongType, false, false, true, false, {}, false, false},
        OfflineCase{"offline_silent", Switch::One, true, true, false, false, {}, true, false},
        OfflineCase{"offline_answer_no",
                    Switch::One,
                    false,
                    false,
                    false,
                    true,
                    {transport::kMsgOfflineCannotUpdate},
                    false,
                    false},
        OfflineCase{"offline_answer_yes", Switch::One, false, true, true, true, {}, false, true}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
