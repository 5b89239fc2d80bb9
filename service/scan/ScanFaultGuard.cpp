// The frame handler behind RunGuardedScan.
#include "ScanFaultGuard.h"

#include "EnginePool.h"

namespace tavro {
namespace {

constexpr DWORD kFaultExitCode = 2;  // exit code of a scan thread ended by a fault
// Calls of a frame handler made while frames are unwound, not to ask for a decision.
constexpr DWORD kUnwindCall = EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND;

// The thread slot naming the context a thread scans under the guard (null outside it),
// allocated once per process.
DWORD g_guardTls = TLS_OUT_OF_INDEXES;
INIT_ONCE g_guardOnce = INIT_ONCE_STATIC_INIT;

BOOL CALLBACK AllocateGuardSlot(INIT_ONCE*, void*, void**)
{
    g_guardTls = ::TlsAlloc();
    return g_guardTls != TLS_OUT_OF_INDEXES;
}

// Names the guarded context of the calling thread; false when the slot cannot be had.
bool SetGuarded(ScanContext* context)
{
    if (!::InitOnceExecuteOnce(&g_guardOnce, AllocateGuardSlot, nullptr, nullptr)) return false;
    return ::TlsSetValue(g_guardTls, context) != FALSE;
}

ScanContext* Guarded()
{
    return g_guardTls == TLS_OUT_OF_INDEXES ? nullptr
                                            : static_cast<ScanContext*>(::TlsGetValue(g_guardTls));
}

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

}  // namespace

// The guard's frame handler: asked only for exceptions no frame above it has handled. A
// fault ends the scan thread: the context is marked, the runner woken, the thread ended.
extern "C" EXCEPTION_DISPOSITION NTAPI tavro_ScanFaultFrameHandler(EXCEPTION_RECORD* record, void*,
                                                                   CONTEXT*, void*)
{
    ScanContext* context = Guarded();
    if (!context || (record->ExceptionFlags & kUnwindCall) || !IsFault(record->ExceptionCode))
        return ExceptionContinueSearch;
    SetGuarded(nullptr);
    ::InterlockedExchange(&context->status, SCAN_FAULT);
    if (context->slot && context->slot->scanThread) context->slot->scanThread->Abandon();
    ::ExitThread(kFaultExitCode);
}

#if defined(_WIN64)

// The handler is named in this function's unwind data; the function itself has no other
// handler (no objects to destroy), so the directive is the only one of its frame.
__attribute__((noinline)) void RunGuardedScan(ScanContext* context, GuardedScan scan)
{
    __asm__ __volatile__(".seh_handler tavro_ScanFaultFrameHandler, @except");
    SetGuarded(context);
    scan(context);
    SetGuarded(nullptr);
}

#else

namespace {

// A record of the frame-based handler chain (the head is the thread's ExceptionList).
struct ChainRecord {
    ChainRecord* next;
    void* handler;
};

}  // namespace

// The head of the chain is the first word of the thread's information block (fs:0).
__attribute__((noinline)) void RunGuardedScan(ScanContext* context, GuardedScan scan)
{
    ChainRecord record = {nullptr, reinterpret_cast<void*>(&tavro_ScanFaultFrameHandler)};
    __asm__ __volatile__("movl %%fs:0, %0" : "=r"(record.next));
    ChainRecord* head = &record;
    __asm__ __volatile__("movl %0, %%fs:0" : : "r"(head) : "memory");
    SetGuarded(context);
    scan(context);
    SetGuarded(nullptr);
    __asm__ __volatile__("movl %0, %%fs:0" : : "r"(record.next) : "memory");
}

#endif

}  // namespace tavro
