// The folder test of update addresses.
#include "LocalFolderPath.h"

namespace tavro {

namespace {
bool IsAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
}  // namespace

bool IsLocalFolderPath(const std::string& text,
                       const std::function<bool(const std::string&)>& isDirectory)
{
    if (text.empty()) return false;
    // The forms told by their spelling first: a share named that way is not looked up.
    if (text.size() >= 2 && IsAsciiLetter(text[0]) && text[1] == ':') return true;
    if (text.compare(0, 2, "\\\\") == 0 || text.compare(0, 2, "//") == 0) return true;
    return isDirectory && isDirectory(text);
}

}  // namespace tavro
