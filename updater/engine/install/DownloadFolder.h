// The life of the download folder "Tavro32.tmp" under the update folder (made when a server
// attempt opens an HTTP source, emptied and removed when the attempt ends) and the sweep of
// old files moved aside by earlier replacements.
#pragma once

#include <functional>
#include <string>

#include "InstallHost.h"
#include "UpdateElement.h"
#include "UpdateSelectionSettings.h"

namespace tvinstall {

constexpr const char* kDownloadFolderName = "Tavro32.tmp";
constexpr const char* kUpdateListName = "tavro32.lst";
// Under the common files folder: the other place old files are swept from.
constexpr const char* kSharedEngineFolder = "Velmora\\Scanning Engine\\";
constexpr const char* kSweepMask = "*.delete_on_reboot";

// Whether an existing download folder (its attributes and owner SID) may be used again: a
// plain directory (no reparse point: a junction would send the fetched files elsewhere)
// owned by this account (ownSid), the administrators or the system. Any other folder may
// hold files planted for the updater to place.
bool DownloadFolderReusable(unsigned long attributes, const std::string& ownerSid,
                            const std::string& ownSid);

// Makes the download folder and sets settings.downloadFolder to it (ending with a
// backslash); a file of that name is removed first. A folder DownloadFolderReusable refuses
// is renamed aside ("Tavro32.tmp.<n>.delete_on_reboot") and made afresh with the system and
// the administrators alone on its list. On failure a message box (outside silent
// mode) and a log line with the system's text and the folder.
bool PrepareDownloadFolder(UpdateSelectionSettings& settings, bool stealth,
                           UpdateReporter& reporter, InstallHost& host);

// Ends a server attempt: clears the list, keeps the attempt's update list in the update
// folder, and removes the download folder when it is empty. closeSource closes the HTTP
// connection (not called in local-source mode).
void CleanupDownloadFolder(const UpdateSelectionSettings& settings, CUpdateElementList& list,
                           UpdateReporter& reporter, InstallHost& host,
                           const std::function<void()>& closeSource);

// Finishes or undoes the replacement the update folder's journal names (wherever its target
// lies), then deletes every "*.delete_on_reboot" file (directories stay) in the update folder
// and in the shared engine folder, after RestoreInterruptedReplacements in each.
void SweepDeleteOnReboot(const std::string& updateFolder, InstallHost& host);

// A replacement of a file in use renames the old file aside and then moves the ".new" copy
// onto the name; a process stopped between the two leaves the name empty. For every aside
// file "NAME.<n>.delete_on_reboot" of folder whose NAME is missing while "NAME.new" is there,
// the ".new" copy (complete before the old file was moved) is moved onto NAME. Returns how
// many names it restored.
int RestoreInterruptedReplacements(const std::string& folder, InstallHost& host);

}  // namespace tvinstall
