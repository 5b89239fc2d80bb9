// The program's announcement check: CheckNewVersion with the real settings and the window.
#include "ProgramAnnouncement.h"

#include "CheckNewVersion.h"
#include "RegistrySettings.h"
#include "UpdaterMessages.h"

namespace tvannounce {

bool CheckNewVersionInProgram(const std::string& path, const ProgramFacts& facts)
{
    AnnouncementSetup setup;
    setup.settingsKey = tvupd::kRegistrySettingsKey;
    setup.facts = ThisComputer(facts.osVersion, facts.languageLoaded, facts.languageFile);
    const std::string languageWord = setup.facts.languageWord;
    const std::string settingsKey = setup.settingsKey;
    setup.showWindow = [&](const Announcement& a, int64_t midnight) {
        const AnnouncementView view = MakeAnnouncementView(
            a, midnight, languageWord, [](int n) { return std::string(tvupd::MessageText(n)); },
            facts.autoStart);
        AnnouncementActions actions;
        // A failed link or postpone write changes nothing for the session: the window's
        // outcome alone counts.
        actions.openUrl = [](const std::string& url) { (void)OpenAnnouncedLink(url); };
        actions.postpone = [&](int days) {
            (void)PostponeAnnouncement(settingsKey, midnight, days);
        };
        const tavro::WinResult<bool> ended =
            ShowAnnouncementWindow(nullptr, facts.owner, view, actions);
        return ended.ok() && ended.value();
    };
    return CheckNewVersion(path, setup);
}

}  // namespace tvannounce
