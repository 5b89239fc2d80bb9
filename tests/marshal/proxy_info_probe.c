/* Reads the proxy-file table of a loaded proxy/stub library through its GetProxyDllInfo
 * export (the RPC proxy structures are C-only declarations). */
#define USE_STUBLESS_PROXY
#include <windows.h>
#include <objbase.h>
#include <rpcproxy.h>

#include "proxy_info_probe.h"

int ProbeProxyDllInfo(HMODULE module, ProxyDllSummary* out)
{
    typedef void(RPC_ENTRY * GetInfoFn)(const ProxyFileInfo***, const CLSID**);
    GetInfoFn getInfo = (GetInfoFn)(void*)GetProcAddress(module, "GetProxyDllInfo");
    const ProxyFileInfo** files = NULL;
    const CLSID* clsid = NULL;
    int i;
    ZeroMemory(out, sizeof *out);
    if (!getInfo) return 0;
    getInfo(&files, &clsid);
    if (!files || !clsid) return 0;
    out->factoryClsid = *clsid;
    while (files[out->fileCount]) ++out->fileCount;
    if (out->fileCount == 0) return 1;
    out->interfaceCount = files[0]->TableSize;
    for (i = 0; i < out->interfaceCount && i < 8; ++i) {
        lstrcpynA(out->names[i], files[0]->pNamesArray[i], sizeof out->names[i]);
        out->iids[i] = *files[0]->pStubVtblList[i]->header.piid;
    }
    return 1;
}
