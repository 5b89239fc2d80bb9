// What the resident-notification client asks of the RPC run time, decided from its arguments
// and the system it runs on: the protocol sequence, the endpoint, the quality of service and
// the authentication to set, with the one fall-back. Pure decisions, portable and tested
// natively; RpcClient.cpp carries them out against rpcrt4.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavro {

// The facts of the running system that the choices depend on.
struct RpcSystemVersion {
    unsigned major = 0;
    unsigned minor = 0;
    bool ntFamily = true;  // false on the Windows 9x family
};

// RPC run-time values the plan names; RpcClient.cpp checks them against the system headers.
namespace rpcplan {
constexpr uint32_t kAuthnLevelConnect = 2;        // RPC_C_AUTHN_LEVEL_CONNECT
constexpr uint32_t kAuthnLevelPacketPrivacy = 6;  // RPC_C_AUTHN_LEVEL_PKT_PRIVACY
constexpr uint32_t kAuthnWinNt = 10;              // RPC_C_AUTHN_WINNT (NTLM)
constexpr uint32_t kAuthnNegotiate = 9;           // RPC_C_AUTHN_GSS_NEGOTIATE
constexpr uint32_t kAuthnDefault = 0xFFFFFFFFu;   // RPC_C_AUTHN_DEFAULT
constexpr uint32_t kAuthzDefault = 0xFFFFFFFFu;   // RPC_C_AUTHZ_DEFAULT
constexpr uint32_t kIdentify = 2;                 // RPC_C_IMP_LEVEL_IDENTIFY
constexpr uint32_t kCapabilitiesNone = 0;         // RPC_C_QOS_CAPABILITIES_DEFAULT
constexpr uint32_t kCapabilitiesMutualAuth = 1;   // RPC_C_QOS_CAPABILITIES_MUTUAL_AUTH
constexpr uint32_t kIdentityStatic = 0;           // RPC_C_QOS_IDENTITY_STATIC
constexpr uint32_t kIdentityDynamic = 1;          // RPC_C_QOS_IDENTITY_DYNAMIC
constexpr uint32_t kQosVersion = 1;               // RPC_C_SECURITY_QOS_VERSION_1
}  // namespace rpcplan

// Protocol sequences and the resident service's default endpoints.
constexpr const char* kProtseqLocal = "ncalrpc";
constexpr const char* kProtseqNamedPipe = "ncacn_np";
constexpr const char* kProtseqTcp = "ncacn_ip_tcp";
constexpr const char* kEndpointLocal = "Tavro";
constexpr const char* kEndpointNamedPipe = "\\pipe\\Tavro";
constexpr const char* kEndpointTcp = "31197";

// The first system version whose clients reach the service over the named pipe when no
// protocol is named.
constexpr unsigned kNamedPipeDefaultMajor = 6;

// Time-out in 100-nanosecond units from milliseconds given in two 32-bit halves; a zero
// time-out stands for the default of 30 seconds.
constexpr uint32_t kDefaultTimeoutMs = 30000;
constexpr uint64_t kUnitsPerMillisecond = 10000;
uint64_t RpcTimeoutUnits(uint32_t milliseconds, uint32_t millisecondsHigh);

// The protocol sequence for a protocol name ("lpc"/"ncalrpc", "np"/"ncacn_np",
// "tcp"/"ncacn_ip_tcp", case ignored); a null or empty name picks the named pipe from version
// 6 on and the local protocol before. Any other name: none.
std::optional<std::string> ProtocolSequenceFor(const char* protocolName,
                                               const RpcSystemVersion& system);

// True unless the protocol sequence is the local one (calls could cross machines).
bool IsRemoteCapable(const std::optional<std::string>& protseq);

// The endpoint to compose: none with endpoint lookup, otherwise the given text when not
// empty, otherwise the default of the protocol sequence (none for an unknown one).
std::optional<std::string> EndpointFor(const std::optional<std::string>& protseq,
                                       bool endpointLookup, const char* endpoint);

// The security quality of service asked for on the binding.
struct RpcQosPlan {
    uint32_t version = rpcplan::kQosVersion;
    uint32_t capabilities = rpcplan::kCapabilitiesMutualAuth;
    uint32_t identityTracking = rpcplan::kIdentityStatic;
    uint32_t impersonationType = rpcplan::kIdentify;
};
RpcQosPlan QualityOfServiceFor(const RpcSystemVersion& system, bool dynamicIdentity);

// Authentication for the binding: not set at all outside the NT family.
struct RpcAuthPlan {
    bool set = false;
    uint32_t level = 0;
    uint32_t service = 0;
    uint32_t authorization = rpcplan::kAuthzDefault;
    RpcQosPlan qos;
};
RpcAuthPlan AuthenticationFor(const std::optional<std::string>& protseq,
                              const RpcSystemVersion& system, const RpcQosPlan& qos);
// The second try when the first is refused: the same level, no capabilities, impersonation
// only, NTLM on NT 4 and the default service otherwise.
RpcAuthPlan FallbackAuthentication(const RpcAuthPlan& refused, const RpcSystemVersion& system);

}  // namespace tavro
