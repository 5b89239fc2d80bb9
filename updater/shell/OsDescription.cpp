// Operating-system description and the administrator check.
#include "OsDescription.h"

#include <algorithm>
#include <cstdio>

#include "CaseCompare.h"

#ifdef _WIN32
#include <windows.h>

#include "UniqueHandle.h"
#endif

namespace tvupd {
namespace {

constexpr unsigned kSuiteEnterprise = 0x0002;
constexpr unsigned kSuiteDatacenter = 0x0080;
constexpr unsigned kSuitePersonal = 0x0200;
constexpr unsigned kSuiteBlade = 0x0400;
constexpr unsigned kSuiteStorage = 0x2000;
constexpr unsigned kSuiteCompute = 0x4000;

// Folds the text with FoldAsciiCase and returns the first table entry found in it, in table order.
// For example, "HomeBasic" gives "Basic" and "HomePremium" gives "Premium". Text that matches no
// entry gives "Starter".
std::string EditionFromText(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), tavro::FoldAsciiCase);
    static const char* const kFind[][2] = {
        {"starter", "Starter"},           {"basic", "Basic"},           {"premium", "Premium"},
        {"professional", "Professional"}, {"enterprise", "Enterprise"}, {"business", "Business"},
        {"ultimate", "Ultimate"}};
    for (const auto& f : kFind)
        if (text.find(f[0]) != std::string::npos) return f[1];
    return "Starter";
}

}  // namespace

std::string DescribeOperatingSystem(const OsFacts& f)
{
    std::string name, edition;
    if (f.platform == OsFacts::kWin32s) {
        name = "32s";
    } else if (f.platform == OsFacts::kWin9x) {
        // Only the second character of the service text is read, for example 'C' from " C". A text
        // shorter than two characters reads as no letter.
        char second = f.servicePack.size() > 1 ? f.servicePack[1] : '\0';
        if (f.major == 4 && f.minor == 0) {
            name = "95";
            if (second == 'C' || second == 'B') edition = "OSR2";
        } else if (f.major == 4 && f.minor == 10) {
            name = "98";
            if (second == 'A') edition = "SE";
        } else {
            // Any 9x version other than 4.0 and 4.10 is named ME.
            name = "ME";
        }
    } else {
        // productType defaults to 1 when the extended record was missing, so such systems count as
        // workstations here.
        bool workstation = f.productType == 1;
        if (f.major <= 4) {
            name = f.major == 3 ? "NT3" : "NT4";
            // Without the extended record, NT 3/4 takes its edition from the ProductOptions
            // string. A string that matches none of the three leaves the edition empty.
            if (!f.extended) {
                if (f.ntProductType == "WINNT")
                    edition = "Workstation";
                else if (f.ntProductType == "LANMANNT")
                    edition = "Server";
                else if (f.ntProductType == "SERVERNT")
                    edition = "Advanced Server";
            } else if (workstation) {
                edition = "Workstation";
            } else {
                edition = (f.suiteMask & kSuiteEnterprise) ? "Enterprise Server" : "Server";
            }
        } else if (f.major == 5) {
            // Version 5.0 is 2000 and 5.1 is XP; any other 5.x is named Server 2003.
            name = f.minor == 0 ? "2000" : f.minor == 1 ? "XP" : "Server 2003";
            if (workstation) {
                edition = (f.suiteMask & kSuitePersonal) ? "Home" : "Professional";
            } else if (f.minor == 0) {
                edition = (f.suiteMask & kSuiteDatacenter)   ? "Datacenter"
                          : (f.suiteMask & kSuiteEnterprise) ? "Advanced Server"
                                                             : "Server";
            }
        } else {
            if (workstation) {
                // Workstations 6.0 and 6.1 are Vista and 7; every later version is "Brand new",
                // still with an edition taken from its text.
                name = f.major == 6 && f.minor == 0   ? "Vista"
                       : f.major == 6 && f.minor == 1 ? "7"
                                                      : "Brand new";
                edition = EditionFromText(f.editionText);
            } else {
                // A 6.0 server is Server 2008, and every other non-workstation at major 6 or
                // higher is named Server 2008 R2.
                name = f.major == 6 && f.minor == 0 ? "Server 2008" : "Server 2008 R2";
            }
        }
        // This replaces any edition chosen above. The order of the tests decides when several bits
        // are set: Datacenter plus Enterprise gives "Datacenter", and no listed bit gives
        // "Standard".
        if (!workstation && (f.major > 5 || (f.major == 5 && f.minor == 2))) {
            edition = (f.suiteMask & kSuiteCompute)      ? "Compute Cluster"
                      : (f.suiteMask & kSuiteStorage)    ? "Storage"
                      : (f.suiteMask & kSuiteDatacenter) ? "Datacenter"
                      : (f.suiteMask & kSuiteEnterprise) ? "Enterprise"
                      : (f.suiteMask & kSuiteBlade)      ? "Web"
                                                         : "Standard";
        }
    }
    const char* cpu = f.nativeCpu == OsFacts::kAmd64  ? "x64"
                      : f.nativeCpu == OsFacts::kIa64 ? "Itanium"
                                                      : "x86";
    // "/WOW" is added whenever the native processor is 64-bit; the bitness of the running process
    // is not checked.
    bool wow = f.nativeCpu == OsFacts::kAmd64 || f.nativeCpu == OsFacts::kIa64;
    bool pack = f.platform == OsFacts::kWinNt && !f.servicePack.empty();
    char text[512];
    // Example: XP, Professional, x86, build 2600 and "Service Pack 3" give "Windows XP
    // Professional x86 (Build 2600), Service Pack 3". Only the low 16 bits of the build are
    // printed.
    std::snprintf(text, sizeof text, "Windows %s%s%s %s%s%s (Build %d)%s%s", name.c_str(),
                  edition.empty() ? "" : " ", edition.c_str(), cpu, wow ? "/" : "",
                  wow ? "WOW" : "", static_cast<int>(f.build & 0xFFFF), pack ? ", " : "",
                  pack ? f.servicePack.c_str() : "");
    std::string result = text;
    // The result is cut to 255 characters, the limit promised to message 474.
    if (result.size() > 255) result.resize(255);
    return result;
}

#ifdef _WIN32

namespace {

// A key opened for reading; a key that cannot be opened reads as empty.
class RegKey {
public:
    RegKey(HKEY root, const char* path)
    {
        // After a failure the slot holds no key of ours: dropped, never closed.
        if (RegOpenKeyExA(root, path, 0, KEY_READ, key_.put()) != ERROR_SUCCESS)
            static_cast<void>(key_.release());
    }
    std::string Text(const char* name) const
    {
        if (!key_) return std::string();
        char buffer[256];
        // Passing one byte less than the buffer leaves room for a terminator. A longer value makes
        // the query fail, and the text then reads as empty.
        DWORD size = sizeof buffer - 1, type = 0;
        if (RegQueryValueExA(key_.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(buffer),
                             &size) != ERROR_SUCCESS ||
            (type != REG_SZ && type != REG_EXPAND_SZ))
            return std::string();
        // A stored value may lack its terminator, so one is placed right after the returned size.
        // A value that carries its own still ends at its own zero.
        buffer[size] = '\0';
        return buffer;
    }

private:
    tavro::UniqueRegKey key_;
};

// The local Administrators group, or none when it cannot be made.
tavro::UniqueSid AdministratorsSid()
{
    // The SID is built from the built-in domain and the administrators alias (two subauthorities).
    // If allocation fails, sid stays empty, and callers test for that.
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    tavro::UniqueSid sid;
    AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0,
                             0, 0, 0, sid.put());
    return sid;
}

// A group of a token that grants access: enabled and not kept for denial only.
bool GroupGrantsAccess(const SID_AND_ATTRIBUTES& group)
{
    return (group.Attributes & SE_GROUP_ENABLED) != 0 &&
           (group.Attributes & SE_GROUP_USE_FOR_DENY_ONLY) == 0;
}

// Tries the extended record first and retries with the basic size if the system refuses it. In
// that case extended is cleared, so productType and suiteMask keep their defaults: workstation, no
// suites.
bool QueryVersion(OsFacts& f)
{
    // The extended record, falling back to the basic one.
    OSVERSIONINFOEXW v{};
    v.dwOSVersionInfoSize = sizeof v;
    if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&v))) {
        v.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
        if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&v))) return false;
        f.extended = false;
    }
    f.platform = v.dwPlatformId == VER_PLATFORM_WIN32s          ? OsFacts::kWin32s
                 : v.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS ? OsFacts::kWin9x
                                                                : OsFacts::kWinNt;
    f.major = v.dwMajorVersion;
    f.minor = v.dwMinorVersion;
    f.build = v.dwBuildNumber;
    char pack[256];
    // Converts the wide service text to the ANSI code page. A failed conversion leaves the service
    // pack empty.
    int n = WideCharToMultiByte(CP_ACP, 0, v.szCSDVersion, -1, pack, sizeof pack, nullptr, nullptr);
    f.servicePack = n > 0 ? pack : "";
    if (f.extended) {
        f.productType = v.wProductType;
        f.suiteMask = v.wSuiteMask;
    }
    return true;
}

}  // namespace

std::string DescribeOperatingSystem()
{
    // The function-local static gathers the facts once per process, on the first call; later calls
    // return the stored text. A failed version query is stored too, so every call then returns
    // empty.
    static const std::string text = [] {
        OsFacts f;
        if (!QueryVersion(f)) return std::string();
        SYSTEM_INFO si{};
        // GetNativeSystemInfo reports the machine's own processor even to a 32-bit process on a
        // 64-bit system. The "/WOW" marker relies on that.
        GetNativeSystemInfo(&si);
        f.nativeCpu = si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64  ? OsFacts::kAmd64
                      : si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64 ? OsFacts::kIa64
                                                                                 : OsFacts::kX86;
        // The registry is read only in the one case where the naming rules use ntProductType: NT
        // 3/4 without the extended record.
        if (f.platform == OsFacts::kWinNt && f.major <= 4 && !f.extended)
            f.ntProductType =
                RegKey(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\ProductOptions")
                    .Text("ProductType");
        if (f.platform == OsFacts::kWinNt && f.major >= 6) {
            RegKey cv(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");
            f.editionText = cv.Text("EditionID");
            // EditionID comes first; ProductName is read only when EditionID is missing or empty.
            if (f.editionText.empty()) f.editionText = cv.Text("ProductName");
        }
        return DescribeOperatingSystem(f);
    }();
    return text;
}

bool IsUserAdmin()
{
    OSVERSIONINFOA v{};
    v.dwOSVersionInfoSize = sizeof v;
    // On the 9x platform every user counts as an administrator.
    if (GetVersionExA(&v) && v.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) return true;
    tavro::UniqueHandle token;
    // An impersonating thread's token is checked first (TRUE opens it as the process itself); only
    // when that fails is the process token used. If neither opens, the answer is false.
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, token.put()) &&
        !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()))
        return false;
    return IsAdministratorToken(token.get());
}

bool IsAdministratorToken(HANDLE token)
{
    // Under UAC an administrator's ordinary token still lists the group, for denial only, and
    // its writes into protected folders are redirected: only an elevated token counts. Systems
    // before UAC do not know the query; there the group alone decides.
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    // If the elevation query succeeds and reports no elevation, the answer is false. If the query
    // fails, as on systems without it, the group check alone decides.
    if (GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
        !elevation.TokenIsElevated)
        return false;
    // The groups are read into a fixed, suitably aligned 4096-byte buffer. A token whose groups do
    // not fit makes the query fail, and the answer is then false.
    alignas(TOKEN_GROUPS) BYTE buffer[4096];
    if (!GetTokenInformation(token, TokenGroups, buffer, sizeof buffer, &size)) return false;
    const tavro::UniqueSid admins = AdministratorsSid();
    if (!admins) return false;
    const TOKEN_GROUPS* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer);
    // The group must match the Administrators SID and also be enabled and not deny-only.
    for (DWORD i = 0; i < groups->GroupCount; ++i)
        if (EqualSid(groups->Groups[i].Sid, admins.get()) && GroupGrantsAccess(groups->Groups[i]))
            return true;
    return false;
}

#endif

}  // namespace tvupd
