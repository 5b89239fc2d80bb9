// The updater's registry settings under the local machine: update source, proxy, passwords
// (protected) and the tray-icon switch. Reading them fixes the effective settings and moves
// the ini copies aside with the "<obsolete parameter>" marker.
#pragma once

#include <string>

#include "UpdateOptions.h"
#include "WinResult.h"

namespace tvupd {

extern const char* const kRegistrySettingsKey;  // "Software\Ostrel\TavroUpdate\Settings"

// True when the key exists. Every effective text is set either way (ini copy when absent),
// and the proxy mode follows the mode name and the proxy address.
bool ReadRegistrySettings(UpdateOptions& options,
                          const std::string& keyPath = kRegistrySettingsKey);

// Success when every value was written; passwords only in protected form. A failure names the
// key or the first value that could not be written, with the system's error.
tavro::WinStatus SaveRegistrySettings(UpdateOptions& options,
                                      const std::string& keyPath = kRegistrySettingsKey);

// The proxy-mode rules after reading: the mode name selects the mode (unknown keeps it); an
// empty name with a proxy address gives UserProxy; UserProxy without an address gives Direct.
void ApplyProxyModeRules(UpdateOptions& options);

}  // namespace tvupd
