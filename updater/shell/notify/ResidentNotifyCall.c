/* The bases-changed call through the widl client stub, inside the RPC exception guard, and the
 * allocation functions the stubs use. */
#include "ResidentNotifyCall.h"

#include <stdlib.h>

#include "ResidentNotify.h"
#include "RpcCallGuard.h"

/* Carries the arguments in and the answer out through the guard's single void* context. */
struct bases_changed_call {
    handle_t binding;
    const wchar_t* text;
    long result;
};

static void CallBasesChanged(void* context)
{
    struct bases_changed_call* call = (struct bases_changed_call*)context;
    /* If the run time raises here, the assignment never happens and the guard reports the
       exception code instead. */
    call->result = ResidentBasesChanged(call->binding, call->text);
}

long tavro_resident_bases_changed(void* binding, const wchar_t* text, unsigned long* rpcStatus)
{
    struct bases_changed_call call;
    unsigned long code = 0;
    call.binding = (handle_t)binding;
    call.text = text;
    call.result = TAVRO_RESIDENT_CALL_FAILED;
    *rpcStatus = 0;
    /* A nonzero return means an RPC exception ended the call. In that case call.result is ignored
       and the exception code goes to the caller. */
    if (tavro_run_stopping_rpc_exceptions(CallBasesChanged, &call, &code)) {
        *rpcStatus = code;
        return TAVRO_RESIDENT_CALL_FAILED;
    }
    return call.result;
}

void* tavro_resident_client_interface(void)
{
    return ResidentNotify_v1_8_c_ifspec;
}

/* The generated stubs allocate and free through this pair, so every block they allocate must be
   released by midl_user_free. */
void* __RPC_USER midl_user_allocate(size_t size)
{
    return malloc(size);
}

void __RPC_USER midl_user_free(void* block)
{
    free(block);
}
