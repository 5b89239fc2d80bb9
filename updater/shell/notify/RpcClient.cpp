// Binding to the resident service and the bases-changed call on the real RPC run time.
#include "RpcClient.h"

#include "ResidentNotifyCall.h"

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
static_assert(rpcplan::kImpersonate == RPC_C_IMP_LEVEL_IMPERSONATE, "impersonation level");
static_assert(rpcplan::kDelegate == RPC_C_IMP_LEVEL_DELEGATE, "impersonation level");
static_assert(rpcplan::kCapabilitiesNone == RPC_C_QOS_CAPABILITIES_DEFAULT, "capabilities");
static_assert(rpcplan::kCapabilitiesMutualAuth == RPC_C_QOS_CAPABILITIES_MUTUAL_AUTH,
              "capabilities");
static_assert(rpcplan::kIdentityStatic == RPC_C_QOS_IDENTITY_STATIC, "identity tracking");
static_assert(rpcplan::kIdentityDynamic == RPC_C_QOS_IDENTITY_DYNAMIC, "identity tracking");
static_assert(rpcplan::kQosVersion == RPC_C_SECURITY_QOS_VERSION, "quality-of-service version");

namespace {

// The time-out the updater gives its client.
constexpr uint32_t kUpdaterTimeoutMs = 1000;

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

void NotifyResidentServiceOfNewBases()
{
    base_client_t client(kUpdaterTimeoutMs, 0, false, nullptr, nullptr, nullptr, false);
    client.NotifyBasesChanged(L"");
}

}  // namespace tavro
