// DownloadFile against nginx and tinyproxy: the transfer forms (plain, compressed, patch and
// their fall-back order), credentials for server and proxy (named and system proxy), 416, a
// cut transfer continued with a byte range, a full disk, the server's file time and
// cancellation in the middle of a body.
#include "TransportTestKit.h"

#include <random>

#include "BinaryPatch.h"
#include "Crc32.h"
#include "LzmaPack.h"
#include "OnlineCheck.h"
#include "ScopeExit.h"
#include "TransportMessages.h"
#include "UniqueHandle.h"

namespace {

using namespace httptest;
using transport::kTransferDiskFull;
using transport::kTransferOk;
using transport::kTransferOtherFailure;

// Returns size characters drawn from a Mersenne Twister seeded with seed, so the same seed always
// gives the same bytes and a shorter call is a prefix of a longer one with that seed; tests rely
// on this when a partial file must match the head of the served file.
std::string Content(size_t size, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(size, '\0');
    // gen() % 64 + 32 keeps each character in 32..95, so only 64 distinct values occur and LZMA
    // can shrink the content.
    for (char& c : s) c = char(gen() % 64 + 32);  // compressible, not uniform
    return s;
}

// Wraps PackLzma; a packing failure is recorded as a test failure, yet the container is still
// returned as PackLzma left it.
std::string Packed(const std::string& data)
{
    std::string container;
    EXPECT_TRUE(PackLzma(data, container));
    return container;
}

// A compressed BSDIFF40 patch that rebuilds newData from oldData in one add run.
std::string PatchFor(const std::string& oldData, const std::string& newData)
{
    // The control block is one triple of 8-byte numbers: add newData.size() bytes, copy 0 extra
    // bytes, seek 0, so a single run rebuilds the whole output. With old 20000 and new 30000
    // bytes, the triple is (30000, 0, 0) and the diff block is 30000 bytes.
    std::string ctrl, diff;
    unsigned char number[8];
    for (int64_t v : {int64_t(newData.size()), int64_t(0), int64_t(0)}) {
        WritePatchNumber(v, number);
        ctrl.append(reinterpret_cast<char*>(number), 8);
    }
    for (size_t i = 0; i < newData.size(); ++i) {
        // Past the end of oldData the old byte counts as 0, so for bytes 20000..29999 of the
        // example the diff byte is the new byte itself.
        const unsigned char o = i < oldData.size() ? oldData[i] : 0;
        // The subtraction wraps modulo 256; adding the old byte back during patching wraps the
        // same way and yields the new byte.
        diff += char((unsigned char)newData[i] - o);
    }
    // Header: the magic, then control size (24 here), diff size and new size; the whole patch,
    // header included, is then packed as one LZMA container, not block by block.
    std::string patch("BSDIFF40", 8);
    for (int64_t v : {int64_t(ctrl.size()), int64_t(diff.size()), int64_t(newData.size())}) {
        WritePatchNumber(v, number);
        patch.append(reinterpret_cast<char*>(number), 8);
    }
    return Packed(patch + ctrl + diff);
}

// Builds one request line in the form compared against AreaRequests(); "-" stands for a request
// without a Range header. Example: Req("r.bin", 206, "bytes=150000-") gives r.bin 206
// range="bytes=150000-".
std::string Req(const std::string& name, int status, const std::string& range = "-")
{
    return name + " " + std::to_string(status) + " range=\"" + range + "\"";
}

// Drops every line that starts with prefix (rfind at position 0 is a starts-with test); used to
// hide the list's own requests from the comparison.
std::vector<std::string> Without(std::vector<std::string> lines, const std::string& prefix)
{
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }),
                lines.end());
    return lines;
}

// ---- The transfer forms --------------------------------------------------------------------

struct FormCase {
    const char* label;
    bool compressedList;  // the area offers "tavro32.lst.lzma": compressed forms are taken
    // An empty suffix means no patch is set up for the transfer.
    const char* patchSuffix;
    // Which of the three forms nginx has in the area; a form not served answers 404.
    bool servePatch, serveLzma, servePlain;
    bool ok;
    std::vector<std::pair<const char*, int>> requests;  // name and nginx's status, in order
};

// Each FormCase below runs FetchesTheFormsInTheirOrder once.
class TransferForms : public TransportTest, public ::testing::WithParamInterface<FormCase> {};

TEST_P(TransferForms, FetchesTheFormsInTheirOrder)
{
    const FormCase& c = GetParam();
    // The new content is longer than the old, so the patch must also produce bytes the old file
    // does not have.
    const std::string oldData = Content(20000, 1);
    const std::string newData = Content(30000, 2);
    // The old file the patch is applied to; its path goes to SetPatch below.
    const std::string oldPath = updateTemp.Write("f.old", oldData);
    if (c.compressedList) Serve("tavro32.lst.lzma", Packed("[list]\n"));
    if (c.servePatch) Serve(std::string("f.bin.patch") + c.patchSuffix, PatchFor(oldData, newData));
    if (c.serveLzma) Serve("f.bin.lzma", Packed(newData));
    if (c.servePlain) Serve("f.bin", newData);

    ASSERT_TRUE(transport->OpenUpdateSource(Direct(AreaUrl())));
    if (c.compressedList) {
        // The list is fetched before f.bin so that the later transfer follows it; its own requests
        // are filtered out by Without before comparing.
        ASSERT_TRUE(files->FetchFile("tavro32.lst"));
    }
    // Only a non-empty suffix turns on the patch form.
    if (*c.patchSuffix) files->SetPatch(c.patchSuffix, oldPath);
    EXPECT_EQ(files->FetchFile("f.bin"), c.ok);

    std::vector<std::string> expected;
    // None of the expected requests carries a byte range.
    for (const auto& r : c.requests) expected.push_back(Req(r.first, r.second));
    EXPECT_EQ(Without(AreaRequests(), "tavro32.lst"), expected);
    // The sound is for a failed plain transfer only, never for a variant that falls back.
    EXPECT_EQ(reporter.errorSounds, c.ok ? 0 : 1);
    if (c.ok) {
        EXPECT_EQ(Downloaded("f.bin"), newData);
        // After an LZMA transfer only the unpacked f.bin may remain in the download folder.
        EXPECT_FALSE(DownloadedExists("f.bin.lzma")) << "the side file is removed";
        EXPECT_EQ(transport->Outcome(), kTransferOk);
        EXPECT_TRUE(reporter.Logged("f.bin"));
    } else {
        EXPECT_EQ(transport->Outcome(), kTransferOtherFailure);
        EXPECT_TRUE(reporter.Shown(2, 3, "Server error: Not Found"));
        EXPECT_TRUE(reporter.Logged("Transfer of f.bin failed"));
    }
}

// Cases: without the compressed list only the plain form is asked for; with it, a served patch is
// taken before the LZMA and plain forms; a missing patch falls back to LZMA, then to plain, in
// that order; a missing plain file fails with one 404 and one error sound.
INSTANTIATE_TEST_SUITE_P(
    Http, TransferForms,
    ::testing::Values(
        FormCase{"plain", false, "", false, false, true, true, {{"f.bin", 200}}},
        FormCase{"lzma", true, "", false, true, true, true, {{"f.bin.lzma", 200}}},
        FormCase{"patch",
                 true,
                 "_0a0b0c0d_01020304",
                 true,
                 true,
                 true,
                 true,
                 {{"f.bin.patch_0a0b0c0d_01020304", 200}}},
        FormCase{"patch_missing_then_lzma_missing_then_plain",
                 true,
                 "_0a0b0c0d_01020304",
                 false,
                 false,
                 true,
                 true,
                 {{"f.bin.patch_0a0b0c0d_01020304", 404}, {"f.bin.lzma", 404}, {"f.bin", 200}}},
        FormCase{"not_found", false, "", false, false, false, false, {{"f.bin", 404}}}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- Credentials ---------------------------------------------------------------------------

// Base64 of "user:password", the form a Basic credential takes on the wire.
std::string Base64(const std::string& in)
{
    // The standard Base64 alphabet, so the result matches the Authorization header a client sends.
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Each full group of 3 bytes becomes 24 bits, read out as four 6-bit characters from bit 18
    // down to bit 0.
    for (; i + 2 < in.size(); i += 3) {
        const unsigned v =
            (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
        for (int k = 18; k >= 0; k -= 6) out += abc[(v >> k) & 63];
    }
    // One or two bytes remain: they give two or three characters, padded with "=" to four.
    // "user:password" has 13 bytes: four full groups give 16 characters, and the last byte gives
    // two characters plus "==", 20 in all.
    if (i < in.size()) {
        unsigned v = (unsigned char)in[i] << 16;
        if (i + 1 < in.size()) v |= (unsigned char)in[i + 1] << 8;
        out += abc[(v >> 18) & 63];
        out += abc[(v >> 12) & 63];
        out += i + 1 < in.size() ? abc[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Right uses the fixture's login, WrongPassword puts "not-" before the right password, NoUser
// sends an empty user name.
enum class Login { Right, WrongPassword, NoUser };

struct AuthCase {
    const char* label;
    Login login;
    bool ok;
    int message;  // shown, boxed and logged when the transfer is refused
};

class Credentials : public TransportTest, public ::testing::WithParamInterface<AuthCase> {
protected:
    // The log must hold neither the password in clear nor the Basic header value built from user
    // and password.
    void ExpectNoPasswordIn(const std::string& user, const std::string& password)
    {
        const std::string all = reporter.AllLog();
        EXPECT_EQ(all.find(password), std::string::npos) << all;
        EXPECT_EQ(all.find(Base64(user + ":" + password)), std::string::npos) << all;
    }
    // A refusal means the failure outcome, the message text in the log and on the status line, and
    // exactly one message box holding that text.
    void ExpectRefusal(const AuthCase& c)
    {
        const std::string text = tvupd::DefaultMessage(c.message).text;
        EXPECT_EQ(transport->Outcome(), kTransferOtherFailure);
        EXPECT_TRUE(reporter.Logged(text)) << reporter.AllLog();
        EXPECT_TRUE(reporter.Shown(2, 3, text));
        EXPECT_EQ(host.boxes, std::vector<std::string>{text});
    }
};

TEST_P(Credentials, ServerLoginIsSentOnlyWhenAskedAndTriedOnce)
{
    const AuthCase& c = GetParam();
    // The file is served under auth/; the log checks below show the server asks for a login in
    // every case, even when no user is set.
    Serve("s.bin", "secret content", "auth/");
    transport::UpdateServer server = Direct(AreaUrl("auth/"));
    // NoUser empties only the user name; the password is still set.
    server.serverUser = c.login == Login::NoUser ? "" : servers.serverUser;
    server.serverPassword =
        c.login == Login::WrongPassword ? "not-" + servers.serverPassword : servers.serverPassword;
    ASSERT_TRUE(transport->OpenUpdateSource(server));

    EXPECT_EQ(transport->DownloadFile("s.bin"), c.ok);
    EXPECT_TRUE(reporter.Logged("Server Authentication Required:"));
    // The user name is logged, the password only as "<present>".
    EXPECT_TRUE(reporter.Logged("user: " + server.serverUser));
    EXPECT_TRUE(reporter.Logged("pass: <present>"));
    if (c.ok) {
        EXPECT_EQ(Downloaded("s.bin"), "secret content");
        EXPECT_TRUE(reporter.Logged("parameters set"));
    } else {
        ExpectRefusal(c);
    }
    ExpectNoPasswordIn(servers.serverUser, servers.serverPassword);
    // In the WrongPassword case the password set differs from the fixture's, so both are checked.
    ExpectNoPasswordIn(servers.serverUser, server.serverPassword);
}

TEST_P(Credentials, ProxyLoginThroughTinyproxyIsSentOnlyWhenAskedAndTriedOnce)
{
    const AuthCase& c = GetParam();
    Serve("p.bin", "through the proxy");
    transport::UpdateServer server;
    server.url = AreaUrl();
    // The proxy is given explicitly, at tinyproxy's address from the fixture.
    server.proxyMode = transport::kProxyUser;
    server.proxyAddress = servers.ProxyAddress();
    server.proxyUser = c.login == Login::NoUser ? "" : servers.proxyUser;
    server.proxyPassword =
        c.login == Login::WrongPassword ? "not-" + servers.proxyPassword : servers.proxyPassword;
    ASSERT_TRUE(transport->OpenUpdateSource(server));

    EXPECT_EQ(transport->DownloadFile("p.bin"), c.ok);
    EXPECT_TRUE(reporter.Logged("Internet open type: userproxy"));
    EXPECT_TRUE(reporter.Logged("PURL: " + servers.ProxyAddress()));
    EXPECT_TRUE(reporter.Logged("Proxy Authentication Required:"));
    EXPECT_TRUE(reporter.Logged("proxyuser: " + server.proxyUser));
    EXPECT_TRUE(reporter.Logged("proxypass: <present>"));
    if (c.ok) {
        EXPECT_EQ(Downloaded("p.bin"), "through the proxy");
        // On success nginx saw exactly one request, answered 200 without a range.
        EXPECT_EQ(AreaRequests(), std::vector<std::string>{Req("p.bin", 200)});
    } else {
        // Refused at the proxy: nginx never saw the request. tinyproxy answers a wrong login
        // with 401 instead of a second 407, which the transport takes for the server's
        // question (no server login here: "Server authentication failed"); a missing proxy
        // user is refused before anything is sent again.
        EXPECT_TRUE(AreaRequests().empty());
        // The proxy case replaces the expected message: a missing proxy user gives
        // kMsgProxyAuthFailed, a wrong password kMsgServerAuthFailed, as the comment above
        // explains.
        ExpectRefusal({c.label, c.login, c.ok,
                       c.login == Login::NoUser ? int(transport::kMsgProxyAuthFailed)
                                                : int(transport::kMsgServerAuthFailed)});
    }
    ExpectNoPasswordIn(servers.proxyUser, servers.proxyPassword);
    ExpectNoPasswordIn(servers.proxyUser, server.proxyPassword);
}

// These messages hold for the server login test; the proxy test chooses its own in the refusal
// branch.
INSTANTIATE_TEST_SUITE_P(Http, Credentials,
                         ::testing::Values(AuthCase{"right", Login::Right, true, 0},
                                           AuthCase{"wrong_password", Login::WrongPassword, false,
                                                    transport::kMsgInvalidServerLogin},
                                           AuthCase{"no_user", Login::NoUser, false,
                                                    transport::kMsgServerAuthFailed}),
                         [](const auto& info) { return std::string(info.param.label); });

// A proxy that asks again after the login was sent: the login is not tried a second time.
TEST_F(TransportTest, SecondProxyQuestionGivesInvalidProxyLogin)
{
    // A local fault server acting as the proxy that asks for a proxy login on every request and
    // serves no content.
    tvtest::FaultServer proxy(tvtest::Fault::ProxyAuthAlways, "");
    ASSERT_TRUE(proxy.Listening());
    transport::UpdateServer server;
    server.url = AreaUrl();
    server.proxyMode = transport::kProxyUser;
    server.proxyAddress = "127.0.0.1:" + std::to_string(proxy.Port());
    server.proxyUser = "someone";
    server.proxyPassword = "pw-never-logged";
    ASSERT_TRUE(transport->OpenUpdateSource(server));
    EXPECT_FALSE(transport->DownloadFile("q.bin"));
    const std::string text = tvupd::DefaultMessage(transport::kMsgInvalidProxyLogin).text;
    EXPECT_TRUE(reporter.Logged(text)) << reporter.AllLog();
    EXPECT_EQ(host.boxes, std::vector<std::string>{text});
    EXPECT_TRUE(reporter.Logged("proxypass: <present>"));
    EXPECT_EQ(reporter.AllLog().find("pw-never-logged"), std::string::npos);
    bool credentialsSent = false;
    // Scans each request head the fake proxy received for the Basic header built from this user
    // and password.
    for (const std::string& head : proxy.Requests())
        credentialsSent =
            credentialsSent || head.find("Proxy-Authorization: Basic " +
                                         Base64("someone:pw-never-logged")) != std::string::npos;
    EXPECT_TRUE(credentialsSent) << "the login was sent once it was asked for";
    // The fake proxy never forwards, so nginx saw no request.
    EXPECT_TRUE(AreaRequests().empty());
}

// A redirection on the same server is followed; nginx saw both requests.
TEST_F(TransportTest, RedirectionOnTheSameServerIsFollowed)
{
    Serve("m.bin", "moved here");
    // The source is opened under moved/, while m.bin is served in the area itself; nginx logs the
    // 302 and then the 200 for the same name.
    ASSERT_TRUE(transport->OpenUpdateSource(Direct(AreaUrl("moved/"))));
    EXPECT_TRUE(transport->DownloadFile("m.bin")) << reporter.AllLog();
    EXPECT_EQ(Downloaded("m.bin"), "moved here");
    EXPECT_EQ(AreaRequests(), (std::vector<std::string>{Req("m.bin", 302), Req("m.bin", 200)}));
}

// Proxy mode 1 takes the proxy from the system settings in the registry, where Windows keeps
// them (HKCU Internet Settings: ProxyEnable, ProxyServer).
TEST_F(TransportTest, SystemProxyModeUsesTheProxyOfTheRegistrySettings)
{
    HKEY raw = nullptr;
    // Opens the per-user Internet Settings key, creating it when absent.
    ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, transport::kInternetSettingsKey, 0, nullptr, 0,
                                KEY_ALL_ACCESS, nullptr, &raw, nullptr),
              ERROR_SUCCESS);
    tavro::UniqueRegKey key(raw);
    const DWORD enable = 1;
    const std::string proxy = servers.ProxyAddress();
    ASSERT_EQ(::RegSetValueExA(key.get(), "ProxyEnable", 0, REG_DWORD,
                               reinterpret_cast<const BYTE*>(&enable), sizeof enable),
              ERROR_SUCCESS);
    // The REG_SZ size counts the terminating null, hence size() + 1.
    ASSERT_EQ(
        ::RegSetValueExA(key.get(), "ProxyServer", 0, REG_SZ,
                         reinterpret_cast<const BYTE*>(proxy.c_str()), DWORD(proxy.size() + 1)),
        ERROR_SUCCESS);
    // Deletes both values when the test leaves this scope, whichever assertion ends it.
    auto restore = tavro::ScopeExit([&] {
        ::RegDeleteValueA(key.get(), "ProxyEnable");
        ::RegDeleteValueA(key.get(), "ProxyServer");
    });

    Serve("ie.bin", "system proxy");
    transport::UpdateServer server;
    server.url = AreaUrl();
    server.proxyMode = transport::kProxySystem;
    // tinyproxy asks for a login, so the proxy login is still set in system mode.
    server.proxyUser = servers.proxyUser;
    server.proxyPassword = servers.proxyPassword;
    ASSERT_TRUE(transport->OpenUpdateSource(server));
    EXPECT_TRUE(transport->DownloadFile("ie.bin")) << reporter.AllLog();
    EXPECT_EQ(Downloaded("ie.bin"), "system proxy");
    EXPECT_TRUE(reporter.Logged("Internet open type: ieproxy"));
    // Only the proxy asks for a proxy login: the request went through tinyproxy.
    EXPECT_TRUE(reporter.Logged("Proxy Authentication Required:"));
}

// ---- 416, cut transfers continued, full disk ----------------------------------------------

struct RangeCase {
    const char* label;
    // Path under the web root; an empty string means the area itself.
    const char* under;  // location of the area
    size_t served;      // size of the served file (0: none)
    size_t partial;     // size of the partial file already downloaded
};

class RangeNotSatisfiable : public TransportTest,
                            public ::testing::WithParamInterface<RangeCase> {};

// Both cases make the server answer 416 to the range asked for the partial file.
TEST_P(RangeNotSatisfiable, DeletesThePartialFileAndFailsThisTransferOnly)
{
    const RangeCase& c = GetParam();
    if (c.served) {
        Serve("g.bin", Content(c.served, 3));
        // Gives the served file the fixed time, which is the kServedDate kept as validator below,
        // so the range is not dropped for a changed file.
        ServeAtFixedTime("g.bin");
    }
    // Registers the area under c.under with the fixture as well.
    extraAreas.push_back(servers.WwwRoot() / c.under / areaName);
    ASSERT_TRUE(transport->OpenUpdateSource(Direct(AreaUrl(c.under))));
    // The partial file and the validator it was begun with: the range is asked for.
    ASSERT_TRUE(tvtest::WriteFile(selection.downloadFolder + "g.bin", Content(c.partial, 3)));
    KeepValidatorOf("g.bin", kServedDate);

    // A 416 fails this transfer and removes both the partial file and its validator, so the next
    // attempt starts over.
    EXPECT_FALSE(transport->DownloadFile("g.bin"));
    EXPECT_EQ(transport->LastSpecialStatus(), 416);
    EXPECT_FALSE(DownloadedExists("g.bin"));
    EXPECT_FALSE(DownloadedExists("g.bin.validator"));
    EXPECT_TRUE(reporter.Logged("HTTP Error 416"));
    EXPECT_EQ(transport->Outcome(), kTransferOtherFailure);

    // The next transfer of the same attempt is not touched.
    Serve("h.bin", "next");
    // Only in the root case does the source reach the area where h.bin is served.
    if (std::string(c.under).empty()) {
        EXPECT_TRUE(transport->DownloadFile("h.bin"));
        EXPECT_EQ(Downloaded("h.bin"), "next");
    }
}

// location_answering_416: the r416/ location answers 416 with nothing served.
// partial_longer_than_file: a 2000-byte partial against a 1000-byte file asks bytes=2000-, past
// the end.
INSTANTIATE_TEST_SUITE_P(Http, RangeNotSatisfiable,
                         ::testing::Values(RangeCase{"location_answering_416", "r416/", 0, 100},
                                           RangeCase{"partial_longer_than_file", "", 1000, 2000}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(TransportTest, TransferCutMidBodyIsContinuedWithAByteRangeAndEndsWhole)
{
    const std::string content = Content(300000, 4);
    // This server sends only the first half of the 300000-byte body (150000 bytes), as the check
    // below shows.
    tvtest::FaultServer cutting(tvtest::Fault::ShortBody, content);
    ASSERT_TRUE(cutting.Listening());
    // The same file as nginx serves below, with the same Last-Modified.
    cutting.SetExtraHeaders(std::string("Last-Modified: ") + kServedDate + "\r\n");
    ASSERT_TRUE(transport->OpenUpdateSource(Direct(cutting.Url(areaName + "/"))));
    // A cut body fails the transfer but keeps the short file for a later range request.
    EXPECT_FALSE(transport->DownloadFile("r.bin"));
    EXPECT_EQ(transport->Outcome(), kTransferOtherFailure);
    const std::string partial = Downloaded("r.bin");
    ASSERT_EQ(partial, content.substr(0, content.size() / 2)) << "the short file stays";
    // The first request began at byte 0: no partial file existed.
    EXPECT_EQ(transport->LastRangeStart(), 0u);

    // The validator kept beside the partial file is the first answer's Last-Modified.
    EXPECT_EQ(tvtest::ReadFile(selection.downloadFolder + "r.bin.validator"), kServedDate);

    Serve("r.bin", content);
    ServeAtFixedTime("r.bin");
    ASSERT_TRUE(transport->OpenUpdateSource(Direct(AreaUrl())));
    EXPECT_TRUE(transport->DownloadFile("r.bin")) << reporter.AllLog();
    // Exactly one request to nginx, for bytes=150000- and answered 206: the second half only.
    EXPECT_EQ(AreaRequests(), std::vector<std::string>{Req(
                                  "r.bin", 206, "bytes=" + std::to_string(partial.size()) + "-")});
    uint32_t crc = 0;
    ASSERT_TRUE(FileCrc32(selection.downloadFolder + "r.bin", crc));
    EXPECT_EQ(crc, Crc32Update(0, content.data(), content.size()));
    // Progress counts the 150000 bytes already on disk, so done reaches 300000 although only half
    // came in this request.
    EXPECT_EQ(host.lastDone.load(), content.size()) << "progress counts the continued part";
    EXPECT_EQ(host.lastTotal.load(), content.size());
    // The validator is removed once the file is whole.
    EXPECT_FALSE(DownloadedExists("r.bin.validator")) << "a whole file has nothing to continue";
}

TEST_F(TransportTest, LaterWholeAnswerRewritesAShortFileFromItsStart)
{
    // A server that ignores the byte range answers 200 with the whole file: the longer
    // leftover is rewritten from its start and cut to the new length.
    const std::string content = Content(5000, 5);
    // A fault server without faults sends the whole body and ignores the Range header.
    tvtest::FaultServer whole(tvtest::Fault::None, content);
    ASSERT_TRUE(transport->OpenUpdateSource(Direct(whole.Url())));
    ASSERT_TRUE(tvtest::WriteFile(selection.downloadFolder + "w.bin", std::string(9000, 'x')));
    KeepValidatorOf("w.bin", "\"w1\"");
    EXPECT_TRUE(transport->DownloadFile("w.bin"));
    EXPECT_EQ(Downloaded("w.bin"), content);
    ASSERT_EQ(whole.Requests().size(), 1u);
    // The leftover of 9000 bytes makes the client ask bytes=9000- with If-Range, even though the
    // file is only 5000 bytes; the 200 that comes back replaces the leftover from byte 0 and the
    // file is cut to 5000.
    EXPECT_NE(whole.Requests()[0].find("Range: bytes=9000-"), std::string::npos);
    EXPECT_NE(whole.Requests()[0].find("If-Range: \"w1\""), std::string::npos);
}

// A transfer cut in one session and continued in the next, with the server's file changed
// between the two or not: the range goes with If-Range and the validator of the first answer,
// so a changed file comes whole (never its tail spliced onto the old head) and an unchanged
// one is continued. A partial file without a validator is fetched whole.
struct ResumeCase {
    const char* label;
    bool changed;    // the served file changes between the sessions
    bool validator;  // the validator of the first session is kept
    // nginx's status for the one request of the second session.
    int secondStatus;
    // Whether that request carries bytes=<partial>-.
    bool rangeAsked;
};

class ResumeAcrossSessions : public TransportTest,
                             public ::testing::WithParamInterface<ResumeCase> {};

TEST_P(ResumeAcrossSessions, ContinuesOnlyTheFileItBegan)
{
    const ResumeCase& c = GetParam();
    // 4 MiB, so cancelling after 64 KiB leaves a partial file well short of the end.
    const std::string first = Content(4 * 1024 * 1024, 8);
    Serve("v.bin", first);
    // The first session is cancelled in the body.
    host.onProgress = [&](uint64_t done, uint64_t) {
        // cancel is the fixture's flag, set from the progress callback once 64 KiB have arrived.
        if (done >= 64 * 1024) cancel = 1;
    };
    ASSERT_TRUE(transport->OpenUpdateSource(Direct(AreaUrl())));
    EXPECT_FALSE(transport->DownloadFile("v.bin"));
    const size_t partial = Downloaded("v.bin").size();
    ASSERT_GT(partial, 0u);
    ASSERT_LT(partial, first.size());
    ASSERT_TRUE(DownloadedExists("v.bin.validator"));
    // The no_validator case removes the validator, leaving a bare partial file.
    if (!c.validator) ::DeleteFileA((selection.downloadFolder + "v.bin.validator").c_str());

    // Between the sessions the server's file may change (same size, other bytes and time).
    const std::string second = c.changed ? Content(first.size(), 9) : first;
    if (c.changed) {
        Serve("v.bin", second);
        ServeAtFixedTime("v.bin");
    }
    // Both the hook and the flag must be cleared, or the second session would be cancelled too.
    host.onProgress = nullptr;
    cancel = 0;
    // Requests seen so far, so that exactly one new request can be required.
    const size_t before = AreaRequests().size();
    ASSERT_TRUE(transport->OpenUpdateSource(Direct(AreaUrl())));
    EXPECT_TRUE(transport->DownloadFile("v.bin")) << reporter.AllLog();
    EXPECT_TRUE(Downloaded("v.bin") == second) << c.label << ": not the server's current file";
    const std::vector<std::string> requests = AreaRequests();
    ASSERT_EQ(requests.size(), before + 1) << c.label;
    const std::string range = c.rangeAsked ? "bytes=" + std::to_string(partial) + "-" : "-";
    EXPECT_EQ(requests.back(), Req("v.bin", c.secondStatus, range)) << c.label;
}

// unchanged: range asked and answered 206. changed: range asked with If-Range, the stale validator
// makes nginx send the whole file with 200. no_validator: no range asked at all, 200.
INSTANTIATE_TEST_SUITE_P(Http, ResumeAcrossSessions,
                         ::testing::Values(ResumeCase{"unchanged", false, true, 206, true},
                                           ResumeCase{"changed", true, true, 200, true},
                                           ResumeCase{"no_validator", true, false, 200, false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(TransportTest, FullDiskGivesOutcome102)
{
    // The test needs the small disk the fixture mounts; without it the test fails here.
    ASSERT_FALSE(servers.smallDrive.empty())
        << "the fixture could not mount its small disk (tests/support/http_servers.sh)";
    // A folder per process id, so parallel runs do not share it.
    const std::string folder =
        servers.smallDrive + "\\upd-" + std::to_string(tvtest::ProcessId()) + "\\";
    // An existing folder from an earlier run is accepted.
    ASSERT_TRUE(::CreateDirectoryA(folder.c_str(), nullptr) ||
                ::GetLastError() == ERROR_ALREADY_EXISTS);
    // The folder and its contents are removed at scope exit.
    auto cleanup = tavro::ScopeExit([&] { tvtest::RemoveFolderTree(folder); });
    // The transport now downloads into the small disk.
    MakeTransport(folder);

    // 3 MiB of content, which must not fit on the small disk for the outcome to be a full disk.
    Serve("big.bin", Content(3 * 1024 * 1024, 6));
    ASSERT_TRUE(transport->OpenUpdateSource(Direct(AreaUrl())));
    EXPECT_FALSE(transport->DownloadFile("big.bin"));
    EXPECT_EQ(transport->Outcome(), kTransferDiskFull) << reporter.AllLog();
    EXPECT_TRUE(reporter.Logged("Transfer of big.bin failed"));
    // 112 is the Windows error code for a full disk, shown in the failure message.
    EXPECT_TRUE(reporter.Logged("(112)")) << reporter.AllLog();
}

// ---- Logging and quiet transfers -----------------------------------------------------------

TEST_F(TransportTest, WithoutDetailedLoggingNeitherHeadersNorLoginsAreLogged)
{
    settings.detailedLogging = false;
    // The transport is made again after the setting changes, so the new one is built with it.
    MakeTransport(updateTemp.Dir());
    Serve("d.bin", "plain log", "auth/");
    transport::UpdateServer server = Direct(AreaUrl("auth/"));
    server.serverUser = servers.serverUser;
    server.serverPassword = servers.serverPassword;
    ASSERT_TRUE(transport->OpenUpdateSource(server));
    ASSERT_TRUE(transport->DownloadFile("d.bin"));
    // The whole log: even with a server login in use, no header and no user line appears.
    EXPECT_EQ(reporter.log,
              (std::vector<std::string>{
                  "Create network session", "Connecting to host: " + server.url + " (127.0.0.1)",
                  "Searching d.bin...", "Transferring d.bin...", "d.bin transferred"}));
}

TEST_F(TransportTest, QuietTransfersLeaveTheFileLineAloneAndMakeNoSound)
{
    ASSERT_TRUE(transport->OpenUpdateSource(Direct(AreaUrl())));
    transport->SetQuiet(true);
    // Cleared first, so any status line written by the quiet transfer would show.
    reporter.status.clear();
    // absent.bin is not served, so nginx answers 404.
    EXPECT_FALSE(transport->DownloadFile("absent.bin"));
    EXPECT_TRUE(reporter.status.empty());
    EXPECT_EQ(reporter.errorSounds, 0);
    // Quiet mode still logs the search.
    EXPECT_TRUE(reporter.Logged("Searching absent.bin..."));

    transport->SetQuiet(false);
    EXPECT_FALSE(transport->DownloadFile("absent.bin"));
    // Not quiet again: the same failure is shown and makes one sound.
    EXPECT_TRUE(reporter.Shown(2, 3, "Transfer of absent.bin failed"));
    EXPECT_EQ(reporter.errorSounds, 1);
}

// ---- File time, cancellation ---------------------------------------------------------------

FILETIME WriteTimeOf(const std::string& path)
{
    // The return value is ignored; on failure data stays zeroed and the write time is 0.
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    ::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data);
    return data.ftLastWriteTime;
}

uint64_t Ticks(FILETIME t)
{
    // Joins the two halves into one count of 100-nanosecond ticks, the unit of FILETIME.
    return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

TEST_F(TransportTest, LastModifiedOfTheServerBecomesTheFileTime)
{
    Serve("t.bin", "dated");
    SYSTEMTIME st = {};
    st.wYear = 2021;
    st.wMonth = 3;
    st.wDay = 4;
    st.wHour = 5;
    st.wMinute = 6;
    st.wSecond = 7;
    FILETIME dated;
    // SystemTimeToFileTime takes the time as UTC; it has whole seconds, as an HTTP Last-Modified
    // does, so an exact match is possible.
    ASSERT_TRUE(::SystemTimeToFileTime(&st, &dated));
    {
        // Opened only to write attributes; the block closes the handle before nginx serves the
        // file.
        tavro::UniqueHandle served(::CreateFileA((area / "t.bin").string().c_str(),
                                                 FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                                 OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(served);
        ASSERT_TRUE(::SetFileTime(served.get(), nullptr, nullptr, &dated));
    }
    ASSERT_TRUE(transport->OpenUpdateSource(Direct(AreaUrl())));
    ASSERT_TRUE(transport->DownloadFile("t.bin"));
    // The downloaded file's write time must equal the served file's time to the tick.
    EXPECT_EQ(Ticks(WriteTimeOf(selection.downloadFolder + "t.bin")), Ticks(dated));
}

TEST_F(TransportTest, NoLastModifiedLeavesTheFileTimeAsWritten)
{
    // This server's answer is expected to carry no Last-Modified, so the client has no server time
    // to set.
    tvtest::FaultServer plain(tvtest::Fault::None, "undated");
    FILETIME before;
    ::GetSystemTimeAsFileTime(&before);
    ASSERT_TRUE(transport->OpenUpdateSource(Direct(plain.Url())));
    ASSERT_TRUE(transport->DownloadFile("u.bin"));
    EXPECT_EQ(Downloaded("u.bin"), "undated");
    // Written now, not set back to some server time (file times may be rounded down).
    constexpr uint64_t kFileTimeRounding = 2 * 10'000'000ull;
    // The write time, plus that allowance, must not be earlier than the moment taken before the
    // transfer.
    EXPECT_GE(Ticks(WriteTimeOf(selection.downloadFolder + "u.bin")) + kFileTimeRounding,
              Ticks(before));
}

TEST_F(TransportTest, CancellationMidBodyStopsQuietlyWithOutcome300)
{
    const std::string content = Content(4 * 1024 * 1024, 7);
    Serve("c.bin", content);
    host.onProgress = [&](uint64_t done, uint64_t) {
        // Cancellation is asked for once 64 KiB of the 4 MiB body have arrived.
        if (done >= 64 * 1024) cancel = 1;
    };
    ASSERT_TRUE(transport->OpenUpdateSource(Direct(AreaUrl())));
    EXPECT_FALSE(transport->DownloadFile("c.bin"));
    EXPECT_EQ(transport->Outcome(), kTransferOtherFailure);
    ASSERT_FALSE(reporter.status.empty());
    const StatusEntry& last = reporter.status.back();
    EXPECT_EQ(last.line, 2);
    EXPECT_EQ(last.kind, 0);
    EXPECT_EQ(last.text, "") << "the file line is cleared";
    // Cancelling shows no box, makes no sound and logs no failure line.
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_EQ(reporter.errorSounds, 0);
    EXPECT_FALSE(reporter.Logged("Transfer of c.bin failed"));
    // The body stopped early: the partial file is shorter than the content.
    EXPECT_LT(Downloaded("c.bin").size(), content.size());
}

}  // namespace
