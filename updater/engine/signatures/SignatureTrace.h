// Diagnostics of the signature checks: each failure hands two texts, the operation's
// label and the reason with a line feed, to an optional trace hook (one process-wide
// pointer, set once if at all; the updater installs none).
#pragma once

namespace tavro {

using SignatureTraceHook = void (*)(const char* text);

void SetSignatureTraceHook(SignatureTraceHook hook);
// Reports a failure of `label` (e.g. "TwProtLib!CryptVerifyCertificate: ") with `reason`
// (e.g. "unknown issuer name"); always returns false for use in return statements.
bool SignatureFail(const char* label, const char* reason);

}  // namespace tavro
