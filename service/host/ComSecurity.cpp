// The service's COM security descriptor.
#include "ComSecurity.h"

#include <objbase.h>

#include <vector>

#include "UniqueHandle.h"

namespace tavro {
namespace {

// COM access rights for calls.
constexpr DWORD kComRightsExecute = 1;
constexpr DWORD kComRightsExecuteLocal = 2;

// A SID of the NT authority with one or two sub-authorities; none when it cannot be made (the
// access list built with it then fails).
UniqueSid NtSid(DWORD rid0, DWORD rid1 = 0, BYTE count = 1)
{
    // The SID gets count sub-authorities, so rid1 is used only when count is 2.
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    UniqueSid sid;
    ::AllocateAndInitializeSid(&nt, count, rid0, rid1, 0, 0, 0, 0, 0, 0, sid.put());
    return sid;
}

bool TokenSid(HANDLE token, TOKEN_INFORMATION_CLASS cls, std::vector<BYTE>& out)
{
    // The first call has no buffer and only reports the size needed; a size of zero means the
    // query itself failed and GetLastError holds why.
    DWORD size = 0;
    ::GetTokenInformation(token, cls, nullptr, 0, &size);
    if (size == 0) return false;
    out.resize(size);
    return ::GetTokenInformation(token, cls, out.data(), size, &size) != FALSE;
}

}  // namespace

HRESULT InitializeLocalComSecurity()
{
    std::vector<BYTE> owner, group;
    {
        UniqueHandle token;
        // TRUE opens the thread token with the process's own access; a thread that is not
        // impersonating has no token, so the process token is used.
        if (!::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, token.put()) &&
            !::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put()))
            return HRESULT_FROM_WIN32(::GetLastError());
        // The token closes at the end of this block; owner and group stay because the descriptor
        // points into them.
        if (!TokenSid(token.get(), TokenOwner, owner) ||
            !TokenSid(token.get(), TokenPrimaryGroup, group))
            return HRESULT_FROM_WIN32(::GetLastError());
    }

    const UniqueSid network = NtSid(SECURITY_NETWORK_RID);
    const UniqueSid system = NtSid(SECURITY_LOCAL_SYSTEM_RID);
    const UniqueSid interactive = NtSid(SECURITY_INTERACTIVE_RID);
    const UniqueSid service = NtSid(SECURITY_SERVICE_RID);
    const UniqueSid batch = NtSid(SECURITY_BATCH_RID);
    // Two sub-authorities: the built-in domain, then its administrators alias.
    const UniqueSid admins = NtSid(SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 2);

    // A 1024-byte list for six entries; an entry that does not fit fails its Add call and ok turns
    // false.
    std::vector<BYTE> aclBuffer(1024);
    PACL acl = reinterpret_cast<PACL>(aclBuffer.data());
    const DWORD rights = kComRightsExecute | kComRightsExecuteLocal;
    // Entries are checked in order, so the network deny comes first: a network caller who is also
    // in an allowed group is still refused.
    bool ok = ::InitializeAcl(acl, static_cast<DWORD>(aclBuffer.size()), ACL_REVISION) &&
              ::AddAccessDeniedAce(acl, ACL_REVISION, rights, network.get()) &&
              ::AddAccessAllowedAce(acl, ACL_REVISION, rights, system.get()) &&
              ::AddAccessAllowedAce(acl, ACL_REVISION, rights, interactive.get()) &&
              ::AddAccessAllowedAce(acl, ACL_REVISION, rights, service.get()) &&
              ::AddAccessAllowedAce(acl, ACL_REVISION, rights, batch.get()) &&
              ::AddAccessAllowedAce(acl, ACL_REVISION, rights, admins.get());
    // An absolute descriptor holds pointers to acl, owner and group, which must live until
    // CoInitializeSecurity returns.
    SECURITY_DESCRIPTOR sd;
    ok = ok && ::InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) &&
         ::SetSecurityDescriptorOwner(&sd, reinterpret_cast<TOKEN_OWNER*>(owner.data())->Owner,
                                      FALSE) &&
         ::SetSecurityDescriptorGroup(
             &sd, reinterpret_cast<TOKEN_PRIMARY_GROUP*>(group.data())->PrimaryGroup, FALSE) &&
         ::SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE);
    if (!ok) return HRESULT_FROM_WIN32(::GetLastError());

    // -1 lets COM choose the authentication services; the descriptor is used for access checks on
    // calls into this process.
    return ::CoInitializeSecurity(&sd, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_PKT,
                                  RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
}

}  // namespace tavro
