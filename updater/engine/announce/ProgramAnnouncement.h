// The announcement check as the updater program runs it: the program's settings key, the
// facts of this computer, the window with the program's texts over the main window, and the
// postpone and link actions on the real registry and shell.
#pragma once

#include <windows.h>

#include <string>

namespace tvannounce {

struct ProgramFacts {
    OSVERSIONINFOEXA osVersion{};
    bool languageLoaded = false;
    std::string languageFile;  // LngFileName
    bool autoStart = false;    // GO: the window closes by itself
    HWND owner = nullptr;      // the main window, or null
};

// CheckNewVersion for the program; true when the user chose the new version.
bool CheckNewVersionInProgram(const std::string& path, const ProgramFacts& facts);

}  // namespace tvannounce
