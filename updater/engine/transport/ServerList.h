// The server choice of an update session: the effective connection values (command line over
// stored settings), the server lists read from the signed list files "custom.tvl" and
// "update.tvl" (or one mirror folder), the addresses of the geographic host, and the random
// pick of one server per attempt, each entry at most once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ServerEntry.h"
#include "ServerListPlatform.h"
#include "UpdatePrompts.h"
#include "UpdateSelectionSettings.h"

namespace tvupd {
struct UpdateOptions;
}

namespace tavro {

// The geographic update host whose addresses are offered before the listed servers.
extern const char kGeoUpdateHost[];

constexpr char kCustomServerList[] = "custom.tvl";
constexpr char kStandardServerList[] = "update.tvl";

// The values the server choice reads: each pair is the command-line option and the stored
// setting; folders end with their separator.
struct ServerListSettings {
    std::string cmdUrl, cmdUser, cmdPassword, cmdProxy, cmdProxyUser, cmdProxyPassword;
    std::string storedUrl, storedUser, storedPassword, storedProxy, storedProxyUser,
        storedProxyPassword;
    std::string updateFolder;   // the update folder
    std::string programFolder;  // the folder of the updater's executable
    bool detailedLogging = false;
};

// The values of the running updater's options record.
ServerListSettings ServerListSettingsFrom(const tvupd::UpdateOptions& options,
                                          const std::string& updateFolder,
                                          const std::string& programFolder, bool logDetailsChecked);

// The values a session connects with.
struct EffectiveServerValues {
    std::string url, user, password, proxy, proxyUser, proxyPassword;
};

// Option when given with a non-empty value, else the stored setting.
EffectiveServerValues EffectiveValuesOf(const ServerListSettings& settings);

class CServerList {
public:
    CServerList(ServerListPlatform& platform, UpdateReporter& reporter, UpdatePrompts& prompts,
                std::string geoHost = kGeoUpdateHost);

    // The first step of a session: effective values, then the mirror folder or the list files
    // (custom, then standard with the geo addresses). False, after an error box and a log
    // line, when no list file gave a server.
    bool LoadServerList(const ServerListSettings& settings);
    // Reads `name` from the update folder, else from the program's folder; true when the main
    // list is non-empty afterwards. `existed` tells whether the last file looked at exists.
    bool ReadServerListFile(const std::string& name, bool& existed);
    // Appends the servers of one list file to `list` and reports on status line 2.
    bool ParseServerListFile(const std::string& path, std::vector<std::string>& list);
    // Appends an address URL for every IPv4 address of the geographic host (not in
    // local-source mode).
    void AddGeoServers();
    // Takes one entry at random out of the geo list, else out of the main list; false when
    // both are empty.
    bool PickNextServer(std::string& url);
    // The same, split for the transport with the flags of this loading.
    bool PickNextServer(ServerEntry& server);
    // The end of a session: the main list is emptied (geo entries stay for the next session).
    void EndSession() { mainList_.clear(); }

    const EffectiveServerValues& Effective() const { return effective_; }
    bool UseUrlHost() const { return useUrlHost_; }
    bool LocalSource() const { return localSource_; }
    const std::vector<std::string>& MainList() const { return mainList_; }
    const std::vector<std::string>& GeoList() const { return geoList_; }

private:
    bool IsFolder(const std::string& text);
    void LogInitialSettings();
    void ReportNoList(bool unusableListExisted);

    ServerListPlatform& platform_;
    UpdateReporter& reporter_;
    UpdatePrompts& prompts_;
    std::string geoHost_;
    ServerListSettings settings_;
    EffectiveServerValues effective_;
    std::vector<std::string> mainList_;
    std::vector<std::string> geoList_;
    bool useUrlHost_ = false;
    bool localSource_ = false;
};

}  // namespace tavro
