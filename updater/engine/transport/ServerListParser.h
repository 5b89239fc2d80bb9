// The servers of a verified server list: the layout chosen from the signed part, the server
// lines of that layout, and each line turned into a server URL.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tavro {

enum class ServerListLayout { kCustomSection, kWindowsSection, kRefused, kLines };

// The layout by the section headers the signed part holds ("[windows.custom]", else
// "[windows]", else "[enterprise.windows]" refused, else a server on every line).
ServerListLayout ServerListLayoutOf(const std::string& signedPart);

// Reads the key=value lines of a section of the verified list text; false when it cannot be
// read.
using SectionReader = std::function<bool(const std::string& section, std::vector<std::string>&)>;
using FolderTest = std::function<bool(const std::string&)>;

// Appends the servers of the signed part to `list`: the URL after the first "=" of each line,
// blanks trimmed, lines without "=" or URL skipped, "/windows/" appended unless the URL is a
// folder. False for the refused layout, an unreadable section, or a line layout without lines.
bool AppendListedServers(const std::string& signedPart, const SectionReader& readSection,
                         const FolderTest& isFolder, std::vector<std::string>& list);

}  // namespace tavro
