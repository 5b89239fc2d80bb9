// Binding to the resident service and the bases-changed call on the real RPC run time.
#include "RpcClient.h"

#include "ResidentNotifyCall.h"

#include <memory>

#include "AccessControl.h"

namespace tavro {

static_assert(rpcplan::kAuthnLevelConnect == RPC_C_AUTHN_LEVEL_CONNECT, "authentication level");
static_assert(rpcplan::kAuthnLevelPacketPrivacy == RPC_C_AUTHN_LEVEL_PKT_PRIVACY,
              "authentication level");
static_assert(rpcplan::kAuthnWinNt == RPC_C_AUTHN_WINNT, "authentication service");
static_assert(rpcplan::kAuthnNegotiate == RPC_C_AUTHN_GSS_NEGOTIATE, "authentication service");
static_assert(rpcplan::kAuthnDefault == static_cast<uint32_t>(RPC_C_AUTHN_DEFAULT),
              "authentication service");
static_assert(rpcplan::kAuthzDefault == static_cast<uint32_t>(RPC_C_AUTHZ_DEFAULT),
              "authorisation service");
static_assert(rpcplan::kIdentify == RPC_C_IMP_LEVEL_IDENTIFY, "impersonation level");
static_assert(rpcplan::kCapabilitiesNone == RPC_C_QOS_CAPABILITIES_DEFAULT, "capabilities");
static_assert(rpcplan::kCapabilitiesMutualAuth == RPC_C_QOS_CAPABILITIES_MUTUAL_AUTH,
              "capabilities");
static_assert(rpcplan::kIdentityStatic == RPC_C_QOS_IDENTITY_STATIC, "identity tracking");
static_assert(rpcplan::kIdentityDynamic == RPC_C_QOS_IDENTITY_DYNAMIC, "identity tracking");
static_assert(rpcplan::kQosVersion == RPC_C_SECURITY_QOS_VERSION, "quality-of-service version");

namespace {

// 100-nanosecond units of the time-out per millisecond.
constexpr uint64_t kUnitsPerMs = 10000;

// Text arguments of the run time's string functions (which do not change them).
RPC_CSTR RpcText(const std::string& text)
{
    return reinterpret_cast<RPC_CSTR>(const_cast<char*>(text.c_str()));
}

RpcClientArguments ArgumentsOf(uint32_t timeoutMs, uint32_t timeoutHigh, bool endpointLookup,
                               const char* endpoint, const char* protocol,
                               const char* networkAddress, bool dynamicIdentity)
{
    RpcClientArguments a;
    a.timeoutMs = timeoutMs;
    a.timeoutHigh = timeoutHigh;
    a.endpointLookup = endpointLookup;
    a.endpoint = endpoint;
    a.protocol = protocol;
    a.networkAddress = networkAddress;
    a.dynamicIdentity = dynamicIdentity;
    return a;
}

RPC_SECURITY_QOS QosRecord(const RpcQosPlan& plan)
{
    RPC_SECURITY_QOS qos = {};
    qos.Version = plan.version;
    qos.Capabilities = plan.capabilities;
    qos.IdentityTracking = plan.identityTracking;
    qos.ImpersonationType = plan.impersonationType;
    return qos;
}

}  // namespace

RpcSystemVersion CurrentRpcSystemVersion()
{
    OSVERSIONINFOA v = {};
    v.dwOSVersionInfoSize = sizeof v;
    RpcSystemVersion system;
    if (GetVersionExA(&v)) {
        system.major = v.dwMajorVersion;
        system.minor = v.dwMinorVersion;
        system.ntFamily = v.dwPlatformId == VER_PLATFORM_WIN32_NT;
    }
    return system;
}

rpc_client_t::rpc_client_t(uint32_t timeoutMs, uint32_t timeoutHigh, bool endpointLookup,
                           const char* endpoint, const char* protocol, const char* networkAddress,
                           bool dynamicIdentity, RPC_IF_HANDLE interfaceSpec)
    : rpc_client_t(ArgumentsOf(timeoutMs, timeoutHigh, endpointLookup, endpoint, protocol,
                               networkAddress, dynamicIdentity),
                   CurrentRpcSystemVersion(), interfaceSpec)
{}

rpc_client_t::rpc_client_t(const RpcClientArguments& arguments, const RpcSystemVersion& system,
                           RPC_IF_HANDLE interfaceSpec)
    : timeout_(RpcTimeoutUnits(arguments.timeoutMs, arguments.timeoutHigh)),
      interfaceSpec_(interfaceSpec)
{
    Bind(arguments, system);
}

std::string rpc_client_t::StringBinding() const
{
    return stringBinding_ ? std::string(reinterpret_cast<const char*>(stringBinding_.get()))
                          : std::string();
}

void rpc_client_t::FreeBinding()
{
    binding_.reset();
    stringBinding_.reset();
}

// Composes the string binding, makes the binding from it (resolving the endpoint when an
// interface is given) and sets authentication. A failed step keeps its status and leaves the
// client without a binding.
void rpc_client_t::Bind(const RpcClientArguments& arguments, const RpcSystemVersion& system)
{
    ::RpcMgmtEnableIdleCleanup();

    std::optional<std::string> protseq = ProtocolSequenceFor(arguments.protocol, system);
    remoteCapable_ = IsRemoteCapable(protseq);
    if (!protseq) {
        // Not every run time refuses a string binding without a protocol sequence (one
        // accepts it and faults in the call), so the client refuses it itself.
        SetStatus(RPC_S_PROTSEQ_NOT_SUPPORTED, "protocol sequence");
        return;
    }
    std::optional<std::string> endpoint =
        EndpointFor(protseq, arguments.endpointLookup, arguments.endpoint);
    std::string address = arguments.networkAddress ? arguments.networkAddress : "";

    RPC_STATUS rc = ::RpcStringBindingComposeA(
        nullptr, RpcText(*protseq), arguments.networkAddress ? RpcText(address) : nullptr,
        endpoint ? RpcText(*endpoint) : nullptr, nullptr, stringBinding_.put());
    if (rc != RPC_S_OK) {
        SetStatus(rc, "RpcStringBindingComposeA");
        FreeBinding();
        return;
    }

    RpcQosPlan qos = QualityOfServiceFor(system, arguments.dynamicIdentity);
    securityQos_ = QosRecord(qos);
    rc = ::RpcBindingFromStringBindingA(stringBinding_.get(), binding_.put());
    if (rc != RPC_S_OK) {
        SetStatus(rc, "RpcBindingFromStringBindingA");
        FreeBinding();
        return;
    }
    // Where the run time offers it, a call without an answer within the time-out ends there
    // (a run time without the option keeps the caller's own limit; the result is not needed).
    static_cast<void>(::RpcBindingSetOption(binding_.get(), RPC_C_OPT_CALL_TIMEOUT,
                                            static_cast<ULONG_PTR>(timeout_ / kUnitsPerMs)));
    if (interfaceSpec_ != nullptr) {
        rc = ::RpcEpResolveBinding(binding_.get(), interfaceSpec_);
        if (rc != RPC_S_OK) {
            SetStatus(rc, "RpcEpResolveBinding");
            binding_.reset();
            return;
        }
    }
    SetAuthentication(AuthenticationFor(protseq, system, qos), system);
}

// Sets authentication as planned; when the run time refuses, once more with the fall-back.
// A refusal leaves the binding unauthenticated but usable.
void rpc_client_t::SetAuthentication(const RpcAuthPlan& plan, const RpcSystemVersion& system)
{
    if (!plan.set || authenticated_) return;
    RPC_STATUS rc = ::RpcBindingSetAuthInfoExA(binding_.get(), nullptr, plan.level, plan.service,
                                               nullptr, plan.authorization, &securityQos_);
    if (rc != RPC_S_OK) {
        RpcAuthPlan fallback = FallbackAuthentication(plan, system);
        RPC_SECURITY_QOS qos = QosRecord(fallback.qos);
        rc = ::RpcBindingSetAuthInfoExA(binding_.get(), nullptr, fallback.level, fallback.service,
                                        nullptr, fallback.authorization, &qos);
    }
    authenticationStatus_ = rc;
    authenticated_ = rc == RPC_S_OK;
}

base_client_t::base_client_t(uint32_t timeoutMs, uint32_t timeoutHigh, bool endpointLookup,
                             const char* endpoint, const char* protocol, const char* networkAddress,
                             bool dynamicIdentity)
    : base_client_t(ArgumentsOf(timeoutMs, timeoutHigh, endpointLookup, endpoint, protocol,
                                networkAddress, dynamicIdentity),
                    CurrentRpcSystemVersion())
{}

base_client_t::base_client_t(const RpcClientArguments& arguments, const RpcSystemVersion& system)
    : rpc_client_t(arguments, system, nullptr),
      calls_(arguments, system,
             arguments.endpointLookup
                 ? static_cast<RPC_IF_HANDLE>(tavro_resident_client_interface())
                 : nullptr)
{
    if (Status() == RPC_S_OK) SetStatus(calls_.Status(), calls_.Failure().operation.c_str());
}

long base_client_t::NotifyBasesChanged(const wchar_t* text)
{
    constexpr const char* kStep = "ResidentBasesChanged";
    SetStatus(RPC_S_OK, kStep);
    if (calls_.Binding() == nullptr) {
        SetStatus(RPC_S_INVALID_BINDING, kStep);
        return TAVRO_RESIDENT_CALL_FAILED;
    }
    unsigned long code = 0;
    long result = tavro_resident_bases_changed(calls_.Binding(), text, &code);
    SetStatus(code, kStep);
    return result;
}

WinResult<DWORD> EndpointServerProcess(const RpcClientArguments& arguments,
                                       const RpcSystemVersion& system)
{
    const std::optional<std::string> protseq = ProtocolSequenceFor(arguments.protocol, system);
    const bool local = arguments.networkAddress == nullptr || *arguments.networkAddress == '\0';
    if (!protseq || *protseq != kProtseqNamedPipe || !local || arguments.endpointLookup)
        return DWORD{0};
    const std::optional<std::string> endpoint =
        EndpointFor(protseq, arguments.endpointLookup, arguments.endpoint);
    if (!endpoint) return DWORD{0};
    const std::string pipe = "\\\\." + *endpoint;  // \\.\pipe\NAME
    auto server = NamedPipeServerProcessId(pipe);
    // Every instance busy with another client: one wait for a free one, then once more.
    if (!server && server.failure().error == ERROR_PIPE_BUSY &&
        ::WaitNamedPipeA(pipe.c_str(), arguments.timeoutMs ? arguments.timeoutMs : 1))
        server = NamedPipeServerProcessId(pipe);
    return server;
}

namespace {

// One notification, shared by the caller and its thread: whichever ends last frees it.
struct NotifyCall {
    RpcClientArguments arguments;
    RpcSystemVersion system;
    NotifyResult result;
};

// Contract: binds, calls once, and records the outcome in the call record.
DWORD WINAPI RunNotifyCall(void* parameter)
{
    std::unique_ptr<std::shared_ptr<NotifyCall>> holder(
        static_cast<std::shared_ptr<NotifyCall>*>(parameter));
    NotifyCall& call = **holder;
    base_client_t client(call.arguments, call.system);
    const long answer = client.NotifyBasesChanged(L"");
    if (answer == TAVRO_RESIDENT_CALL_FAILED && client.Status() != 0) {
        call.result = {NotifyOutcome::kFailed, client.Failure()};
    } else {
        call.result = {NotifyOutcome::kAnswered, {}};
    }
    return 0;
}

// Contract: the server process may be told (the setup's check, else LocalSystem or this
// account).
bool ServerIsTrusted(const ResidentNotifySetup& setup, DWORD processId)
{
    if (setup.trustedServer) return setup.trustedServer(processId);
    auto own = CurrentUserSid();
    auto server = ProcessUserSid(processId);
    return own && server && IsTrustedServerAccount(server.value(), own.value());
}

}  // namespace

NotifyResult NotifyResidentServiceOfNewBases(const ResidentNotifySetup& setup)
{
    auto call = std::make_shared<NotifyCall>();
    call->arguments.timeoutMs = setup.timeoutMs;
    call->system = CurrentRpcSystemVersion();

    auto server = EndpointServerProcess(call->arguments, call->system);
    if (!server) return {NotifyOutcome::kFailed, server.failure()};
    if (server.value() != 0 && !ServerIsTrusted(setup, server.value())) {
        return {NotifyOutcome::kServerRefused,
                FailureOf(ERROR_ACCESS_DENIED, "resident endpoint served by process " +
                                                   std::to_string(server.value()) +
                                                   " of another account")};
    }

    auto* holder = new std::shared_ptr<NotifyCall>(call);
    UniqueHandle thread(::CreateThread(nullptr, 0, RunNotifyCall, holder, 0, nullptr));
    if (!thread) {
        delete holder;
        return {NotifyOutcome::kFailed, LastFailure("CreateThread", "resident notification")};
    }
    if (::WaitForSingleObject(thread.get(), setup.timeoutMs) != WAIT_OBJECT_0) {
        // The thread keeps its own share of the record; the process's end ends it.
        ::RpcCancelThreadEx(thread.get(), 0);
        return {NotifyOutcome::kTimedOut,
                FailureOf(WAIT_TIMEOUT, "ResidentBasesChanged",
                          "no answer within " + std::to_string(setup.timeoutMs) + " ms")};
    }
    return call->result;
}

}  // namespace tavro
