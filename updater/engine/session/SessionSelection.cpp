// Settings of the engine's parts for one session, from the session context.
#include "SessionSelection.h"

#include "IniSettings.h"
#include "SessionRules.h"
#include "UpdateOptions.h"
#include "Win32UpdatePlatform.h"

namespace tvsession {

// Each call builds a fresh settings record; a cancel set later still reaches it, because only the
// cancel flag is held by pointer.
UpdateSelectionSettings SelectionSettingsOf(const SessionContext& context)
{
    // The options pointer is dereferenced unchecked, so the context must carry options.
    const tvupd::UpdateOptions& o = *context.options;
    UpdateSelectionSettings s;
    // The assignments below run after the platform fill, so any of these fields it also sets ends
    // with the context's value.
    FillPlatformSettings(s);
    s.updateAll = o.updateAll;
    s.basesOnly = o.basesOnly;
    s.languagesOnly = o.languagesOnly;
    s.fetchNotInstalled = o.fetchNotInstalled;
    s.noLzma = o.noLzma;
    s.noPatch = o.noPatch;
    s.updateFolder = context.paths.updateFolder;
    // The update folder already ends with "\", so the name joins without a separator; the session
    // replaces this with the transport's folder once a source opens.
    s.downloadFolder = context.paths.updateFolder + transport::kDownloadFolderName + "\\";
    s.engineFolder = context.paths.engineFolder;
    s.baseFolder = context.paths.baseFolder;
    s.settingsFile = tvupd::IniFilePath(o, context.paths.modulePath);
    for (const tvupd::UserMacro& macro : o.userMacros)
        s.userMacros.emplace_back(macro.name, macro.value);
    s.platform9x = context.platform.win9x;
    // Both flags come from the one win9x fact, so exactly one of them is true.
    s.platformNT = !context.platform.win9x;
    s.osMajor = context.platform.osMajor;
    s.osMinor = context.platform.osMinor;
    s.parentalControl = context.platform.parentalControlInstalled;
    s.webGate = context.platform.webGateInstalled;
    // This points into the session's flags, which must outlive the returned settings.
    s.cancelRequested = &context.flags->cancelRequested;
    return s;
}

transport::TransportSettings TransportSettingsOf(const SessionContext& context)
{
    transport::TransportSettings t;
    t.updateFolder = context.paths.updateFolder;
    // Detailed logging is on when either the session flag or the debug option asks for it.
    t.detailedLogging =
        context.flags->detailedLog || tvupd::DebugOptionAsksForDetail(*context.options);
    t.silent = context.options->stealth;
    t.osMajor = context.platform.osMajor;
    t.osMinor = context.platform.osMinor;
    t.osBuild = context.platform.osBuild;
    t.cancelRequested = &context.flags->cancelRequested;
    return t;
}

tvinstall::InstallOptions InstallOptionsOf(const SessionContext& context)
{
    tvinstall::InstallOptions i;
    i.stealth = context.options->stealth;
    i.rebootMode = context.options->rebootMode;
    return i;
}

tavro::ServerListSettings ServerListSettingsOf(const SessionContext& context)
{
    return tavro::ServerListSettingsFrom(*context.options, context.paths.updateFolder,
                                         FolderPart(context.paths.modulePath),
                                         context.flags->detailedLog);
}

// The URL and host choice come from the picked entry; the credentials and proxy come from the
// effective values.
transport::UpdateServer UpdateServerOf(const tavro::ServerEntry& entry,
                                       const tavro::EffectiveServerValues& effective, int proxyMode)
{
    transport::UpdateServer server;
    server.url = entry.url;
    server.useUrlHost = entry.useUrlHost;
    server.serverUser = effective.user;
    server.serverPassword = effective.password;
    server.proxyMode = proxyMode;
    server.proxyAddress = effective.proxy;
    server.proxyUser = effective.proxyUser;
    server.proxyPassword = effective.proxyPassword;
    return server;
}

}  // namespace tvsession
