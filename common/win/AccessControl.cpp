// Protected access lists from SDDL, their application to files and keys, and the account
// checks of processes, files and pipe servers.
#include "AccessControl.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <vector>

namespace tavro {
namespace {

// The query right of systems from version 6 on, which the headers of older targets lack.
constexpr DWORD kQueryLimited = 0x1000;  // PROCESS_QUERY_LIMITED_INFORMATION

// Read and run: what the users keep on the service's folder.
constexpr uint32_t kReadAndExecute = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;

const char* InheritFlags(Inherit inherit)
{
    // The flags fill the second field of an entry: OICI is inherited by both files and subfolders,
    // CI by sub-keys only, and kNone leaves the field empty.
    switch (inherit) {
        case Inherit::kNone: return "";
        case Inherit::kFilesAndFolders: return "OICI";
        case Inherit::kSubKeys: return "CI";
    }
    return "";
}

std::string SidText(PSID sid)
{
    char* text = nullptr;
    // On failure the result is empty, and every caller here treats empty as a failed conversion.
    if (!::ConvertSidToStringSidA(sid, &text)) return {};
    // The text is LocalFree memory, and it is freed here only after the return value has copied
    // it.
    UniqueLocalMemory owner(text);
    return text;
}

}  // namespace

std::string ProtectedDaclSddl(std::initializer_list<AccessEntry> entries)
{
    // D: starts the DACL and P protects it, so the object takes no entries from its parent.
    std::string sddl = "D:P";
    for (const AccessEntry& e : entries) {
        char ace[128];
        // Each entry is an allow entry with empty object-type fields; for example, SY with
        // FILE_ALL_ACCESS and no inheritance gives "(A;;0x1f01ff;;;SY)".
        std::snprintf(ace, sizeof ace, "(A;%s;0x%lx;;;%s)", InheritFlags(e.inherit),
                      static_cast<unsigned long>(e.mask), e.account);
        sddl += ace;
    }
    return sddl;
}

std::string ServiceLogFileSddl()
{
    // Neither entry carries inheritance flags, so the list applies to the file alone.
    return ProtectedDaclSddl(
        {{account::kSystem, FILE_ALL_ACCESS}, {account::kAdministrators, FILE_ALL_ACCESS}});
}

std::string ServiceLogFolderSddl()
{
    // All three entries carry OICI, so files and folders created later inside get the same
    // entries.
    return ProtectedDaclSddl(
        {{account::kSystem, FILE_ALL_ACCESS, Inherit::kFilesAndFolders},
         {account::kAdministrators, FILE_ALL_ACCESS, Inherit::kFilesAndFolders},
         {account::kBuiltinUsers, kReadAndExecute, Inherit::kFilesAndFolders}});
}

std::string SecretsKeySddl()
{
    // CI passes both entries on to sub-keys created under the key.
    return ProtectedDaclSddl({{account::kSystem, KEY_ALL_ACCESS, Inherit::kSubKeys},
                              {account::kAdministrators, KEY_ALL_ACCESS, Inherit::kSubKeys}});
}

std::string DownloadFolderSddl()
{
    return ProtectedDaclSddl(
        {{account::kSystem, FILE_ALL_ACCESS, Inherit::kFilesAndFolders},
         {account::kAdministrators, FILE_ALL_ACCESS, Inherit::kFilesAndFolders}});
}

WinResult<UniqueLocalMemory> DescriptorFromSddl(const std::string& sddl)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1,
                                                                &descriptor, nullptr))
        return LastFailure("ConvertStringSecurityDescriptorToSecurityDescriptorA", sddl);
    // Ownership of the descriptor passes to the result, and any PACL taken from it is valid only
    // while the result is alive.
    return UniqueLocalMemory(descriptor);
}

WinResult<std::string> DaclSddlOf(PSECURITY_DESCRIPTOR descriptor)
{
    char* text = nullptr;
    // Only the DACL is asked for, so the text has the D: part and no owner or group.
    if (!::ConvertSecurityDescriptorToStringSecurityDescriptorA(
            descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr))
        return LastFailure("ConvertSecurityDescriptorToStringSecurityDescriptorA");
    UniqueLocalMemory owner(text);
    return std::string(text);
}

WinResult<std::string> DaclSddlOfObject(const std::string& name, SE_OBJECT_TYPE type)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD rc = ::GetNamedSecurityInfoA(name.c_str(), type, DACL_SECURITY_INFORMATION, nullptr,
                                             nullptr, nullptr, nullptr, &descriptor);
    if (rc != ERROR_SUCCESS) return FailureOf(rc, "GetNamedSecurityInfoA", name);
    // The descriptor is kept until DaclSddlOf has finished reading it.
    UniqueLocalMemory owner(descriptor);
    return DaclSddlOf(descriptor);
}

namespace {

// The DACL inside a descriptor built from SDDL.
WinResult<PACL> DaclOf(PSECURITY_DESCRIPTOR descriptor, const std::string& sddl)
{
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    if (!::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted))
        return LastFailure("GetSecurityDescriptorDacl", sddl);
    // A missing or null DACL, which would let everyone in if it were applied, is reported as
    // ERROR_INVALID_ACL instead.
    if (!present || dacl == nullptr) return FailureOf(ERROR_INVALID_ACL, "DaclOf", sddl);
    return dacl;
}

// The protected flag stops the object from taking entries from its parent, so only the listed
// entries remain on it.
constexpr SECURITY_INFORMATION kProtectedDacl =
    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION;

}  // namespace

WinStatus ApplyProtectedDacl(const std::string& name, SE_OBJECT_TYPE type, const std::string& sddl)
{
    auto descriptor = DescriptorFromSddl(sddl);
    if (!descriptor) return descriptor.failure();
    // The PACL points into the descriptor, which stays in scope until after the set call returns.
    auto dacl = DaclOf(descriptor.value().get(), sddl);
    if (!dacl) return dacl.failure();
    const DWORD rc = ::SetNamedSecurityInfoA(const_cast<char*>(name.c_str()), type, kProtectedDacl,
                                             nullptr, nullptr, dacl.value(), nullptr);
    if (rc != ERROR_SUCCESS) return FailureOf(rc, "SetNamedSecurityInfoA", name);
    return WinStatus::Ok();
}

WinStatus ApplyProtectedDacl(HANDLE object, SE_OBJECT_TYPE type, const std::string& sddl,
                             const std::string& subject)
{
    auto descriptor = DescriptorFromSddl(sddl);
    if (!descriptor) return descriptor.failure();
    auto dacl = DaclOf(descriptor.value().get(), sddl);
    if (!dacl) return dacl.failure();
    const DWORD rc =
        ::SetSecurityInfo(object, type, kProtectedDacl, nullptr, nullptr, dacl.value(), nullptr);
    // The subject names the object in the failure, since a handle has no name to report.
    if (rc != ERROR_SUCCESS) return FailureOf(rc, "SetSecurityInfo", subject);
    return WinStatus::Ok();
}

WinResult<std::string> TokenUserSid(HANDLE token)
{
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    // The first call only reports the needed size, so a size that is still zero means it failed
    // for some other reason.
    if (size == 0) return LastFailure("GetTokenInformation", "TokenUser");
    std::vector<unsigned char> buffer(size);
    if (!::GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
        return LastFailure("GetTokenInformation", "TokenUser");
    // The SID lies inside the buffer, so it is turned into text while the buffer is still alive.
    const std::string text = SidText(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
    if (text.empty()) return LastFailure("ConvertSidToStringSidA", "TokenUser");
    return text;
}

WinResult<std::string> CurrentUserSid()
{
    UniqueHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put()))
        return LastFailure("OpenProcessToken", "this process");
    return TokenUserSid(token.get());
}

namespace {

// Contract: the query token of a process.
WinResult<UniqueHandle> ProcessToken(DWORD processId)
{
    const std::string subject = "process " + std::to_string(processId);
    // The limited query right is asked for first because it is granted to callers that are refused
    // the full right.
    UniqueHandle process(::OpenProcess(kQueryLimited, FALSE, processId));
    // Systems before version 6 know only the full query right.
    if (!process) process.reset(::OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, processId));
    // If both opens fail, the error reported is the one from the second attempt.
    if (!process) return LastFailure("OpenProcess", subject);
    UniqueHandle token;
    if (!::OpenProcessToken(process.get(), TOKEN_QUERY, token.put()))
        return LastFailure("OpenProcessToken", subject);
    return token;
}

}  // namespace

WinResult<std::string> ProcessUserSid(DWORD processId)
{
    auto token = ProcessToken(processId);
    if (!token) return token.failure();
    return TokenUserSid(token.value().get());
}

WinResult<bool> ProcessHasEnabledGroup(DWORD processId, const std::string& groupSid)
{
    auto token = ProcessToken(processId);
    if (!token) return token.failure();
    DWORD size = 0;
    ::GetTokenInformation(token.value().get(), TokenGroups, nullptr, 0, &size);
    if (size == 0) return LastFailure("GetTokenInformation", "TokenGroups");
    std::vector<unsigned char> buffer(size);
    if (!::GetTokenInformation(token.value().get(), TokenGroups, buffer.data(), size, &size))
        return LastFailure("GetTokenInformation", "TokenGroups");
    const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
    for (DWORD i = 0; i < groups->GroupCount; ++i) {
        const SID_AND_ATTRIBUTES& g = groups->Groups[i];
        // A group that is present but not enabled, such as a deny-only Administrators group, does
        // not count, and SIDs are compared as text, so groupSid must be in S-1-... form, not an
        // alias like BA.
        if ((g.Attributes & SE_GROUP_ENABLED) && SidText(g.Sid) == groupSid) return true;
    }
    // false means the token was read and no enabled group matched, while a failed read comes back
    // as a failure.
    return false;
}

WinResult<std::string> FileOwnerSid(const std::string& path)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD rc =
        ::GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                nullptr, nullptr, nullptr, &descriptor);
    if (rc != ERROR_SUCCESS) return FailureOf(rc, "GetNamedSecurityInfoA", path);
    UniqueLocalMemory hold(descriptor);
    // The owner pointer lies inside the descriptor, which is held until the text has been made.
    const std::string text = owner ? SidText(owner) : std::string();
    // A missing owner and a failed conversion both end as ERROR_INVALID_SID.
    if (text.empty()) return FailureOf(ERROR_INVALID_SID, "FileOwnerSid", path);
    return text;
}

WinResult<DWORD> NamedPipeServerProcessId(const std::string& pipePath)
{
    // OPEN_EXISTING requires a pipe that is already being served; the handle is used only to ask
    // for the server's id.
    UniqueHandle pipe(::CreateFileA(pipePath.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (!pipe) return LastFailure("CreateFileA", pipePath);
    // Looked up at run time: systems before version 6 lack it (and there the caller has no
    // pipe server to check).
    using ServerIdFn = BOOL(WINAPI*)(HANDLE, PULONG);
    auto serverId = reinterpret_cast<ServerIdFn>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "GetNamedPipeServerProcessId")));
    // A missing function is reported as ERROR_CALL_NOT_IMPLEMENTED rather than as an id of 0.
    if (serverId == nullptr)
        return FailureOf(ERROR_CALL_NOT_IMPLEMENTED, "GetNamedPipeServerProcessId", pipePath);
    ULONG server = 0;
    if (!serverId(pipe.get(), &server)) return LastFailure("GetNamedPipeServerProcessId", pipePath);
    return static_cast<DWORD>(server);
}

bool IsTrustedServerAccount(const std::string& serverSid, const std::string& ownSid)
{
    // An empty server SID, for example from a failed lookup, is refused even when ownSid is also
    // empty.
    if (serverSid.empty()) return false;
    // The comparison is exact on the text, so both SIDs should come from the same conversion, such
    // as TokenUserSid.
    return serverSid == account::kLocalSystemSid || serverSid == ownSid;
}

}  // namespace tavro
