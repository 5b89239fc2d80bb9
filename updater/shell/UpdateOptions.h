// UpdateOptions: the updater's process-wide record of options and settings. The command line,
// the ini file and the registry write it (later sources override earlier ones); the update
// engine reads it. EffectiveSettings holds the registry-backed texts as they stand after the
// registry was read (registry value, else the ini copy).
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace tvupd {

// Longest value the address, user, password, proxy and folder fields take from the command
// line; a longer option word is rejected.
constexpr std::size_t kOptionFieldMax = 263;

enum ProxyMode { kProxyDirect = 0, kProxyIE = 1, kProxyUser = 2 };
enum RebootMode { kRebootPrompt = 0, kRebootNoPrompt = 1, kRebootForce = 2, kRebootDisable = 3 };
enum LogFormat { kLogAnsi = 0, kLogOem = 1, kLogNone = 2 };

// Mode names as written in the registry, the ini file and on the command line.
const char* ProxyModeName(int mode);              // "Direct", "IEProxy", "UserProxy"
int ProxyModeFromName(const std::string& name);   // -1 when unknown (any case accepted)
const char* RebootModeName(int mode);             // "prompt", "noprompt", "force", "disable"
int RebootModeFromName(const std::string& name);  // -1 when unknown

// The marker an ini copy holds when its value now lives in the registry.
extern const char* const kObsoleteMarker;  // "<obsolete parameter>"

// One user path macro defined on the command line (MDEF:%NAME%=value).
struct UserMacro {
    std::string name;  // with its two '%'
    std::string value;
};

struct EffectiveSettings {
    std::string updateUrl;      // "UpdateUrl"
    std::string urlUser;        // "UrlUser"
    std::string urlPassword;    // "UrlPassword" (clear text in memory only)
    std::string updateProxy;    // "UpdateProxy": host and port as one text
    std::string proxyUser;      // "ProxyUser"
    std::string proxyPassword;  // "ProxyPassword" (clear text in memory only)
    std::string proxyModeName;  // "ProxyMode"
    bool registryPresent = false;
    bool showTrayIcon = true;  // "ShowTrayIcon" DWORD
};

// Ini copies of the registry-backed values; each may hold kObsoleteMarker.
struct IniCopies {
    std::string updateUrl;      // UpdateURL
    std::string userName;       // UserName
    std::string password;       // Password
    std::string proxyModeName;  // ProxyMode
    std::string proxyUserName;  // ProxyUserName
    std::string proxyPassword;  // ProxyPassword
};

struct UpdateOptions {
    // Logging.
    bool loggingEnabled = true;
    bool logOverwrite = false;
    std::string logFile;  // from RP<file>; empty: the default location
    bool limitLog = true;
    unsigned maxLogSizeKb = 512;
    int logFormat = kLogAnsi;

    // Connection and session behaviour.
    int proxyMode = kProxyIE;
    int rebootMode = kRebootPrompt;
    int debugLevel = 0;
    bool fetchNotInstalled = false;
    bool quitAfterUpdate = false;
    bool showHelp = false;
    bool autoStart = false;
    bool playSounds = false;
    bool stealth = false;
    bool basesOnly = false;
    bool basesOnlyCleared = false;  // UVB- marked basesOnly explicitly cleared
    bool updateAll = false;
    bool languagesOnly = false;
    bool noPatch = false;
    bool noLzma = false;
    bool showSettings = false;
    // Update areas without a signed statement are used (with a warning each session) instead
    // of refused: "AcceptUnsignedUpdates" in the ini file, the registry value of that name
    // (a DWORD, not written by the updater) ruling when present.
    bool acceptUnsignedUpdates = false;

    // Ini file and language.
    std::string iniFile;  // empty: "tavro32.ini" beside the executable
    bool noIni = false;
    std::string languageFile;  // LNG: or LngFileName

    // Command-line values: they win over the stored settings when the server is chosen.
    std::string cmdUrl;
    std::string cmdUser;
    std::string cmdPassword;
    std::string cmdProxy;
    std::string cmdProxyUser;
    std::string cmdProxyPassword;
    std::string dirOverride;  // DIR: update folder
    bool dirGiven = false;
    std::vector<UserMacro> userMacros;

    // Ini settings used by the updater.
    std::string onUpdateRun;
    std::string errorWav = "error.wav";
    std::string enginePath = "tavro32.dll";
    std::vector<std::string> virusBases{"*.vdb"};
    bool iniShowTrayIcon = true;   // read and written back; the registry value rules
    bool logFileNameSeen = false;  // LogFileName appeared in the ini file

    IniCopies ini;
    EffectiveSettings effective;
};

// The one record of the running updater.
UpdateOptions& TheUpdateOptions();

// Whether the DBG option asks for the detailed log: the name alone (-1) or any level other
// than 0.
inline bool DebugOptionAsksForDetail(const UpdateOptions& options)
{
    return options.debugLevel != 0;
}

// Text standing in for a password in logs and message boxes.
inline const char* PasswordPresence(const std::string& password)
{
    return password.empty() ? "<empty>" : "<present>";
}

}  // namespace tvupd
