// Access lists in tests: the entries of an SDDL text (what follows the list's flags) in the
// system's own rendering, and whether the running system keeps the lists of files (Wine maps a
// file's security to its Unix mode and forgets a list it is given; see design.md, section 9).
#pragma once

#include <windows.h>

#include <string>

namespace tvtest {

// The entries "(A;...)..." of the DACL of an SDDL text as the system renders them.
std::string RenderedAces(const std::string& sddl);
// The entries part of an SDDL text read from an object (the flags "P", "AI" left out: Wine
// keeps a key's entries but not its protected flag).
std::string AcesOf(const std::string& sddl);
// True when the system keeps the list given to a file (false under Wine).
bool SystemKeepsFileLists();

}  // namespace tvtest
