// The optional product components the file selection asks about, read once at start from
// the local machine's "SOFTWARE\Ostrel\InstalledComponents" key.
#pragma once

#include <string>

namespace tvapp {

extern const char* const kInstalledComponentsKey;  // "SOFTWARE\Ostrel\InstalledComponents"

struct InstalledComponents {
    bool parentalControl = false;  // value "ParentalControl" or "NetFilterParentalControl"
    bool webGate = false;          // value "WardenGate" or "NetFilterHttp"
};

// A missing key means nothing is installed.
InstalledComponents ReadInstalledComponents(const std::string& keyPath = kInstalledComponentsKey);

}  // namespace tvapp
