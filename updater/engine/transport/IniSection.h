// A portable reader of one INI section from a text, for builds without the system's INI-file
// reader: lines end at CR or LF, the section header is found case-insensitively, its lines
// are returned in file order, and reading stops at the next line that begins with "[".
#pragma once

#include <string>
#include <vector>

namespace tavro {

// Lines of section `name` (blank lines and ";" comments left out, each trimmed); false when
// the section is missing or has no line.
bool ReadIniSectionFromText(const std::string& text, const std::string& name,
                            std::vector<std::string>& lines);

}  // namespace tavro
