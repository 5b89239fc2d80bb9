// AdmitArea: the statement's verification and freshness turned into what the attempt does.
#include "AreaAdmission.h"

namespace tvarea {

AdmissionResult AdmitArea(const std::optional<std::string>& statementBytes, bool acceptUnsigned,
                          const AreaKeys& keys, int64_t nowUtc, uint64_t lastInstalledRelease,
                          AreaStatement& statement)
{
    // The out parameter is cleared first, so both unsigned paths return with an empty statement.
    statement = AreaStatement();
    AdmissionResult result;
    if (!statementBytes) {
        if (acceptUnsigned) {
            result.admission = Admission::kUnsignedAccepted;
            result.logLine = std::string("Warning: ") + kAreaNotSignedText +
                             "; used because AcceptUnsignedUpdates is set";
        } else {
            result.admission = Admission::kUnsignedRefused;
            result.logLine = kAreaNotSignedText;
        }
        return result;
    }
    // When verification fails, VerifyAreaStatement has already left statement empty, so this path
    // needs no clearing.
    const AreaCheck verified = VerifyAreaStatement(*statementBytes, keys, statement);
    if (!verified) {
        result.admission = Admission::kRefused;
        result.logLine = "The signed statement of the update area is refused: " + verified.reason;
        return result;
    }
    const AreaCheck fresh = CheckAreaFreshness(statement, nowUtc, lastInstalledRelease);
    // This runs before the general failure test because CheckAreaFreshness tests expiry first. A
    // statement that is both expired and older is therefore kRefused. Only an unexpired, older one
    // becomes kOlder, and it keeps its verified statement.
    if (fresh.refusal == AreaRefusal::kRolledBack) {
        result.admission = Admission::kOlder;
        result.logLine = "The update area is older than the installed release: " + fresh.reason;
        return result;
    }
    if (!fresh) {
        result.admission = Admission::kRefused;
        result.logLine = "The signed statement of the update area is refused: " + fresh.reason;
        // Unlike kOlder, an expired statement is not handed back to the caller.
        statement = AreaStatement();
        return result;
    }
    result.admission = Admission::kSigned;
    return result;
}

}  // namespace tvarea
