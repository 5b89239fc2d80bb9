/* What a proxy/stub library's GetProxyDllInfo reports, in plain structures. */
#pragma once
#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ProxyDllSummary {
    CLSID factoryClsid;
    int fileCount;      /* proxy files in the table */
    int interfaceCount; /* interfaces of the first file */
    char names[8][64];
    IID iids[8];
} ProxyDllSummary;

int ProbeProxyDllInfo(HMODULE module, ProxyDllSummary* out);

#ifdef __cplusplus
}
#endif
