// DownloadFile against answers no well-behaved server gives: connections closed without a
// reply (the send is retried, three attempts in all), garbage headers, an absurd
// Content-Length, a redirect loop, a stalled body; names never asked for; the Host header.
#include "TransportTestKit.h"

#include "RangeValidator.h"

#include <chrono>
#include <thread>

namespace {

using namespace httptest;
using tvtest::Fault;
using tvtest::FaultServer;

int CountLines(const RecordingReporter& reporter, const std::string& text)
{
    std::lock_guard<std::mutex> guard(reporter.lock);
    return int(std::count_if(reporter.log.begin(), reporter.log.end(), [&](const std::string& l) {
        return l.find(text) != std::string::npos;
    }));
}

struct RetryCase {
    const char* label;
    int silentConnections;  // connections closed without a reply before the server answers
    bool ok;
    int outcome;
};

class SendRetries : public TransportTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(SendRetries, ATransferIsSentAtMostThreeTimes)
{
    const RetryCase& c = GetParam();
    FaultServer server(Fault::CloseWithoutReply, "third time lucky", c.silentConnections);
    ASSERT_TRUE(server.Listening());
    ASSERT_TRUE(transport->OpenUpdateSource(Direct(server.Url("windows/"))));
    EXPECT_EQ(transport->DownloadFile("x.bin"), c.ok) << reporter.AllLog();
    EXPECT_EQ(transport->Outcome(), c.outcome);
    // One "failed (text - number)" line per failed attempt.
    EXPECT_EQ(CountLines(reporter, "Transfer of x.bin failed ("), std::min(c.silentConnections, 3));
    if (c.ok) {
        EXPECT_EQ(Downloaded("x.bin"), "third time lucky");
    }
    for (const std::string& head : server.Requests())
        EXPECT_EQ(head.rfind("GET /windows/x.bin HTTP/1.1\r\n", 0), 0u) << head;
}

INSTANTIATE_TEST_SUITE_P(
    Http, SendRetries,
    ::testing::Values(RetryCase{"two_failures", 2, true, transport::kTransferOk},
                      RetryCase{"three_failures", 3, false, transport::kTransferNetworkError}),
    [](const auto& info) { return std::string(info.param.label); });

struct BadCase {
    const char* label;
    Fault fault;
};

class BadAnswers : public TransportTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadAnswers, FailTheTransferWithALogLine)
{
    const BadCase& c = GetParam();
    FaultServer server(c.fault, std::string(4000, 'b'));
    ASSERT_TRUE(server.Listening());
    ASSERT_TRUE(transport->OpenUpdateSource(Direct(server.Url())));
    EXPECT_FALSE(transport->DownloadFile("bad.bin"));
    EXPECT_NE(transport->Outcome(), transport::kTransferOk);
    EXPECT_TRUE(reporter.Logged("Transfer of bad.bin failed")) << reporter.AllLog();
    EXPECT_FALSE(server.Requests().empty());
    // The transport is still usable for the next transfer of the attempt.
    FaultServer good(Fault::None, "fine");
    ASSERT_TRUE(transport->OpenUpdateSource(Direct(good.Url())));
    EXPECT_TRUE(transport->DownloadFile("good.bin"));
}

INSTANTIATE_TEST_SUITE_P(Http, BadAnswers,
                         ::testing::Values(BadCase{"garbage_headers", Fault::GarbageHeaders},
                                           BadCase{"huge_content_length", Fault::HugeContentLength},
                                           BadCase{"redirect_loop", Fault::RedirectLoop},
                                           BadCase{"short_body", Fault::ShortBody}),
                         [](const auto& info) { return std::string(info.param.label); });

// A body that stops arriving stops the watchdog kicks: the session's watchdog, not the
// transport, bounds it. When the connection finally goes, the transfer fails.
struct RangeAnswerCase {
    const char* label;
    Fault fault;
    bool ok;
    bool rewritten;  // the file is the served one; otherwise the partial file is left as it was
};

class RangeAnswers : public TransportTest, public ::testing::WithParamInterface<RangeAnswerCase> {};

// A 206 is written only where its Content-Range puts it: from the start it rewrites the partial
// file, anywhere but the partial file's end it would leave a seam, so the transfer fails.
TEST_P(RangeAnswers, APartialAnswerIsWrittenOnlyWhereItsRangeSays)
{
    const RangeAnswerCase& c = GetParam();
    const std::string content = std::string(2000, 'a') + std::string(2000, 'b');
    const std::string partial(1000, 'x');
    FaultServer server(c.fault, content);
    ASSERT_TRUE(server.Listening());
    ASSERT_TRUE(transport->OpenUpdateSource(Direct(server.Url())));
    ASSERT_TRUE(tvtest::WriteFile(selection.downloadFolder + "p.bin", partial));
    // The partial file's validator from the answer that began it: only then is it continued.
    ASSERT_TRUE(transport::KeepValidator(selection.downloadFolder + "p.bin", "\"v1\""));
    EXPECT_EQ(transport->DownloadFile("p.bin"), c.ok) << reporter.AllLog();
    EXPECT_EQ(transport->Outcome(),
              c.ok ? transport::kTransferOk : transport::kTransferOtherFailure);
    const std::string file = Downloaded("p.bin");
    EXPECT_TRUE(file == (c.rewritten ? content : partial))
        << file.size() << " bytes, from '" << file.substr(0, 1) << "' to '"
        << file.substr(file.empty() ? 0 : file.size() - 1) << "'";
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_NE(server.Requests()[0].find("Range: bytes=1000-"), std::string::npos);
    EXPECT_NE(server.Requests()[0].find("If-Range: \"v1\""), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Http, RangeAnswers,
    ::testing::Values(RangeAnswerCase{"from_the_start", Fault::PartialFromStart, true, true},
                      RangeAnswerCase{"from_elsewhere", Fault::PartialFromHalf, false, false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(TransportTest, StalledBodyStopsKickingTheWatchdogAndFailsWhenTheServerGoes)
{
    FaultServer server(Fault::StalledBody, std::string(8000, 's'));
    ASSERT_TRUE(server.Listening());
    ASSERT_TRUE(transport->OpenUpdateSource(Direct(server.Url())));
    bool kicksStopped = false;
    std::thread watchdog([&] {
        while (!server.Stalled()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        int seen = host.kicks;
        // A few watchdog periods of our own without a kick.
        for (int i = 0; i < 5; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            kicksStopped = host.kicks == seen;
            seen = host.kicks;
        }
        server.ReleaseStall();
    });
    EXPECT_FALSE(transport->DownloadFile("stall.bin"));
    watchdog.join();
    EXPECT_TRUE(kicksStopped);
    EXPECT_GT(host.kicks, 0);
    EXPECT_EQ(transport->Outcome(), transport::kTransferOtherFailure);
}

class RefusedNames : public TransportTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(RefusedNames, AreRefusedWithoutNetworkTraffic)
{
    FaultServer server(Fault::None, "never");
    ASSERT_TRUE(transport->OpenUpdateSource(Direct(server.Url())));
    reporter.log.clear();
    reporter.status.clear();
    EXPECT_FALSE(transport->DownloadFile(GetParam()));
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_TRUE(reporter.log.empty());
    EXPECT_TRUE(reporter.status.empty());
}

INSTANTIATE_TEST_SUITE_P(Http, RefusedNames,
                         ::testing::Values("tavro32.flg.lzma", "TIMESTAMP.lzma",
                                           "timestamp.patch_1", "daily.vdb.lzma",
                                           "Main.VDB.patch_00_11"));

TEST_F(TransportTest, HostHeaderNamesTheDefaultHostOrTheUrlHost)
{
    for (bool useUrlHost : {false, true}) {
        FaultServer server(Fault::None, "h");
        transport::UpdateServer s = Direct(server.Url());
        s.useUrlHost = useUrlHost;
        transport->ClearRequestHeaders();
        ASSERT_TRUE(transport->OpenUpdateSource(s));
        ASSERT_TRUE(transport->DownloadFile("h.bin")) << reporter.AllLog();
        ASSERT_EQ(server.Requests().size(), 1u);
        const std::string head = server.Requests()[0];
        const std::string expected =
            useUrlHost ? "Host: 127.0.0.1" : std::string("Host: ") + transport::kDefaultUpdateHost;
        EXPECT_NE(head.find(expected + "\r\n"), std::string::npos) << head;
        EXPECT_EQ(head.find("Host:"), head.rfind("Host:")) << "one Host header: " << head;
        EXPECT_NE(head.find("Accept: */*"), std::string::npos) << head;
        EXPECT_NE(head.find("User-Agent: TavroUpdate-6.00.16.06240 (windows: 6.01.7601)"),
                  std::string::npos)
            << head;
    }
}

}  // namespace
