// The trace hook of the signature checks.
#include "SignatureTrace.h"

#include <atomic>
#include <string>

namespace tavro {

namespace {
// Null means no tracing; being atomic, setting and reading from different threads is not a data
// race.
std::atomic<SignatureTraceHook> g_traceHook{nullptr};
}

void SetSignatureTraceHook(SignatureTraceHook hook)
{
    g_traceHook.store(hook);
}

bool SignatureFail(const char* label, const char* reason)
{
    SignatureTraceHook hook = g_traceHook.load();
    if (hook != nullptr) {
        hook(label);
        // The temporary string lives until the end of this statement, so the pointer stays valid
        // during the hook call.
        hook((std::string(reason) + "\n").c_str());
    }
    return false;
}

}  // namespace tavro
