/* A frame that stops the exceptions the RPC run time raises for a failed call (no server,
 * refused binding, broken connection) so that the caller gets the code instead of an
 * unhandled exception. GCC has no __try/__except, so the frame is built by hand in
 * RpcCallGuard.c: on x64 a language handler in the function's unwind data that unwinds to a
 * resume point with RtlUnwindEx, on x86 a record in the thread's exception chain that unwinds
 * with RtlUnwind and jumps back. Faults of the process itself (access violation, stack
 * overflow, breakpoints, C++ exceptions) pass on untouched. */
#ifndef TAVRO_RPC_CALL_GUARD_H
#define TAVRO_RPC_CALL_GUARD_H

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*tavro_guarded_call_fn)(void* context);

/* Runs call(context). Returns 0 when it returned normally, or 1 when an RPC exception ended
 * it; then *exceptionCode holds the exception's code and every frame between this one and the
 * raise has been unwound. The call must be C code (no C++ frames between the guard and the
 * run time). */
int tavro_run_stopping_rpc_exceptions(tavro_guarded_call_fn call, void* context,
                                      unsigned long* exceptionCode);

/* 1 when code is one the guard stops: anything but the faults that mean the process itself
 * is damaged and the C++ exceptions of the compilers' run times. */
int tavro_is_rpc_exception_code(unsigned long code);

#ifdef __cplusplus
}
#endif

#endif
