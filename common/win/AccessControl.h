// Access lists and the checks of who owns what, shared by the service and the updater: every
// access list of the products is written here once as a protected DACL in security descriptor
// definition language (one function per list), turned into a descriptor by its owner, applied
// to files, folders and keys, and read back as SDDL for the tests. The account checks answer
// which account runs a process, owns a file or serves a named pipe. Windows builds only.
#pragma once

#include <windows.h>
#include <accctrl.h>

#include <cstdint>
#include <string>

#include "UniqueHandle.h"
#include "WinResult.h"

namespace tavro {

// The well-known accounts the lists name, by their SDDL aliases.
namespace account {
constexpr const char* kSystem = "SY";          // LocalSystem, S-1-5-18
constexpr const char* kAdministrators = "BA";  // built-in Administrators, S-1-5-32-544
constexpr const char* kInteractive = "IU";     // interactive logons, S-1-5-4
constexpr const char* kBuiltinUsers = "BU";    // built-in Users, S-1-5-32-545
constexpr const char* kLocalSystemSid = "S-1-5-18";
constexpr const char* kAdministratorsSid = "S-1-5-32-544";
}  // namespace account

// Inheritance of an entry: none, to files and folders below a folder, to sub-keys.
enum class Inherit { kNone, kFilesAndFolders, kSubKeys };

// One allowed entry of a list.
struct AccessEntry {
    const char* account;  // an SDDL alias of namespace account, or a SID text
    uint32_t mask;
    Inherit inherit = Inherit::kNone;
};

// "D:P(A;flags;0x...;;;account)..." for the entries in order: a protected list (nothing
// inherited from the parent), with no owner and no group.
std::string ProtectedDaclSddl(std::initializer_list<AccessEntry> entries);

// The product's lists. Full control for the system and the administrators, nothing for
// anyone else, unless a list says so.
// tvcom.log: mail addresses and attachment names.
std::string ServiceLogFileSddl();
// The log's folder (the service's program folder): the users keep reading and running the
// programs and libraries in it (the proxy library loads into every caller), nothing more.
std::string ServiceLogFolderSddl();
// The updater's registry key that holds the protected proxy and server passwords.
std::string SecretsKeySddl();
// The updater's download folder: what it fetches is read back and placed by the updater only.
std::string DownloadFolderSddl();

// A security descriptor built from SDDL, freed with LocalFree.
WinResult<UniqueLocalMemory> DescriptorFromSddl(const std::string& sddl);
// The DACL of a descriptor as SDDL ("D:P(...)"), for comparisons in tests and logs.
WinResult<std::string> DaclSddlOf(PSECURITY_DESCRIPTOR descriptor);
// The DACL of a file, folder or key as SDDL (read with GetNamedSecurityInfoA).
WinResult<std::string> DaclSddlOfObject(const std::string& name, SE_OBJECT_TYPE type);
// Replaces the DACL of a file, folder or key (SE_REGISTRY_KEY names start with "MACHINE\")
// with the protected list of the SDDL text.
WinStatus ApplyProtectedDacl(const std::string& name, SE_OBJECT_TYPE type, const std::string& sddl);
// The same on an open handle (a key, a file).
WinStatus ApplyProtectedDacl(HANDLE object, SE_OBJECT_TYPE type, const std::string& sddl,
                             const std::string& subject);

// The user SID, as text, of a token, of this process, and of another process by its id.
WinResult<std::string> TokenUserSid(HANDLE token);
WinResult<std::string> CurrentUserSid();
WinResult<std::string> ProcessUserSid(DWORD processId);
// Whether a process's token holds a group (SID text) enabled.
WinResult<bool> ProcessHasEnabledGroup(DWORD processId, const std::string& groupSid);
// The owner SID, as text, of a file or folder.
WinResult<std::string> FileOwnerSid(const std::string& path);

// Who serves a named pipe ("\\.\pipe\NAME"): the server process's id. The pipe is opened as a
// client at identification level only, so that whoever serves it learns who asks but cannot
// act as the caller.
WinResult<DWORD> NamedPipeServerProcessId(const std::string& pipePath);

// A process whose account is LocalSystem, or the account of this process (which can do
// anything this process can): the accounts a server of the product may run as.
bool IsTrustedServerAccount(const std::string& serverSid, const std::string& ownSid);

}  // namespace tavro
