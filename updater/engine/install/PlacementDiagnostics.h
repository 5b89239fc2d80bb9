// The dump written to the log when a file cannot be placed: the error, then what the system
// says about the fetched copy and about the place it was meant for (attributes, whether it
// opens for reading and for writing, its size). A missing path is probed by creating it
// empty, and that file stays.
#pragma once

#include <cstdint>
#include <string>

#include "UpdateSelectionSettings.h"

namespace tvinstall {

void WritePlacementDiagnostics(UpdateReporter& reporter, const std::string& existing,
                               const std::string& location, uint32_t error);

}  // namespace tvinstall
