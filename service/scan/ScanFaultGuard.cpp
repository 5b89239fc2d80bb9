// Vectored handler behind ScanFaultGuard.
#include "ScanFaultGuard.h"

namespace tavro {
namespace {

// The process-wide handler registration and the slot naming the guarded context of a thread.
struct GuardState {
    DWORD tls = TLS_OUT_OF_INDEXES;
    void* handler = nullptr;
};
GuardState g_guard;
INIT_ONCE g_guardOnce = INIT_ONCE_STATIC_INIT;

constexpr ULONG kCallFirst = 1;      // the handler runs before any other
constexpr DWORD kFaultExitCode = 2;  // exit code of a scan thread ended by a fault

bool IsFault(DWORD code)
{
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION:
        case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
        case EXCEPTION_DATATYPE_MISALIGNMENT:
        case EXCEPTION_FLT_DENORMAL_OPERAND:
        case EXCEPTION_FLT_DIVIDE_BY_ZERO:
        case EXCEPTION_FLT_INEXACT_RESULT:
        case EXCEPTION_FLT_INVALID_OPERATION:
        case EXCEPTION_FLT_OVERFLOW:
        case EXCEPTION_FLT_STACK_CHECK:
        case EXCEPTION_FLT_UNDERFLOW:
        case EXCEPTION_ILLEGAL_INSTRUCTION:
        case EXCEPTION_IN_PAGE_ERROR:
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
        case EXCEPTION_INT_OVERFLOW:
        case EXCEPTION_PRIV_INSTRUCTION:
        case EXCEPTION_STACK_OVERFLOW:
        case EXCEPTION_NONCONTINUABLE_EXCEPTION:
        case EXCEPTION_BREAKPOINT: return true;
        default: return false;
    }
}

LONG WINAPI OnException(EXCEPTION_POINTERS* info)
{
    auto* context = static_cast<ScanContext*>(::TlsGetValue(g_guard.tls));
    if (!context || !IsFault(info->ExceptionRecord->ExceptionCode))
        return EXCEPTION_CONTINUE_SEARCH;
    ::TlsSetValue(g_guard.tls, nullptr);
    ::InterlockedExchange(&context->status, SCAN_FAULT);
    ::ExitThread(kFaultExitCode);
}

BOOL CALLBACK Register(INIT_ONCE*, void*, void**)
{
    g_guard.tls = ::TlsAlloc();
    if (g_guard.tls == TLS_OUT_OF_INDEXES) return FALSE;
    g_guard.handler = ::AddVectoredExceptionHandler(kCallFirst, OnException);
    return g_guard.handler != nullptr;
}

}  // namespace

ScanFaultGuard::ScanFaultGuard(ScanContext* context)
{
    if (::InitOnceExecuteOnce(&g_guardOnce, Register, nullptr, nullptr))
        ::TlsSetValue(g_guard.tls, context);
}

ScanFaultGuard::~ScanFaultGuard()
{
    if (g_guard.tls != TLS_OUT_OF_INDEXES) ::TlsSetValue(g_guard.tls, nullptr);
}

}  // namespace tavro
