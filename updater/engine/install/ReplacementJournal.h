// The journal of a replacement of a file in use on NT, whose two renames (the old file aside,
// then the ".new" copy onto the name) leave the name empty between them. The journal is
// written to the update folder's download folder, flushed to disk, before the first rename and
// removed after the second; the start of the next session (and of the program) finishes or
// undoes whatever replacement a journal still names, in whatever folder its target lies.
#pragma once

#include <string>

#include "InstallHost.h"
#include "WinResult.h"

namespace tvinstall {

// The journal's file name in the download folder ("Tavro32.tmp" under the update folder).
constexpr const char* kJournalName = "placing.jnl";

struct JournalEntry {
    std::string target;   // the name being replaced
    std::string newCopy;  // target + ".new", complete before the first rename
    std::string aside;    // where the old file is renamed: target + ".<n>.delete_on_reboot"
};

// The journal's path for an update folder (ending with a backslash).
std::string JournalPathOf(const std::string& updateFolder);

// Writes entry as the journal of updateFolder (the download folder made when missing) and
// flushes it to disk.
tavro::WinStatus WriteJournal(const std::string& updateFolder, const JournalEntry& entry);

// Whether the download folder the journal of updateFolder goes to exists.
bool JournalFolderExists(const std::string& updateFolder);

// Removes the journal of updateFolder (nothing when there is none); with removeFolder (the
// folder was made for the journal alone, as in local-source mode) the download folder too,
// when that leaves it empty.
void RemoveJournal(const std::string& updateFolder, bool removeFolder);

// Reads a journal's text; false unless it names a target, its ".new" copy and one of its
// aside names (a journal naming anything else is not acted on).
bool ParseJournal(const std::string& text, JournalEntry& entry);

// What the repair of a journalled replacement did.
enum class JournalRepair { kNone, kFinished, kUndone };

// Finishes (the ".new" copy onto the empty name) or undoes (the aside file back onto it) the
// replacement the journal of updateFolder names, then removes the journal. kNone when there
// was no journal or its target was whole.
JournalRepair RepairJournalledReplacement(const std::string& updateFolder, InstallHost& host);

}  // namespace tvinstall
