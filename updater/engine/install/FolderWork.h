// Folder and file chores of the installation: creating a folder path, clearing the marks that
// stop a change, and listing the files of a folder that match a mask.
#pragma once

#include <string>
#include <vector>

#include "WinResult.h"

namespace tvinstall {

// Makes the folder exist: the path is made absolute, only drive-letter paths ("X:\...") are
// handled; from the deepest existing level the missing ones are created top down. The
// failure names the level that could not be made.
tavro::WinStatus EnsureFolder(const std::string& folder);

// Clears the read-only, hidden and system marks (the file stays otherwise as it is).
void MakeWritable(const std::string& path);

// Names (not paths) of the files, not directories, in folder (ending with a backslash) that
// match mask ("*" and "?"), in the order the system lists them.
std::vector<std::string> FilesMatching(const std::string& folder, const std::string& mask);

// Whether a file (not a directory) exists at path.
bool IsFile(const std::string& path);
bool IsFolder(const std::string& path);

}  // namespace tvinstall
