// Putting one file at its target so that the target always holds either its old or its new
// content: a rename over the old file in one step, or a copy into a staging file beside the
// target followed by that rename. The target is never deleted first.
#pragma once

#include <functional>
#include <string>

#include "InstallHost.h"
#include "WinResult.h"

namespace tvinstall {

// The new content of a file that could not be overwritten waits beside it under this suffix.
constexpr const char* kNewSuffix = ".new";
// An old file moved aside ends with this (after ".<n>" for a replaced one, after "." for one
// that could not be deleted) until the sweep at a later start removes it.
constexpr const char* kAsideSuffix = ".delete_on_reboot";
// Suffix of the staging copy beside a target while a copy is being put in place.
constexpr const char* kStagingSuffix = ".placing";

// Writes the data of the file at path through to the disk, so that a rename that follows
// never leaves a name whose content a power cut loses. The failure carries its cause; the
// callers go on without it (the rename is no worse than before).
tavro::WinStatus FlushToDisk(const std::string& path);

// Moves source over target in one step (a copy and a rename when they lie on different
// volumes), source flushed to disk first. The failure carries the error of the step that failed.
tavro::WinStatus MoveIntoPlace(const std::string& source, const std::string& target,
                               InstallHost& host);
// Copies source over target through a staging copy beside it, flushed to disk before its
// rename; source stays. checkStaged, when given, judges the staging copy before it is renamed
// into place; its failure removes the copy and is returned.
tavro::WinStatus CopyIntoPlace(
    const std::string& source, const std::string& target, InstallHost& host,
    const std::function<tavro::WinStatus(const std::string&)>& checkStaged = {});

}  // namespace tvinstall
