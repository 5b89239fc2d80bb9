/* The frame that stops RPC exceptions around one call; see RpcCallGuard.h. Compiled as C
 * without C++ exception tables so that the only handler this file adds is the guard's own. */
#include "RpcCallGuard.h"

#include <windows.h>

/* Exception codes that are never stopped: faults of the process and C++ throws. */
static const unsigned long kPassedOn[] = {
    0xC0000005ul, /* access violation */
    0xC0000006ul, /* in-page error */
    0xC000001Dul, /* illegal instruction */
    0xC0000096ul, /* privileged instruction */
    0xC00000AAul, /* instruction misalignment */
    0xC00000FDul, /* stack overflow */
    0xC0000194ul, /* possible deadlock */
    0xC0000235ul, /* handle not closable */
    0xC00002C9ul, /* register NaT consumption */
    0xC0000409ul, /* stack buffer overrun */
    0xC0000420ul, /* assertion failure */
    0x80000001ul, /* guard page */
    0x80000002ul, /* data misalignment */
    0x80000003ul, /* breakpoint */
    0x20474343ul, /* GCC C++ throw */
    0x21474343ul, /* GCC C++ unwind */
    0x22474343ul, /* GCC C++ forced unwind */
    0xE06D7363ul, /* MSVC C++ throw */
};

int tavro_is_rpc_exception_code(unsigned long code)
{
    size_t i;
    for (i = 0; i < sizeof kPassedOn / sizeof kPassedOn[0]; ++i)
        if (kPassedOn[i] == code) return 0;
    return 1;
}

#if defined(__x86_64__)

/* The resume point inside tavro_run_stopping_rpc_exceptions, defined by its inline assembly. */
extern const char tavro_rpc_guard_resume[];

/* Language handler of tavro_run_stopping_rpc_exceptions. On the search pass it claims an RPC
 * exception by unwinding every frame above the guard's (their handlers run) and continuing at
 * the resume point with the exception code in eax. Unwind passes are none of its business. */
__attribute__((used)) EXCEPTION_DISPOSITION tavro_rpc_guard_handler(EXCEPTION_RECORD* record,
                                                                    void* establisherFrame,
                                                                    CONTEXT* context,
                                                                    void* dispatcherContext)
{
    DISPATCHER_CONTEXT* dispatch = (DISPATCHER_CONTEXT*)dispatcherContext;
    (void)context;
    if ((record->ExceptionFlags & EXCEPTION_UNWIND) != 0) return ExceptionContinueSearch;
    if (!tavro_is_rpc_exception_code(record->ExceptionCode)) return ExceptionContinueSearch;
    RtlUnwindEx(establisherFrame, (PVOID)tavro_rpc_guard_resume, record,
                (PVOID)(ULONG_PTR)record->ExceptionCode, dispatch->ContextRecord,
                dispatch->HistoryTable);
    return ExceptionContinueSearch; /* not reached: RtlUnwindEx continues at the resume point */
}

/* After the call returns normally eax is cleared; after an unwind the handler's return value
 * (the exception code) arrives in eax at the resume point. Between the call and the resume
 * point nothing is computed, so the unwound state (non-volatile registers and stack as they
 * were at the call) is exactly what the code after it expects. */
__attribute__((noinline, noclone)) int tavro_run_stopping_rpc_exceptions(
    tavro_guarded_call_fn call, void* context, unsigned long* exceptionCode)
{
    unsigned int raised;
    __asm__ __volatile__(".seh_handler tavro_rpc_guard_handler, @except" ::: "memory");
    call(context);
    __asm__ __volatile__(
        "xorl %%eax, %%eax\n"
        "tavro_rpc_guard_resume:\n\t"
        "movl %%eax, %0"
        : "=r"(raised)
        :
        : "rax", "memory");
    if (raised == 0) return 0;
    *exceptionCode = raised;
    return 1;
}

#elif defined(__i386__)

/* The guard's record in the thread's exception chain (fs:0): the chain link and the handler
 * come first, as the system reads them; the resume buffer and the code follow. */
struct guard_record {
    struct guard_record* next;
    void* handler;
    void* resume[5]; /* __builtin_setjmp buffer */
    unsigned long code;
};

static struct guard_record* ChainHead(void)
{
    struct guard_record* head;
    __asm__ __volatile__("movl %%fs:0, %0" : "=r"(head) : : "memory");
    return head;
}

static void SetChainHead(struct guard_record* head)
{
    __asm__ __volatile__("movl %0, %%fs:0" : : "r"(head) : "memory");
}

/* On the search pass it claims an RPC exception: unwinds the records above its own (their
 * handlers run, the chain is cut back to this record) and jumps back into the guarded
 * function, which unlinks the record. */
static EXCEPTION_DISPOSITION __cdecl GuardHandler(EXCEPTION_RECORD* record, void* establisherFrame,
                                                  CONTEXT* context, void* dispatcherContext)
{
    /* Kept in memory: some versions of RtlUnwind do not preserve ebx, esi and edi. */
    struct guard_record* volatile guard = (struct guard_record*)establisherFrame;
    (void)context;
    (void)dispatcherContext;
    if ((record->ExceptionFlags & EXCEPTION_UNWIND) != 0) return ExceptionContinueSearch;
    if (!tavro_is_rpc_exception_code(record->ExceptionCode)) return ExceptionContinueSearch;
    guard->code = record->ExceptionCode;
    RtlUnwind(establisherFrame, NULL, record, NULL);
    __builtin_longjmp(guard->resume, 1);
}

__attribute__((noinline)) int tavro_run_stopping_rpc_exceptions(tavro_guarded_call_fn call,
                                                                void* context,
                                                                unsigned long* exceptionCode)
{
    struct guard_record guard;
    guard.handler = (void*)GuardHandler;
    guard.code = 0;
    if (__builtin_setjmp(guard.resume)) {
        SetChainHead(guard.next);
        *exceptionCode = guard.code;
        return 1;
    }
    guard.next = ChainHead();
    SetChainHead(&guard);
    call(context);
    SetChainHead(guard.next);
    return 0;
}

#else
#error "the RPC call guard is written for x86 and x64"
#endif
