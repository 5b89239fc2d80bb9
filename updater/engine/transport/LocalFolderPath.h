// Whether an update address names a folder (local-source mode) rather than an HTTP server.
#pragma once

#include <functional>
#include <string>

namespace tavro {

// False for an empty text; true when it names an existing directory (isDirectory), when its
// first character is a letter and its second a colon, or when it begins with two backslashes
// or two forward slashes; false otherwise.
bool IsLocalFolderPath(const std::string& text,
                       const std::function<bool(const std::string&)>& isDirectory);

}  // namespace tavro
