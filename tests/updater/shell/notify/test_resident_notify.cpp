// The resident-notification client against a real RPC server in another process under the
// system's RPC run time: the updater's one notification over the named pipe, the failure with
// no server, the protocol and endpoint choices, endpoint lookup and the security asked for.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "ResidentServerProcess.h"
#include "RpcClient.h"

namespace {

using notifytest::kListenLocal;
using notifytest::kListenNamedPipe;
using notifytest::ResidentServerProcess;
using notifytest::ServerOptions;
using tavro::base_client_t;
using tavro::RpcClientArguments;
using tavro::RpcSystemVersion;

const RpcSystemVersion kWin2000{5, 0, true};
const RpcSystemVersion kXp{5, 1, true};
const RpcSystemVersion kWin7{6, 1, true};
const RpcSystemVersion kWin10{10, 0, true};

constexpr long kAnswer = 2026;
// What the server records for the updater's notification.
const std::string kEmptyNotification = "call=2 text=";

// A string binding's parts as the run time reads them back (how it escapes backslashes when
// composing differs between run times).
struct BindingParts {
    std::string protseq, address, endpoint;
    bool operator==(const BindingParts& o) const
    {
        return protseq == o.protseq && address == o.address && endpoint == o.endpoint;
    }
};

std::ostream& operator<<(std::ostream& out, const BindingParts& parts)
{
    return out << parts.protseq << ":" << parts.address << "[" << parts.endpoint << "]";
}

std::string TakeRpcString(RPC_CSTR text)
{
    std::string value = text ? reinterpret_cast<const char*>(text) : "";
    if (text) RpcStringFreeA(&text);
    return value;
}

BindingParts PartsOf(const std::string& stringBinding)
{
    RPC_CSTR protseq = nullptr, address = nullptr, endpoint = nullptr;
    std::string text = stringBinding;
    if (RpcStringBindingParseA(reinterpret_cast<RPC_CSTR>(&text[0]), nullptr, &protseq, &address,
                               &endpoint, nullptr) != RPC_S_OK)
        return {"<unparsable>", stringBinding, ""};
    return {TakeRpcString(protseq), TakeRpcString(address), TakeRpcString(endpoint)};
}

const BindingParts kPipeBinding{"ncacn_np", "", "\\pipe\\Tavro"};
const BindingParts kLocalBinding{"ncalrpc", "", "Tavro"};

ServerOptions Listening(std::vector<std::string> listen)
{
    ServerOptions options;
    options.listen = std::move(listen);
    options.answer = kAnswer;
    return options;
}

RpcClientArguments UpdaterArguments()
{
    RpcClientArguments a;
    a.timeoutMs = 1000;
    return a;
}

TEST(ResidentNotify, UpdaterNotificationReachesTheServiceOnceOverTheNamedPipe)
{
    ResidentServerProcess server(Listening({kListenNamedPipe}));
    ASSERT_TRUE(server.Started()) << server.Error();

    const tavro::NotifyResult result = tavro::NotifyResidentServiceOfNewBases();
    EXPECT_EQ(result.outcome, tavro::NotifyOutcome::kAnswered) << result.failure.Describe();

    EXPECT_EQ(server.Calls(), std::vector<std::string>{kEmptyNotification});
    EXPECT_TRUE(server.Stop());
}

// A process of any account can create "\pipe\Tavro" before the resident service. This test
// process squats it with two plain pipe instances that never answer. Wine gives every process
// the same token, so the account check is handed its verdict here.
struct SquattedEndpoint {
    tavro::UniqueHandle first, second;
    SquattedEndpoint()
    {
        for (tavro::UniqueHandle* h : {&first, &second})
            h->reset(CreateNamedPipeA("\\\\.\\pipe\\Tavro", PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE,
                                      PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr));
    }
    bool Made() const { return first && second; }
    // Bytes any client wrote to the squatter (an RPC bind, had the client bound).
    DWORD BytesReceived() const
    {
        DWORD total = 0;
        for (HANDLE h : {first.get(), second.get()}) {
            DWORD available = 0;
            if (PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr)) total += available;
        }
        return total;
    }
};

TEST(ResidentNotify, EndpointOfAnotherAccountIsNeitherBoundNorCalled)
{
    SquattedEndpoint squatter;
    ASSERT_TRUE(squatter.Made()) << GetLastError();
    std::vector<DWORD> asked;
    tavro::ResidentNotifySetup setup;
    setup.trustedServer = [&asked](DWORD process) {
        asked.push_back(process);
        return false;
    };
    const tavro::NotifyResult result = tavro::NotifyResidentServiceOfNewBases(setup);
    EXPECT_EQ(result.outcome, tavro::NotifyOutcome::kServerRefused);
    EXPECT_TRUE(result.Loggable());
    EXPECT_EQ(asked, std::vector<DWORD>{GetCurrentProcessId()});
    EXPECT_NE(result.failure.Describe().find(std::to_string(GetCurrentProcessId())),
              std::string::npos)
        << result.failure.Describe();
    EXPECT_EQ(squatter.BytesReceived(), 0u) << "no bind reached the squatter";
}

TEST(ResidentNotify, ServerThatNeverAnswersIsLeftAfterTheTimeOut)
{
    SquattedEndpoint silent;
    ASSERT_TRUE(silent.Made()) << GetLastError();
    tavro::ResidentNotifySetup setup;  // served by this very account: trusted
    const ULONGLONG start = GetTickCount64();
    const tavro::NotifyResult result = tavro::NotifyResidentServiceOfNewBases(setup);
    const ULONGLONG took = GetTickCount64() - start;
    EXPECT_EQ(result.outcome, tavro::NotifyOutcome::kTimedOut) << result.failure.Describe();
    EXPECT_TRUE(result.Loggable());
    // The client really called: its bind waits unanswered in the server's pipe.
    EXPECT_GT(silent.BytesReceived(), 0u);
    // Bound by the time-out (1000 ms), with room for a busy machine; without the limit the
    // call never returns.
    EXPECT_LT(took, 15000u);
}

TEST(ResidentNotify, UpdaterClientBindsToTheNamedPipeAndReturnsTheAnswer)
{
    ResidentServerProcess server(Listening({kListenNamedPipe}));
    ASSERT_TRUE(server.Started()) << server.Error();

    base_client_t client(1000, 0, false, nullptr, nullptr, nullptr, false);
    EXPECT_EQ(client.Status(), 0u);
    EXPECT_EQ(PartsOf(client.StringBinding()), kPipeBinding);
    EXPECT_EQ(PartsOf(client.CallClient().StringBinding()), kPipeBinding);
    EXPECT_TRUE(client.RemoteCapable());
    EXPECT_EQ(client.Timeout(), 10000000u);

    EXPECT_EQ(client.NotifyBasesChanged(L""), kAnswer);
    EXPECT_EQ(client.Status(), 0u);
    EXPECT_EQ(server.Calls(), std::vector<std::string>{kEmptyNotification});
}

TEST(ResidentNotify, WithNoServerTheCallReturnsMinusOneAndTheThreadGoesOn)
{
    for (const char* protocol : {"np", "lpc"}) {
        SCOPED_TRACE(protocol);
        base_client_t client(1000, 0, false, nullptr, protocol, nullptr, false);
        EXPECT_EQ(client.Status(), 0u) << "binding needs no server";
        ASSERT_NE(client.CallClient().Binding(), nullptr);
        EXPECT_EQ(client.NotifyBasesChanged(L""), -1);
        EXPECT_NE(client.Status(), 0u);
        // Made once per call: a second call fails the same way and leaves the client usable.
        EXPECT_EQ(client.NotifyBasesChanged(L""), -1);
        EXPECT_NE(client.Status(), 0u);
    }
    base_client_t pipeClient(1000, 0, false, nullptr, nullptr, nullptr, false);
    pipeClient.NotifyBasesChanged(L"");
    EXPECT_EQ(pipeClient.Status(), static_cast<uint32_t>(RPC_S_SERVER_UNAVAILABLE));
    EXPECT_EQ(pipeClient.Failure().operation, "ResidentBasesChanged");
    EXPECT_NE(pipeClient.Failure().Describe().find("pipe"), std::string::npos)
        << pipeClient.Failure().Describe();

    tavro::NotifyResidentServiceOfNewBases();  // returns: the failure stays inside the client

    // The failed calls left this thread and the run time sound: a server started now is
    // reached by the next call of this thread.
    ResidentServerProcess server(Listening({kListenNamedPipe}));
    ASSERT_TRUE(server.Started()) << server.Error();
    EXPECT_EQ(pipeClient.NotifyBasesChanged(L""), kAnswer);
    EXPECT_EQ(pipeClient.Status(), 0u);
    EXPECT_EQ(pipeClient.Failure().operation, "");
    EXPECT_EQ(server.Calls(), std::vector<std::string>{kEmptyNotification});
}

struct ProtocolRow {
    const char* protocol;
    RpcSystemVersion system;
    const char* serverListens;  // one protocol only: a received call proves which one was used
    BindingParts binding;
    bool received;  // false: the call must fail and the server see nothing
};

TEST(ResidentNotify, ProtocolAndEndpointByNameAndSystemVersion)
{
    const ProtocolRow rows[] = {
        {nullptr, kWin7, kListenNamedPipe, kPipeBinding, true},
        {nullptr, kWin10, kListenNamedPipe, kPipeBinding, true},
        {nullptr, kXp, kListenLocal, kLocalBinding, true},
        {nullptr, kWin2000, kListenLocal, kLocalBinding, true},
        {nullptr, kXp, kListenNamedPipe, kLocalBinding, false},
        {nullptr, kWin7, kListenLocal, kPipeBinding, false},
        {"lpc", kWin10, kListenLocal, kLocalBinding, true},
        {"NCALRPC", kWin7, kListenLocal, kLocalBinding, true},
        {"np", kWin2000, kListenNamedPipe, kPipeBinding, true},
        {"Ncacn_Np", kXp, kListenNamedPipe, kPipeBinding, true},
        {"lpc", kWin10, kListenNamedPipe, kLocalBinding, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.protocol ? row.protocol : "<default>") + " on " +
                     std::to_string(row.system.major) + "." + std::to_string(row.system.minor) +
                     ", server on " + row.serverListens);
        ResidentServerProcess server(Listening({row.serverListens}));
        ASSERT_TRUE(server.Started()) << server.Error();

        RpcClientArguments arguments = UpdaterArguments();
        arguments.protocol = row.protocol;
        base_client_t client(arguments, row.system);
        EXPECT_EQ(client.Status(), 0u);
        EXPECT_EQ(PartsOf(client.StringBinding()), row.binding);
        EXPECT_EQ(PartsOf(client.CallClient().StringBinding()), row.binding);
        EXPECT_EQ(client.RemoteCapable(), row.binding.protseq != "ncalrpc");

        long result = client.NotifyBasesChanged(L"");
        if (row.received) {
            EXPECT_EQ(result, kAnswer);
            EXPECT_EQ(client.Status(), 0u);
            EXPECT_EQ(server.Calls(), std::vector<std::string>{kEmptyNotification});
        } else {
            EXPECT_EQ(result, -1);
            EXPECT_NE(client.Status(), 0u);
            EXPECT_TRUE(server.Calls().empty());
        }
    }
}

TEST(ResidentNotify, TcpGetsItsDefaultPort)
{
    RpcClientArguments arguments = UpdaterArguments();
    arguments.protocol = "tcp";
    base_client_t client(arguments, kWin10);
    EXPECT_EQ(client.Status(), 0u);
    EXPECT_EQ(PartsOf(client.CallClient().StringBinding()),
              (BindingParts{"ncacn_ip_tcp", "", "31197"}));
    EXPECT_TRUE(client.RemoteCapable());
}

TEST(ResidentNotify, UnknownProtocolLeavesNoBindingAndTheCallFails)
{
    ResidentServerProcess server(Listening({kListenNamedPipe, kListenLocal}));
    ASSERT_TRUE(server.Started()) << server.Error();

    RpcClientArguments arguments = UpdaterArguments();
    arguments.protocol = "carrier-pigeon";
    base_client_t client(arguments, kWin10);
    EXPECT_EQ(client.Status(), static_cast<uint32_t>(RPC_S_PROTSEQ_NOT_SUPPORTED));
    EXPECT_EQ(client.Failure().operation, "protocol sequence");
    EXPECT_EQ(client.Binding(), nullptr);
    EXPECT_EQ(client.CallClient().Binding(), nullptr);
    EXPECT_TRUE(client.StringBinding().empty());
    EXPECT_EQ(client.NotifyBasesChanged(L""), -1);
    EXPECT_EQ(client.Status(), static_cast<uint32_t>(RPC_S_INVALID_BINDING));
    EXPECT_EQ(client.Failure().operation, "ResidentBasesChanged");
    EXPECT_TRUE(server.Calls().empty());
}

TEST(ResidentNotify, GivenEndpointAndNetworkAddressAreUsed)
{
    ResidentServerProcess server(Listening({"ncalrpc:TavroOther", kListenLocal}));
    ASSERT_TRUE(server.Started()) << server.Error();

    RpcClientArguments arguments = UpdaterArguments();
    arguments.protocol = "lpc";
    arguments.endpoint = "TavroOther";
    base_client_t client(arguments, kWin10);
    EXPECT_EQ(PartsOf(client.CallClient().StringBinding()),
              (BindingParts{"ncalrpc", "", "TavroOther"}));
    EXPECT_EQ(client.NotifyBasesChanged(L""), kAnswer);

    arguments.protocol = "np";
    arguments.endpoint = nullptr;
    arguments.networkAddress = "localhost";
    base_client_t addressed(arguments, kWin10);
    EXPECT_EQ(PartsOf(addressed.CallClient().StringBinding()),
              (BindingParts{"ncacn_np", "localhost", "\\pipe\\Tavro"}));
    EXPECT_EQ(server.Calls(), std::vector<std::string>{kEmptyNotification});
}

TEST(ResidentNotify, EndpointLookupThroughTheEndpointMapper)
{
    ServerOptions options = Listening({"ncalrpc"});  // an endpoint of the run time's choice
    options.registerEndpoints = true;
    ResidentServerProcess server(options);
    ASSERT_TRUE(server.Started()) << server.Error();

    RpcClientArguments arguments = UpdaterArguments();
    arguments.protocol = "lpc";
    arguments.endpointLookup = true;
    arguments.endpoint = "Ignored";
    base_client_t client(arguments, kWin10);
    EXPECT_EQ(client.Status(), 0u);
    EXPECT_EQ(PartsOf(client.StringBinding()), (BindingParts{"ncalrpc", "", ""}));
    EXPECT_EQ(PartsOf(client.CallClient().StringBinding()), (BindingParts{"ncalrpc", "", ""}));
    EXPECT_EQ(client.NotifyBasesChanged(L""), kAnswer);
    EXPECT_EQ(server.Calls(), std::vector<std::string>{kEmptyNotification});
}

TEST(ResidentNotify, EndpointLookupWithNothingRegisteredFailsAtBinding)
{
    RpcClientArguments arguments = UpdaterArguments();
    // The lookup test registers its endpoint on the local protocol only; nothing of this
    // interface is ever registered on the named pipe (Wine's endpoint mapper keeps serving a
    // registration after its server took it back, so only a protocol never registered proves
    // the failure everywhere).
    arguments.protocol = "np";
    arguments.endpointLookup = true;
    base_client_t client(arguments, kWin10);
    EXPECT_NE(client.Status(), 0u);
    EXPECT_EQ(client.Failure().operation, "RpcEpResolveBinding");
    EXPECT_NE(client.Binding(), nullptr) << "the base binding resolves nothing";
    EXPECT_EQ(client.CallClient().Binding(), nullptr);
    EXPECT_EQ(client.NotifyBasesChanged(L""), -1);
}

TEST(ResidentNotify, SecurityQualityOfServiceAndAuthentication)
{
    ResidentServerProcess server(Listening({kListenNamedPipe, kListenLocal}));
    ASSERT_TRUE(server.Started()) << server.Error();

    for (bool dynamic : {false, true}) {
        for (const char* protocol : {"np", "lpc"}) {
            SCOPED_TRACE(std::string(protocol) + (dynamic ? " dynamic" : " static"));
            RpcClientArguments arguments = UpdaterArguments();
            arguments.protocol = protocol;
            arguments.dynamicIdentity = dynamic;
            base_client_t client(arguments, kWin10);
            const RPC_SECURITY_QOS& qos = client.CallClient().SecurityQos();
            EXPECT_EQ(qos.Version, static_cast<unsigned long>(RPC_C_SECURITY_QOS_VERSION));
            EXPECT_EQ(qos.Capabilities,
                      static_cast<unsigned long>(RPC_C_QOS_CAPABILITIES_MUTUAL_AUTH));
            EXPECT_EQ(qos.IdentityTracking,
                      static_cast<unsigned long>(dynamic ? RPC_C_QOS_IDENTITY_DYNAMIC
                                                         : RPC_C_QOS_IDENTITY_STATIC));
            EXPECT_EQ(qos.ImpersonationType, static_cast<unsigned long>(RPC_C_IMP_LEVEL_IDENTIFY));
            // Where the run time refuses both tries the binding stays unauthenticated, the
            // refusal is kept, and the call is still made.
            if (!client.CallClient().Authenticated())
                EXPECT_NE(client.CallClient().AuthenticationStatus(), 0u);
            else
                EXPECT_EQ(client.CallClient().AuthenticationStatus(), 0u);
            RecordProperty(std::string("auth_") + protocol + (dynamic ? "_dynamic" : "_static"),
                           static_cast<int>(client.CallClient().AuthenticationStatus()));
            EXPECT_EQ(client.NotifyBasesChanged(L""), kAnswer);
            EXPECT_EQ(client.Status(), 0u);
        }
    }
    const std::vector<std::string> calls = server.Calls();
    std::string seen;
    for (const std::string& call : calls) seen += call + "\n";
    EXPECT_EQ(calls.size(), 4u) << seen;

    RpcClientArguments older = UpdaterArguments();
    base_client_t win2000(older, kWin2000);
    EXPECT_EQ(win2000.CallClient().SecurityQos().ImpersonationType,
              static_cast<unsigned long>(RPC_C_IMP_LEVEL_IDENTIFY));
}

TEST(ResidentNotify, TheTextArrivesAsWideCharacters)
{
    ResidentServerProcess server(Listening({kListenNamedPipe}));
    ASSERT_TRUE(server.Started()) << server.Error();

    base_client_t client(1000, 0, false, nullptr, nullptr, nullptr, false);
    EXPECT_EQ(client.NotifyBasesChanged(L"bases 14.12.2026 \u00e9\u4e2d"), kAnswer);
    EXPECT_EQ(server.Calls(), std::vector<std::string>{"call=2 text=bases 14.12.2026 "
                                                       "\xc3\xa9\xe4\xb8\xad"});
}

}  // namespace
