// Portable INI section reading.
#include "IniSection.h"

#include "CaseCompare.h"

namespace tavro {

namespace {
// The blanks are stripped from both ends of a line; a line made only of them becomes empty, which
// the section reader then drops.
constexpr char kIniBlanks[] = " \t\r\v\f";

std::string Trimmed(const std::string& line)
{
    size_t first = line.find_first_not_of(kIniBlanks);
    if (first == std::string::npos) return std::string();
    size_t last = line.find_last_not_of(kIniBlanks);
    return line.substr(first, last - first + 1);
}

// The name of a "[name]" header line, or false when the line is no header.
bool HeaderName(const std::string& trimmed, std::string& name)
{
    if (trimmed.empty() || trimmed[0] != '[') return false;
    size_t close = trimmed.find(']');
    // A header without "]" takes the rest of the line as its name, and text after "]" is ignored:
    // "[ Main ]x" names "Main".
    name = Trimmed(trimmed.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    return true;
}
}  // namespace

bool ReadIniSectionFromText(const std::string& text, const std::string& name,
                            std::vector<std::string>& lines)
{
    lines.clear();
    bool inside = false;
    size_t pos = 0;
    // The "<=" also reads a last line that has no line end. A CRLF pair yields an empty line
    // between CR and LF, which is dropped as blank.
    while (pos <= text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        std::string line = Trimmed(text.substr(pos, end - pos));
        pos = end + 1;
        std::string header;
        if (HeaderName(line, header)) {
            // Only the first section with a matching name is read: any later header ends it.
            if (inside) break;
            inside = EqualsNoCase(header, name);
            continue;
        }
        if (inside && !line.empty() && line[0] != ';') lines.push_back(line);
    }
    // A section that is present but holds only blanks and comments also gives false.
    return !lines.empty();
}

}  // namespace tavro
