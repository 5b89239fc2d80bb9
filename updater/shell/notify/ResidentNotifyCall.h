/* The one call the updater makes to the resident service, in C so that no C++ frame stands
 * between the RPC run time and the frame that stops its exceptions. */
#ifndef TAVRO_RESIDENT_NOTIFY_CALL_H
#define TAVRO_RESIDENT_NOTIFY_CALL_H

#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The result of a call that ended in an RPC exception. */
#define TAVRO_RESIDENT_CALL_FAILED (-1L)

/* Procedure 2 of the resident service's interface over the given binding handle, with the
 * text as its one argument. Returns the service's answer with *rpcStatus 0, or
 * TAVRO_RESIDENT_CALL_FAILED with the code of the RPC exception in *rpcStatus. */
long tavro_resident_bases_changed(void* binding, const wchar_t* text, unsigned long* rpcStatus);

/* The client's interface description (identifier, version, transfer syntax), for the endpoint
   mapper. */
void* tavro_resident_client_interface(void);

#ifdef __cplusplus
}
#endif

#endif
