// The open of the message file as its caller.
#include "CallerFile.h"

#include <objbase.h>

namespace tavro {
namespace {

// A call without a COM call context comes from a thread of this process (a COM call always
// carries one): its caller is this process, which impersonates itself.
HRESULT ComImpersonate()
{
    const HRESULT hr = ::CoImpersonateClient();
    if (hr != RPC_E_CALL_COMPLETE) return hr;
    return ::ImpersonateSelf(SecurityImpersonation) ? S_OK : HRESULT_FROM_WIN32(::GetLastError());
}
HRESULT ComRevert()
{
    const HRESULT hr = ::CoRevertToSelf();
    if (hr != RPC_E_CALL_COMPLETE) return hr;
    return ::RevertToSelf() ? S_OK : HRESULT_FROM_WIN32(::GetLastError());
}

HRESULT ImpersonateThisProcess()
{
    return ::ImpersonateSelf(SecurityImpersonation) ? S_OK : HRESULT_FROM_WIN32(::GetLastError());
}
HRESULT RevertThisThread()
{
    return ::RevertToSelf() ? S_OK : HRESULT_FROM_WIN32(::GetLastError());
}

}  // namespace

const CallerIdentity& ThisProcessIdentity()
{
    static const CallerIdentity self{"ImpersonateSelf", ImpersonateThisProcess, RevertThisThread};
    return self;
}

const CallerIdentity& ComCallerIdentity()
{
    static const CallerIdentity com{"CoImpersonateClient", ComImpersonate, ComRevert};
    return com;
}

WinResult<UniqueHandle> OpenAsCaller(const std::string& path, const CallerIdentity& caller)
{
    const HRESULT impersonated = caller.impersonate();
    if (FAILED(impersonated))
        return FailureOf(static_cast<uint32_t>(impersonated), caller.impersonateStep, path);
    UniqueHandle file(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    const WinFailure openFailure = LastFailure("CreateFileA", path);
    const HRESULT reverted = caller.revert();
    if (FAILED(reverted)) return FailureOf(static_cast<uint32_t>(reverted), "revert", path);
    if (!file) return openFailure;
    return file;
}

}  // namespace tavro
