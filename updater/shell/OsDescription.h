// The operating-system line of the log header: "Windows <name> <edition> <cpu> (Build n), sp"
// from the facts the version query gives. The naming rules are portable; gathering the facts
// is Windows-only.
#pragma once

#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tvupd {

struct OsFacts {
    enum Platform { kWin32s = 0, kWin9x = 1, kWinNt = 2 };
    int platform = kWinNt;
    unsigned major = 0, minor = 0, build = 0;
    std::string servicePack;  // the service text (szCSDVersion)
    bool extended = true;     // the extended version record was available
    int productType = 1;      // 1 workstation, 2 domain controller, 3 server
    unsigned suiteMask = 0;
    enum Cpu { kX86, kAmd64, kIa64 };
    int nativeCpu = kX86;
    std::string ntProductType;  // ProductOptions\ProductType when not extended (NT 3/4)
    std::string editionText;    // EditionID, else ProductName (NT 6 and later)
};

// The text for message 474; at most 255 characters.
std::string DescribeOperatingSystem(const OsFacts& facts);

#ifdef _WIN32
// Gathers the facts once and describes them; empty when the version query fails.
std::string DescribeOperatingSystem();
// True on the 9x platform, or when the thread's (else the process's) token is elevated
// (where the system knows elevation) and holds the built-in Administrators group enabled
// (not for denial only).
bool IsUserAdmin();
// The NT part of IsUserAdmin for one token (opened with TOKEN_QUERY).
bool IsAdministratorToken(HANDLE token);
#endif

}  // namespace tvupd
