// CheckNewVersion: the announcement file fetched by the session is checked (size, signature,
// key lines, exclusions, postponement, already handled) and, when due, shown in the
// announcement window. Every problem only means "no announcement".
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Announcement.h"
#include "AnnouncementWindow.h"
#include "WinResult.h"

namespace tvannounce {

constexpr const char* kInstallTimeValue = "InstallTime";
constexpr const char* kSignUpdateValue = "SignUpdate";

// Where CheckNewVersion takes what it does not read from the file.
struct AnnouncementSetup {
    std::string settingsKey;  // under HKEY_LOCAL_MACHINE
    SystemFacts facts;
    // Today's midnight, local time, as seconds since 1970; empty: the system clock.
    std::function<int64_t()> todayMidnight;
    // Shows the window for the announcement and returns whether it ended with OK; the
    // postpone step writes through PostponeAnnouncement. Empty: the window is not shown.
    std::function<bool(const Announcement&, int64_t todayMidnight)> showWindow;
};

// The process-wide announcement values, kept from one reading to the next.
Announcement& TheAnnouncement();

// Reads and checks the file at path and shows the window when the announcement is due; true
// when the user chose the new version. The file is left where it is: a fetched copy is the
// caller's to delete, and a local source's file is never touched.
bool CheckNewVersion(const std::string& path, const AnnouncementSetup& setup);

// Reads the key lines of the file at path into TheAnnouncement(); false on any fault.
bool ReadAnnouncement(const std::string& path);
// Whether TheAnnouncement() is neither postponed nor already handled, by the settings key.
bool IsAnnouncementDue(const std::string& settingsKey, int64_t todayMidnight);

// Stores InstallTime := todayMidnight + days (the key is made when missing).
tavro::WinStatus PostponeAnnouncement(const std::string& settingsKey, int64_t todayMidnight,
                                      int days);

// Local midnight of today, as seconds since 1970.
int64_t LocalMidnightToday();
// The operating-system tag, language word and locale of this computer.
SystemFacts ThisComputer(const OSVERSIONINFOEXA& version, bool languageLoaded,
                         const std::string& languageFileName);

// The window's texts for an announcement: title, headline, links chosen for the language
// word, postpone choices; text(n) gives message n.
AnnouncementView MakeAnnouncementView(const Announcement& a, int64_t todayMidnight,
                                      const std::string& languageWord,
                                      const std::function<std::string(int)>& text, bool autoClose);

}  // namespace tvannounce
