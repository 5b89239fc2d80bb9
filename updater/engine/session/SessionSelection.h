// The settings each part of the engine runs with during one session, taken from the options
// record, the program's folders and the platform facts of the session context.
#pragma once

#include <string>

#include "HttpTransport.h"
#include "ServerList.h"
#include "UpdateInstaller.h"
#include "UpdateSelectionSettings.h"
#include "UpdateSession.h"

namespace tvsession {

// The list reader's and file selection's settings (modes, folders, platform, cancel flag);
// the download folder is set when an attempt opens its source.
UpdateSelectionSettings SelectionSettingsOf(const SessionContext& context);
transport::TransportSettings TransportSettingsOf(const SessionContext& context);
tvinstall::InstallOptions InstallOptionsOf(const SessionContext& context);
tavro::ServerListSettings ServerListSettingsOf(const SessionContext& context);
// The source of one attempt: the picked server with the session's effective credentials and
// proxy.
transport::UpdateServer UpdateServerOf(const tavro::ServerEntry& entry,
                                       const tavro::EffectiveServerValues& effective,
                                       int proxyMode);

}  // namespace tvsession
