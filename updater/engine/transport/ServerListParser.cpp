// Layouts and server lines of the server lists.
#include "ServerListParser.h"

namespace tavro {

namespace {

// The bracketed headers are searched for in the signed text to choose the layout; the bare names
// are what the section reader is given.
constexpr char kCustomSectionHeader[] = "[windows.custom]";
constexpr char kCustomSection[] = "windows.custom";
constexpr char kWindowsSectionHeader[] = "[windows]";
constexpr char kWindowsSection[] = "windows";
constexpr char kEnterpriseSectionHeader[] = "[enterprise.windows]";
// Appended to every server URL: the update area of this platform.
constexpr char kPlatformFolder[] = "/windows/";

// Only spaces and tabs are stripped from both ends; a text made of blanks alone gives an empty
// string.
std::string TrimBlanks(const std::string& text)
{
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The lines of a text split at CR and LF, empty ones left out.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        // A CR LF pair ends a line at the CR and leaves an empty piece at the LF, which the length
        // test drops, so "a\r\nb" gives "a" and "b".
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        if (end > pos) lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return lines;
}

}  // namespace

// The tests run in this order, so a text holding both "[windows.custom]" and "[windows]" counts as
// the custom layout, and the enterprise header is refused only when neither of the others appears
// anywhere in the text.
ServerListLayout ServerListLayoutOf(const std::string& signedPart)
{
    if (signedPart.find(kCustomSectionHeader) != std::string::npos)
        return ServerListLayout::kCustomSection;
    if (signedPart.find(kWindowsSectionHeader) != std::string::npos)
        return ServerListLayout::kWindowsSection;
    if (signedPart.find(kEnterpriseSectionHeader) != std::string::npos)
        return ServerListLayout::kRefused;
    return ServerListLayout::kLines;
}

bool AppendListedServers(const std::string& signedPart, const SectionReader& readSection,
                         const FolderTest& isFolder, std::vector<std::string>& list)
{
    // In the section layouts the lines come from the reader, not from the signed text; only the
    // line layout splits the signed text itself.
    std::vector<std::string> lines;
    switch (ServerListLayoutOf(signedPart)) {
        case ServerListLayout::kCustomSection:
            if (!readSection(kCustomSection, lines)) return false;
            break;
        case ServerListLayout::kWindowsSection:
            if (!readSection(kWindowsSection, lines)) return false;
            break;
        case ServerListLayout::kRefused: return false;
        case ServerListLayout::kLines:
            lines = SplitLines(signedPart);
            if (lines.empty()) return false;
            break;
    }
    for (const std::string& line : lines) {
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string url = TrimBlanks(line.substr(eq + 1));
        if (url.empty()) continue;
        if (!isFolder(url)) url += kPlatformFolder;
        list.push_back(url);
    }
    return true;
}

}  // namespace tavro
