// DownloadFile with the verified statement of a signed area: every object is bounded by its
// signed size while it is received and checked against its SHA-256 before anything parses it;
// a file that fails is deleted, never continued; a name the statement does not name is never
// asked for; redirections to another server are followed only for signed objects.
#include "TransportTestKit.h"

#include "CaseNames.h"
#include "LzmaPack.h"
#include "Sha256.h"

namespace {

using namespace httptest;
using transport::kTransferOk;
using transport::kTransferOtherFailure;

tvarea::AreaObject ObjectOf(const std::string& name, const std::string& bytes)
{
    tvarea::AreaObject object;
    object.name = name;
    object.size = bytes.size();
    tavro::Sha256Digest(bytes.data(), bytes.size(), object.sha256);
    return object;
}

std::string Packed(const std::string& data)
{
    std::string container;
    EXPECT_TRUE(PackLzma(data, container));
    return container;
}

class SignedTransferTest : public TransportTest {
protected:
    // The statement names `name` with the given bytes (what the publisher signed).
    void Sign(const std::string& name, const std::string& bytes)
    {
        statement.objects.push_back(ObjectOf(name, bytes));
        files->SetStatement(&statement);
    }
    tvarea::AreaStatement statement;
};

const std::string kSigned(40000, 's');

// What the server sends for an object whose signed bytes are kSigned.
struct ServedCase {
    const char* what;
    std::string served;
    const char* logged;  // the check's line
};

class SignedBodies : public SignedTransferTest, public ::testing::WithParamInterface<ServedCase> {};

TEST_P(SignedBodies, AreDeletedAndCountAsABadCheckSum)
{
    const ServedCase& c = GetParam();
    Serve("b.vdb", c.served);
    Sign("b.vdb", kSigned);
    ASSERT_TRUE(transport->OpenUpdateSource(Direct(AreaUrl())));
    EXPECT_FALSE(transport->DownloadFile("b.vdb"));
    EXPECT_EQ(transport->Outcome(), kTransferOtherFailure);
    EXPECT_FALSE(DownloadedExists("b.vdb")) << "nothing of a refused body is kept";
    EXPECT_TRUE(reporter.Logged("b.vdb - invalid check sum")) << reporter.AllLog();
    EXPECT_TRUE(reporter.Logged(c.logged)) << reporter.AllLog();
}

INSTANTIATE_TEST_SUITE_P(
    Refused, SignedBodies,
    ::testing::Values(ServedCase{"LongerThanSigned", kSigned + "tail",
                                 "exceeds the signed size 40000"},
                      ServedCase{"ShorterThanSigned", kSigned.substr(1), "size differs"},
                      ServedCase{"SameSizeOtherBytes", std::string(40000, 't'), "SHA-256 differs"}),
    tvtest::NameOfRow());

TEST_F(SignedTransferTest, TheSignedBytesArriveWhole)
{
    Serve("b.vdb", kSigned);
    Sign("b.vdb", kSigned);
    ASSERT_TRUE(transport->OpenUpdateSource(Direct(AreaUrl())));
    EXPECT_TRUE(transport->DownloadFile("b.vdb")) << reporter.AllLog();
    EXPECT_EQ(Downloaded("b.vdb"), kSigned);
    EXPECT_EQ(transport->Outcome(), kTransferOk);
}

// A body without a length that never ends: the transfer stops at the signed size.
TEST_F(SignedTransferTest, AnEndlessBodyStopsAtTheSignedSize)
{
    tvtest::FaultServer server(tvtest::Fault::EndlessBody, std::string(4096, 'e'));
    ASSERT_TRUE(server.Listening());
    Sign("b.vdb", kSigned);
    ASSERT_TRUE(transport->OpenUpdateSource(Direct(server.Url("area/"))));
    EXPECT_FALSE(transport->DownloadFile("b.vdb"));
    EXPECT_FALSE(DownloadedExists("b.vdb"));
    EXPECT_TRUE(reporter.Logged("b.vdb: body longer than the signed size 40000"))
        << reporter.AllLog();
    EXPECT_LE(host.lastDone.load(), kSigned.size()) << "no byte past the signed size was kept";
}

// Nothing the statement does not name is asked for: no request reaches the server.
TEST_F(SignedTransferTest, AnObjectTheStatementDoesNotNameIsNotRequested)
{
    Serve("evil.bat", "@echo off\r\n");
    Sign("b.vdb", kSigned);
    ASSERT_TRUE(transport->OpenUpdateSource(Direct(AreaUrl())));
    EXPECT_FALSE(transport->DownloadFile("evil.bat"));
    EXPECT_FALSE(DownloadedExists("evil.bat"));
    EXPECT_TRUE(AreaRequests().empty());
    EXPECT_TRUE(reporter.Logged("evil.bat: not named in the signed statement"));
}

// A compressed copy whose bytes are not the signed ones never reaches the decoder: its side
// file and target are gone, and the plain form is the next one asked for.
TEST_F(SignedTransferTest, ACompressedCopyIsCheckedBeforeItIsUnpacked)
{
    const std::string plain(30000, 'p');
    Serve("tavro32.lst.lzma", Packed("[list]\n"));
    Serve("tavro32.lst", "[list]\n");
    Serve("f.bin.lzma", Packed(std::string(30000, 'q')));  // a swapped copy
    Serve("f.bin", plain);
    Sign("tavro32.lst.lzma", Packed("[list]\n"));
    Sign("tavro32.lst", "[list]\n");
    Sign("f.bin.lzma", Packed(plain));
    Sign("f.bin", plain);
    ASSERT_TRUE(transport->OpenUpdateSource(Direct(AreaUrl())));
    ASSERT_TRUE(files->FetchFile("tavro32.lst")) << reporter.AllLog();
    EXPECT_TRUE(files->FetchFile("f.bin")) << reporter.AllLog();
    EXPECT_TRUE(reporter.Logged("f.bin.lzma - invalid check sum"));
    EXPECT_TRUE(reporter.Logged("f.bin.lzma: SHA-256 differs"));
    EXPECT_EQ(Downloaded("f.bin"), plain) << "fetched again in its plain form";
    EXPECT_FALSE(DownloadedExists("f.bin.lzma"));
}

// A leftover of an earlier session as long as the signed object is not continued.
TEST_F(SignedTransferTest, ALeftoverAsLongAsTheSignedSizeIsFetchedWhole)
{
    Serve("b.vdb", kSigned);
    Sign("b.vdb", kSigned);
    ::CreateDirectoryA(selection.downloadFolder.c_str(), nullptr);
    ASSERT_TRUE(tvtest::WriteFile(selection.downloadFolder + "b.vdb", kSigned + "junk"));
    ASSERT_TRUE(transport->OpenUpdateSource(Direct(AreaUrl())));
    EXPECT_TRUE(transport->DownloadFile("b.vdb")) << reporter.AllLog();
    EXPECT_EQ(Downloaded("b.vdb"), kSigned);
    EXPECT_EQ(AreaRequests(), std::vector<std::string>{"b.vdb 200 range=\"-\""});
}

// ---- Redirections to another server --------------------------------------------------------

TEST_F(SignedTransferTest, ASignedObjectIsFollowedToAMirrorOnAnotherPort)
{
    Serve("b.vdb", kSigned);
    Sign("b.vdb", kSigned);
    ASSERT_TRUE(transport->OpenUpdateSource(Direct(AreaUrl("tomirror/"))));
    EXPECT_TRUE(transport->DownloadFile("b.vdb")) << reporter.AllLog();
    EXPECT_EQ(Downloaded("b.vdb"), kSigned);
    const std::string mirror = "http://127.0.0.1:" + std::to_string(servers.mirrorPort) + "/";
    EXPECT_TRUE(reporter.Logged("b.vdb: redirected to " + mirror + areaName + "/b.vdb"))
        << reporter.AllLog();
    // The next object is asked of the attempt's own server again.
    Serve("c.vdb", "c");
    Sign("c.vdb", "c");
    ASSERT_TRUE(transport->DownloadFile("c.vdb")) << reporter.AllLog();
    const std::vector<std::string> requests = AreaRequests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "c.vdb 302 range=\"-\""), 1)
        << "c.vdb went to the redirecting server first";
}

TEST_F(SignedTransferTest, WithoutAStatementAnotherServerIsNotFollowed)
{
    Serve("b.vdb", kSigned);
    ASSERT_TRUE(transport->OpenUpdateSource(Direct(AreaUrl("tomirror/"))));
    EXPECT_FALSE(transport->DownloadFile("b.vdb"));
    EXPECT_FALSE(DownloadedExists("b.vdb"));
    EXPECT_TRUE(reporter.Logged("not followed (another server, and the area is not signed)"))
        << reporter.AllLog();
}

TEST_F(SignedTransferTest, RedirectionsEndAfterFive)
{
    tvtest::FaultServer server(tvtest::Fault::RedirectLoop, "");
    ASSERT_TRUE(server.Listening());
    Sign("b.vdb", kSigned);
    ASSERT_TRUE(transport->OpenUpdateSource(Direct(server.Url("area/"))));
    EXPECT_FALSE(transport->DownloadFile("b.vdb"));
    EXPECT_TRUE(reporter.Logged("b.vdb: more than 5 redirections")) << reporter.AllLog();
    EXPECT_EQ(server.Requests().size(), 6u);
}

}  // namespace
