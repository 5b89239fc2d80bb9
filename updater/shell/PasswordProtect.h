// Protection of the passwords the updater keeps in the registry: the system's data-protection
// service in machine scope for new values, and the older scrambled string form, still read.
#pragma once

#include <string>

#include "WinResult.h"

namespace tvupd {

// The older form: max(64, length) bytes, byte i = password byte i (zero after its end) plus
// byte i mod n of the value's own name, modulo 256.
std::string ScrambleLegacyPassword(const std::string& password, const std::string& valueName);
// Subtracts the name bytes and takes the text up to the first zero byte.
std::string UnscrambleLegacyPassword(const std::string& stored, const std::string& valueName);

#ifdef _WIN32
// Data protection in machine scope: only this machine can recover the password. A failure
// carries the system's error.
tavro::WinStatus ProtectPassword(const std::string& password, std::string& blob);
tavro::WinStatus UnprotectPassword(const std::string& blob, std::string& password);
#endif

}  // namespace tvupd
