// Text helpers for the installation's messages.
#include "InstallMessages.h"

namespace tvinstall {

std::string FillFirst(const std::string& text, const std::string& value)
{
    size_t at = text.find("%s");
    if (at == std::string::npos) return text;
    return text.substr(0, at) + value + text.substr(at + 2);
}

}  // namespace tvinstall
