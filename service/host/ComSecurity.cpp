// The service's COM security descriptor.
#include "ComSecurity.h"

#include <objbase.h>

#include <vector>

namespace tavro {
namespace {

// COM access rights for calls.
constexpr DWORD kComRightsExecute = 1;
constexpr DWORD kComRightsExecuteLocal = 2;

class Sid {
public:
    explicit Sid(DWORD rid0, DWORD rid1 = 0, BYTE count = 1)
    {
        SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
        ::AllocateAndInitializeSid(&nt, count, rid0, rid1, 0, 0, 0, 0, 0, 0, &sid_);
    }
    ~Sid()
    {
        if (sid_) ::FreeSid(sid_);
    }
    Sid(const Sid&) = delete;
    Sid& operator=(const Sid&) = delete;
    PSID get() const { return sid_; }

private:
    PSID sid_ = nullptr;
};

bool TokenSid(HANDLE token, TOKEN_INFORMATION_CLASS cls, std::vector<BYTE>& out)
{
    DWORD size = 0;
    ::GetTokenInformation(token, cls, nullptr, 0, &size);
    if (size == 0) return false;
    out.resize(size);
    return ::GetTokenInformation(token, cls, out.data(), size, &size) != FALSE;
}

}  // namespace

HRESULT InitializeLocalComSecurity()
{
    HANDLE token = nullptr;
    if (!::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, &token) &&
        !::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return HRESULT_FROM_WIN32(::GetLastError());
    std::vector<BYTE> owner, group;
    bool ok = TokenSid(token, TokenOwner, owner) && TokenSid(token, TokenPrimaryGroup, group);
    ::CloseHandle(token);
    if (!ok) return HRESULT_FROM_WIN32(::GetLastError());

    Sid network(SECURITY_NETWORK_RID);
    Sid system(SECURITY_LOCAL_SYSTEM_RID);
    Sid interactive(SECURITY_INTERACTIVE_RID);
    Sid service(SECURITY_SERVICE_RID);
    Sid batch(SECURITY_BATCH_RID);
    Sid admins(SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 2);

    std::vector<BYTE> aclBuffer(1024);
    PACL acl = reinterpret_cast<PACL>(aclBuffer.data());
    const DWORD rights = kComRightsExecute | kComRightsExecuteLocal;
    ok = ::InitializeAcl(acl, static_cast<DWORD>(aclBuffer.size()), ACL_REVISION) &&
         ::AddAccessDeniedAce(acl, ACL_REVISION, rights, network.get()) &&
         ::AddAccessAllowedAce(acl, ACL_REVISION, rights, system.get()) &&
         ::AddAccessAllowedAce(acl, ACL_REVISION, rights, interactive.get()) &&
         ::AddAccessAllowedAce(acl, ACL_REVISION, rights, service.get()) &&
         ::AddAccessAllowedAce(acl, ACL_REVISION, rights, batch.get()) &&
         ::AddAccessAllowedAce(acl, ACL_REVISION, rights, admins.get());
    SECURITY_DESCRIPTOR sd;
    ok = ok && ::InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) &&
         ::SetSecurityDescriptorOwner(&sd, reinterpret_cast<TOKEN_OWNER*>(owner.data())->Owner,
                                      FALSE) &&
         ::SetSecurityDescriptorGroup(
             &sd, reinterpret_cast<TOKEN_PRIMARY_GROUP*>(group.data())->PrimaryGroup, FALSE) &&
         ::SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE);
    if (!ok) return HRESULT_FROM_WIN32(::GetLastError());

    return ::CoInitializeSecurity(&sd, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_PKT,
                                  RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
}

}  // namespace tavro
