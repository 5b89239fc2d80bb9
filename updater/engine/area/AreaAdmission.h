// Whether an update attempt may use the area a server offers, decided from the area's
// statement as fetched (or its absence), the administrator's acceptance of unsigned areas,
// the clock and the release this updater installed last. One pure step; the session fetches
// and logs, this decides.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "AreaStatement.h"

namespace tvarea {

// The log line of an unsigned area that is refused.
constexpr const char* kAreaNotSignedText = "The update area is not signed";

enum class Admission {
    kSigned,            // verified, fresh: use it with its statement
    kUnsignedAccepted,  // no statement, AcceptUnsignedUpdates set: use it without (warn)
    kUnsignedRefused,   // no statement
    kRefused,           // a statement that does not verify, or has expired
    kOlder,             // verified, but its release is below the last one installed
};

struct AdmissionResult {
    Admission admission = Admission::kRefused;
    std::string logLine;  // what the session logs (empty for kSigned)
};

// statementBytes: the fetched statement, or nullopt when the server has none (not found).
// On kSigned (and kOlder) `statement` holds the verified statement.
AdmissionResult AdmitArea(const std::optional<std::string>& statementBytes, bool acceptUnsigned,
                          const AreaKeys& keys, int64_t nowUtc, uint64_t lastInstalledRelease,
                          AreaStatement& statement);

}  // namespace tvarea
