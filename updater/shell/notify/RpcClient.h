// The updater's client of the product's resident service: one RPC binding made in the
// constructor (protocol and endpoint chosen by RpcBindingPlan, security quality of service,
// authentication with its fall-back) and the bases-changed notification. Every failure ends
// in a status kept in the client; nothing is shown or logged.
#pragma once

#include <windows.h>
#include <rpc.h>

#include <cstdint>
#include <functional>
#include <string>

#include "RpcBindingPlan.h"
#include "UniqueHandle.h"
#include "WinResult.h"

namespace tavro {

struct RpcBindingTraits {
    using type = RPC_BINDING_HANDLE;
    static type invalid() noexcept { return nullptr; }
    static bool valid(type h) noexcept { return h != nullptr; }
    static void close(type h) noexcept { ::RpcBindingFree(&h); }
};
using UniqueRpcBinding = BasicHandle<RpcBindingTraits>;

struct RpcStringTraits {
    using type = RPC_CSTR;
    static type invalid() noexcept { return nullptr; }
    static bool valid(type h) noexcept { return h != nullptr; }
    static void close(type h) noexcept { ::RpcStringFreeA(&h); }
};
using UniqueRpcString = BasicHandle<RpcStringTraits>;

// The system the client runs on, from the version query.
RpcSystemVersion CurrentRpcSystemVersion();

// The construction arguments of a client, in the order the constructors take them.
struct RpcClientArguments {
    uint32_t timeoutMs = 0;       // 0: the default time-out
    uint32_t timeoutHigh = 0;     // high 32 bits of the time-out in milliseconds
    bool endpointLookup = false;  // resolve the endpoint through the endpoint mapper
    const char* endpoint = nullptr;
    const char* protocol = nullptr;        // null or empty: chosen by system version
    const char* networkAddress = nullptr;  // null: this machine
    bool dynamicIdentity = false;
};

class rpc_client_t {
public:
    // Binds at once on the running system. interfaceSpec: the interface whose endpoint the
    // endpoint mapper resolves; null means the composed endpoint is used as it is.
    rpc_client_t(uint32_t timeoutMs, uint32_t timeoutHigh, bool endpointLookup,
                 const char* endpoint, const char* protocol, const char* networkAddress,
                 bool dynamicIdentity, RPC_IF_HANDLE interfaceSpec = nullptr);
    // The same for a given system version.
    rpc_client_t(const RpcClientArguments& arguments, const RpcSystemVersion& system,
                 RPC_IF_HANDLE interfaceSpec);
    virtual ~rpc_client_t() = default;
    rpc_client_t(const rpc_client_t&) = delete;
    rpc_client_t& operator=(const rpc_client_t&) = delete;

    uint32_t Status() const { return status_; }
    // The last failure with the step that met it ("RpcBindingFromStringBindingA",
    // "ResidentBasesChanged", ...) and the string binding; only when Status() is not 0.
    WinFailure Failure() const { return FailureOf(status_, failedStep_, StringBinding()); }
    RPC_BINDING_HANDLE Binding() const { return binding_.get(); }
    bool Authenticated() const { return authenticated_; }
    // The status of the last attempt to set authentication (0 when it was set or not tried).
    uint32_t AuthenticationStatus() const { return authenticationStatus_; }
    bool RemoteCapable() const { return remoteCapable_; }
    uint64_t Timeout() const { return timeout_; }
    // The composed string binding; empty when composing failed.
    std::string StringBinding() const;
    const RPC_SECURITY_QOS& SecurityQos() const { return securityQos_; }

protected:
    // The status of a step; a failure names the step.
    void SetStatus(uint32_t status, const char* step)
    {
        status_ = status;
        failedStep_ = status == 0 ? "" : step;
    }

private:
    void Bind(const RpcClientArguments& arguments, const RpcSystemVersion& system);
    void SetAuthentication(const RpcAuthPlan& plan, const RpcSystemVersion& system);
    void FreeBinding();

    uint64_t timeout_ = 0;
    uint32_t status_ = 0;
    std::string failedStep_;
    UniqueRpcBinding binding_;
    bool authenticated_ = false;
    uint32_t authenticationStatus_ = 0;
    bool remoteCapable_ = false;
    UniqueRpcString stringBinding_;
    RPC_IF_HANDLE interfaceSpec_ = nullptr;
    RPC_SECURITY_QOS securityQos_ = {};
};

// The client the updater uses: its own binding, and a second client for the calls whose
// endpoint the endpoint mapper resolves when lookup is asked for. Its status is its own
// binding's failure, else that of the call client.
class base_client_t : public rpc_client_t {
public:
    base_client_t(uint32_t timeoutMs, uint32_t timeoutHigh, bool endpointLookup,
                  const char* endpoint, const char* protocol, const char* networkAddress,
                  bool dynamicIdentity);
    base_client_t(const RpcClientArguments& arguments, const RpcSystemVersion& system);

    // Tells the service that new virus bases are in place (procedure 2, made once). Returns
    // the service's answer, or -1 when the call raised an RPC exception; the exception code
    // then becomes the status. A client without a binding answers -1 with
    // RPC_S_INVALID_BINDING, without calling.
    long NotifyBasesChanged(const wchar_t* text = L"");

    const rpc_client_t& CallClient() const { return calls_; }

private:
    rpc_client_t calls_;
};

// How the updater's notification went.
enum class NotifyOutcome {
    kAnswered,       // the service answered the call
    kFailed,         // no service, no binding, or the call failed (the Part's quiet failure)
    kServerRefused,  // the endpoint is served by a process of another account: no call made
    kTimedOut,       // no answer within the time-out: the call was abandoned
};

struct NotifyResult {
    NotifyOutcome outcome = NotifyOutcome::kFailed;
    WinFailure failure;  // why, unless kAnswered
    // Refusals and time-outs are said in the log; a missing service is not.
    bool Loggable() const
    {
        return outcome == NotifyOutcome::kServerRefused || outcome == NotifyOutcome::kTimedOut;
    }
};

// What the notification needs besides its call.
struct ResidentNotifySetup {
    uint32_t timeoutMs = 1000;  // the longest wait for the whole notification
    // Whether the process serving the named-pipe endpoint may be told; empty: a process of
    // LocalSystem or of this process's account (IsTrustedServerAccount).
    std::function<bool(DWORD processId)> trustedServer;
};

// Contract: who serves the endpoint a client of these arguments would use. Only a named pipe
// on this machine can be asked; other endpoints answer success with process id 0.
WinResult<DWORD> EndpointServerProcess(const RpcClientArguments& arguments,
                                       const RpcSystemVersion& system);

// The updater's notification after a session that changed the bases: a client with a
// 1000 ms time-out and every other argument left to its default, one call. Before the call
// the named pipe's server process must run as LocalSystem or as this account; the whole
// notification runs on a thread of its own and is abandoned after the time-out, so that a
// service that never answers does not hold the updater.
NotifyResult NotifyResidentServiceOfNewBases(const ResidentNotifySetup& setup = {});

}  // namespace tavro
