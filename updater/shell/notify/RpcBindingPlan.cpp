// The resident-notification client's choices of protocol, endpoint and security.
#include "RpcBindingPlan.h"

#include "CaseCompare.h"

namespace tavro {
namespace {

// NT 4 and older members of the NT family authenticate with NTLM only.
bool IsNt4OrOlder(const RpcSystemVersion& system)
{
    // A 9x system has ntFamily false, so it never counts here even when its major version is below
    // 5.
    return system.ntFamily && system.major < 5;
}

}  // namespace

uint64_t RpcTimeoutUnits(uint32_t milliseconds, uint32_t millisecondsHigh)
{
    // The two halves are joined into one 64-bit count, high half first. For example, 0 and 0 give
    // the 30000 ms default, which is 300000000 units; low 5000 with high 0 gives 50000000 units.
    uint64_t ms = (static_cast<uint64_t>(millisecondsHigh) << 32) | milliseconds;
    if (ms == 0) ms = kDefaultTimeoutMs;
    return ms * kUnitsPerMillisecond;
}

std::optional<std::string> ProtocolSequenceFor(const char* protocolName,
                                               const RpcSystemVersion& system)
{
    // With no protocol name, major version 6 or later picks "ncacn_np" and major 5 picks
    // "ncalrpc". A 9x system reporting major 4 also gets the local protocol.
    if (protocolName == nullptr || *protocolName == '\0')
        return std::string(system.major >= kNamedPipeDefaultMajor ? kProtseqNamedPipe
                                                                  : kProtseqLocal);
    static const char* const kNames[][2] = {
        {"lpc", kProtseqLocal},          {"ncalrpc", kProtseqLocal}, {"np", kProtseqNamedPipe},
        {"ncacn_np", kProtseqNamedPipe}, {"tcp", kProtseqTcp},       {"ncacn_ip_tcp", kProtseqTcp}};
    // Short and full names map to the same sequence, and the first match wins. A name matching
    // none yields nullopt, which Bind rejects.
    for (const auto& name : kNames)
        if (EqualsNoCase(protocolName, name[0])) return std::string(name[1]);
    return std::nullopt;
}

bool IsRemoteCapable(const std::optional<std::string>& protseq)
{
    // An unknown protocol (nullopt) counts as remote-capable.
    return !protseq || *protseq != kProtseqLocal;
}

std::optional<std::string> EndpointFor(const std::optional<std::string>& protseq,
                                       bool endpointLookup, const char* endpoint)
{
    // Endpoint lookup overrides even an explicit endpoint, because the endpoint mapper supplies
    // it. Defaults are chosen by comparing the sequence's text with the constants.
    if (endpointLookup) return std::nullopt;
    if (endpoint != nullptr && *endpoint != '\0') return std::string(endpoint);
    if (!protseq) return std::nullopt;
    if (*protseq == kProtseqLocal) return std::string(kEndpointLocal);
    if (*protseq == kProtseqNamedPipe) return std::string(kEndpointNamedPipe);
    if (*protseq == kProtseqTcp) return std::string(kEndpointTcp);
    return std::nullopt;
}

RpcQosPlan QualityOfServiceFor(const RpcSystemVersion& system, bool dynamicIdentity)
{
    RpcQosPlan qos;
    // The QoS capabilities keep their default of mutual authentication; only identity tracking
    // varies with the argument.
    qos.identityTracking = dynamicIdentity ? rpcplan::kIdentityDynamic : rpcplan::kIdentityStatic;
    // The service learns who calls and nothing more: it may never act as the updater.
    static_cast<void>(system);
    qos.impersonationType = rpcplan::kIdentify;
    return qos;
}

RpcAuthPlan AuthenticationFor(const std::optional<std::string>& protseq,
                              const RpcSystemVersion& system, const RpcQosPlan& qos)
{
    RpcAuthPlan plan;
    // Outside the NT family, set stays false and SetAuthentication does nothing.
    if (!system.ntFamily) return plan;
    plan.set = true;
    plan.qos = qos;
    bool local = protseq && *protseq == kProtseqLocal;
    // The local protocol gets packet privacy with Negotiate, falling back to NTLM on NT 4. Other
    // protocols get connect level with the default service; for example, NT 5.1 over ncacn_np
    // gives connect level and the default service.
    if (local) {
        plan.level = rpcplan::kAuthnLevelPacketPrivacy;
        plan.service = IsNt4OrOlder(system) ? rpcplan::kAuthnWinNt : rpcplan::kAuthnNegotiate;
    } else {
        plan.level = rpcplan::kAuthnLevelConnect;
        plan.service = IsNt4OrOlder(system) ? rpcplan::kAuthnWinNt : rpcplan::kAuthnDefault;
    }
    return plan;
}

RpcAuthPlan FallbackAuthentication(const RpcAuthPlan& refused, const RpcSystemVersion& system)
{
    RpcAuthPlan plan = refused;
    // Keeps the refused plan's level, version and identity tracking, and drops mutual
    // authentication.
    plan.qos.capabilities = rpcplan::kCapabilitiesNone;
    plan.qos.impersonationType = rpcplan::kIdentify;
    plan.service = IsNt4OrOlder(system) ? rpcplan::kAuthnWinNt : rpcplan::kAuthnDefault;
    return plan;
}

}  // namespace tavro
