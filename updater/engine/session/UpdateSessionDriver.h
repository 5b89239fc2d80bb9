// The session driver with the services it uses made replaceable: the server lists' system
// answers, the hosts file, the geographic host, the trust anchors of programs, the resident
// service's notification and the name of the files-updated event. RunUpdateSession of
// UpdateSession.h runs with the system's own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "AreaStatement.h"
#include "ServerList.h"
#include "ServerListPlatform.h"
#include "SignatureAnchors.h"
#include "UpdateSession.h"

namespace tvsession {

// The manual-reset event pulsed when new files are in place.
constexpr const char* kFilesUpdatedEventName = "TavroEREvent";

struct SessionServices {
    tavro::ServerListPlatform* serverListPlatform = nullptr;  // null: the system's
    std::string hostsFile;                                    // empty: the system's hosts file
    std::string geoHost = tavro::kGeoUpdateHost;
    const tavro::FileSignatureAnchors* anchors = nullptr;  // null: the built-in anchors
    const tvarea::AreaKeys* areaKeys = nullptr;            // null: the built-in area keys
    std::function<int64_t()> clock;            // seconds since 1970 (UTC); empty: the system clock
    std::function<void()> notifyBasesChanged;  // empty: the RPC notification
    std::string filesUpdatedEvent = kFilesUpdatedEventName;
    // One step of the pause between attempts, given its length; empty: the thread sleeps.
    std::function<void(unsigned stepMs)> pauseStep;
    // Told of every change the installation made on disk (step name, path); may be empty.
    std::function<void(const char* step, const std::string& path)> installStep;
};

int RunUpdateSession(SessionContext& context, int& exitCode, const SessionServices& services);

}  // namespace tvsession
