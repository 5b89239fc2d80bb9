// The resident-notification client's choices: protocol by name and system version, endpoints,
// quality of service, authentication and its fall-back, time-out units.
#include <gtest/gtest.h>

#include "RpcBindingPlan.h"

namespace {

using tavro::RpcSystemVersion;
namespace plan = tavro::rpcplan;

// Each version is major, minor and an NT-family flag; kWin95 and kNt4 share 4.0 and differ only in
// that flag, so any choice that tells them apart must read it.
const RpcSystemVersion kWin95{4, 0, false};
const RpcSystemVersion kNt4{4, 0, true};
const RpcSystemVersion kWin2000{5, 0, true};
const RpcSystemVersion kXp{5, 1, true};
const RpcSystemVersion kVista{6, 0, true};
const RpcSystemVersion kWin10{10, 0, true};

// A null protseq is the expected absence of a result, which ProtocolSequenceFor gives for names it
// does not accept.
struct ProtocolCase {
    const char* name;
    RpcSystemVersion system;
    const char* protseq;  // null: no protocol sequence
};

TEST(RpcBindingPlan, ProtocolSequenceFromNameAndSystem)
{
    // Null and empty names pick the protocol by version: named pipes from 6.0 on, local RPC below
    // it, so XP gets ncalrpc and Vista gets ncacn_np. Given names match case-insensitively as
    // short aliases or full sequences, so "NcaLrpc" is accepted, while "lpc " with a trailing
    // space, "udp" and "ncacn_http" give no sequence.
    const ProtocolCase cases[] = {
        {nullptr, kVista, "ncacn_np"},
        {nullptr, kWin10, "ncacn_np"},
        {"", kVista, "ncacn_np"},
        {nullptr, kXp, "ncalrpc"},
        {nullptr, kNt4, "ncalrpc"},
        {nullptr, kWin95, "ncalrpc"},
        {"lpc", kWin10, "ncalrpc"},
        {"LPC", kWin10, "ncalrpc"},
        {"ncalrpc", kWin10, "ncalrpc"},
        {"NcaLrpc", kXp, "ncalrpc"},
        {"np", kXp, "ncacn_np"},
        {"NP", kWin2000, "ncacn_np"},
        {"ncacn_np", kNt4, "ncacn_np"},
        {"tcp", kWin10, "ncacn_ip_tcp"},
        {"Ncacn_Ip_Tcp", kXp, "ncacn_ip_tcp"},
        {"udp", kWin10, nullptr},
        {"ncacn_http", kWin10, nullptr},
        {"lpc ", kWin10, nullptr},
        {"pipe", kWin10, nullptr},
    };
    for (const auto& c : cases) {
        // One test runs every row, so the trace labels a failure with the row's name and version.
        SCOPED_TRACE(std::string(c.name ? c.name : "<null>") + " on " +
                     std::to_string(c.system.major) + "." + std::to_string(c.system.minor));
        auto protseq = tavro::ProtocolSequenceFor(c.name, c.system);
        if (c.protseq == nullptr) {
            EXPECT_FALSE(protseq.has_value());
        } else {
            // ASSERT rather than EXPECT so that an empty optional is never dereferenced on the
            // next line.
            ASSERT_TRUE(protseq.has_value());
            EXPECT_EQ(*protseq, c.protseq);
        }
    }
}

TEST(RpcBindingPlan, OnlyTheLocalProtocolIsNotRemoteCapable)
{
    // Only ncalrpc is reported as local; an absent protocol counts as remote-capable.
    EXPECT_FALSE(tavro::IsRemoteCapable(std::string("ncalrpc")));
    EXPECT_TRUE(tavro::IsRemoteCapable(std::string("ncacn_np")));
    EXPECT_TRUE(tavro::IsRemoteCapable(std::string("ncacn_ip_tcp")));
    EXPECT_TRUE(tavro::IsRemoteCapable(std::nullopt));
}

// lookup asks for the endpoint to be left to lookup; given is the caller's endpoint, and endpoint
// is the expected result.
struct EndpointCase {
    std::optional<std::string> protseq;
    bool lookup;
    const char* given;
    std::optional<std::string> endpoint;
};

TEST(RpcBindingPlan, EndpointGivenDefaultOrLeftToLookup)
{
    // Without lookup, a null or empty given endpoint takes the protocol's default ("Tavro",
    // "\\pipe\\Tavro" or port "31197"), and any other value is kept. Both lookup rows give no
    // endpoint, even when one was given. With no protocol, only a given endpoint comes back.
    const EndpointCase cases[] = {
        {"ncalrpc", false, nullptr, "Tavro"},
        {"ncalrpc", false, "", "Tavro"},
        {"ncacn_np", false, nullptr, "\\pipe\\Tavro"},
        {"ncacn_ip_tcp", false, nullptr, "31197"},
        {"ncalrpc", false, "Other", "Other"},
        {"ncacn_np", false, "\\pipe\\Other", "\\pipe\\Other"},
        {"ncacn_ip_tcp", false, "4000", "4000"},
        {"ncalrpc", true, nullptr, std::nullopt},
        {"ncacn_np", true, "\\pipe\\Other", std::nullopt},
        {std::nullopt, false, nullptr, std::nullopt},
        {std::nullopt, false, "Given", "Given"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.protseq.value_or("<none>") + (c.lookup ? " lookup " : " fixed ") +
                     (c.given ? c.given : "<null>"));
        EXPECT_EQ(tavro::EndpointFor(c.protseq, c.lookup, c.given), c.endpoint);
    }
}

struct QosCase {
    RpcSystemVersion system;
    bool dynamic;
    uint32_t identity;
    uint32_t impersonation;
};

TEST(RpcBindingPlan, QualityOfServiceByVersionAndIdentityTracking)
{
    // Every row expects identification, and identity tracking follows the dynamic flag alone,
    // whatever the version.
    const QosCase cases[] = {
        // Identification on every system: whoever serves the endpoint never acts as the updater.
        {kWin95, false, plan::kIdentityStatic, plan::kIdentify},
        {kNt4, false, plan::kIdentityStatic, plan::kIdentify},
        {kWin2000, true, plan::kIdentityDynamic, plan::kIdentify},
        {kXp, false, plan::kIdentityStatic, plan::kIdentify},
        {kVista, true, plan::kIdentityDynamic, plan::kIdentify},
        {kWin10, false, plan::kIdentityStatic, plan::kIdentify},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.system.major) + "." + std::to_string(c.system.minor));
        tavro::RpcQosPlan qos = tavro::QualityOfServiceFor(c.system, c.dynamic);
        // Version 1 and mutual authentication are expected for every system, Win95 included.
        EXPECT_EQ(qos.version, 1u);
        EXPECT_EQ(qos.capabilities, plan::kCapabilitiesMutualAuth);
        EXPECT_EQ(qos.identityTracking, c.identity);
        EXPECT_EQ(qos.impersonationType, c.impersonation);
    }
}

struct AuthCase {
    const char* protseq;
    RpcSystemVersion system;
    bool set;
    uint32_t level;
    uint32_t service;
    uint32_t fallbackService;
};

TEST(RpcBindingPlan, AuthenticationByProtocolAndSystemWithItsFallback)
{
    // ncalrpc gets packet privacy and the others connect level. NT4 uses the WinNT service, and
    // its fallback keeps it. Newer systems use negotiate on ncalrpc, falling back to the default
    // service, and use the default service on pipes and TCP. Non-NT Win95 gets no authentication
    // at all.
    const AuthCase cases[] = {
        {"ncalrpc", kWin10, true, plan::kAuthnLevelPacketPrivacy, plan::kAuthnNegotiate,
         plan::kAuthnDefault},
        {"ncalrpc", kXp, true, plan::kAuthnLevelPacketPrivacy, plan::kAuthnNegotiate,
         plan::kAuthnDefault},
        {"ncalrpc", kNt4, true, plan::kAuthnLevelPacketPrivacy, plan::kAuthnWinNt,
         plan::kAuthnWinNt},
        {"ncacn_np", kWin10, true, plan::kAuthnLevelConnect, plan::kAuthnDefault,
         plan::kAuthnDefault},
        {"ncacn_np", kNt4, true, plan::kAuthnLevelConnect, plan::kAuthnWinNt, plan::kAuthnWinNt},
        {"ncacn_ip_tcp", kWin2000, true, plan::kAuthnLevelConnect, plan::kAuthnDefault,
         plan::kAuthnDefault},
        {"ncacn_ip_tcp", kNt4, true, plan::kAuthnLevelConnect, plan::kAuthnWinNt,
         plan::kAuthnWinNt},
        {"ncalrpc", kWin95, false, 0, 0, 0},
        {"ncacn_np", kWin95, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.protseq) + " on " + std::to_string(c.system.major) + "." +
                     std::to_string(c.system.minor) + (c.system.ntFamily ? " NT" : " 9x"));
        // Dynamic tracking is requested here, the same tracking every fallback row expects.
        tavro::RpcQosPlan qos = tavro::QualityOfServiceFor(c.system, true);
        tavro::RpcAuthPlan auth = tavro::AuthenticationFor(std::string(c.protseq), c.system, qos);
        EXPECT_EQ(auth.set, c.set);
        // Where no authentication is set, there is no fallback to check.
        if (!c.set) continue;
        EXPECT_EQ(auth.level, c.level);
        EXPECT_EQ(auth.service, c.service);
        EXPECT_EQ(auth.authorization, plan::kAuthzDefault);
        EXPECT_EQ(auth.qos.capabilities, plan::kCapabilitiesMutualAuth);
        EXPECT_EQ(auth.qos.impersonationType, qos.impersonationType);

        // The fallback keeps the level but drops mutual authentication and uses identification
        // with dynamic tracking.
        tavro::RpcAuthPlan fallback = tavro::FallbackAuthentication(auth, c.system);
        EXPECT_TRUE(fallback.set);
        EXPECT_EQ(fallback.level, c.level);
        EXPECT_EQ(fallback.service, c.fallbackService);
        EXPECT_EQ(fallback.qos.capabilities, plan::kCapabilitiesNone);
        EXPECT_EQ(fallback.qos.impersonationType, plan::kIdentify);
        EXPECT_EQ(fallback.qos.identityTracking, plan::kIdentityDynamic);
    }
}

TEST(RpcBindingPlan, TimeoutInHundredNanosecondUnits)
{
    // Milliseconds times 10000 give 100 ns units, so 1000 ms becomes 10,000,000.
    EXPECT_EQ(tavro::RpcTimeoutUnits(1000, 0), 10000000u);
    // A zero time-out is taken as 300,000,000 units, which is 30 seconds.
    EXPECT_EQ(tavro::RpcTimeoutUnits(0, 0), 300000000u);
    EXPECT_EQ(tavro::RpcTimeoutUnits(1, 0), 10000u);
    // The second argument is the high 32 bits of the milliseconds, so (5, 2) is ((2 << 32) + 5) ms
    // times 10000.
    EXPECT_EQ(tavro::RpcTimeoutUnits(0, 1), (uint64_t{1} << 32) * 10000u);
    EXPECT_EQ(tavro::RpcTimeoutUnits(5, 2), ((uint64_t{2} << 32) + 5) * 10000u);
}

}  // namespace
