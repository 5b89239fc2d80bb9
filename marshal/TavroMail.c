/* TavroMail.dll: the proxy/stub library of the Tavro scanning interfaces. Every export hands
 * its work to the RPC runtime with the generated proxy-file table (ITavroInfo first, then
 * ITavroScanMail) and one process-wide factory buffer; the factory's class id is the
 * interface id of ITavroInfo. */
#define USE_STUBLESS_PROXY
#include <windows.h>
#include <rpcproxy.h>

#include "TavroCom.h"

extern const ExtendedProxyFileInfo TavroCom_ProxyFileInfo;

static const ProxyFileInfo* aProxyFileList[] = {(const ProxyFileInfo*)&TavroCom_ProxyFileInfo,
                                                NULL};

/* {326AD752-84B8-46A1-AEC2-871F48992A64} */
static const CLSID CLSID_TavroMailPSFactory = {
    0x326ad752, 0x84b8, 0x46a1, {0xae, 0xc2, 0x87, 0x1f, 0x48, 0x99, 0x2a, 0x64}};

static CStdPSFactoryBuffer gPFactory;
static HINSTANCE hProxyDll;

/* The stubs' Release goes through the factory buffer of this library. */
CSTDSTUBBUFFERRELEASE(&gPFactory)

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        hProxyDll = instance;
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

HRESULT WINAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv)
{
    return NdrDllGetClassObject(rclsid, riid, ppv, aProxyFileList, &CLSID_TavroMailPSFactory,
                                &gPFactory);
}

HRESULT WINAPI DllCanUnloadNow(void)
{
    return NdrDllCanUnloadNow(&gPFactory);
}

HRESULT WINAPI DllRegisterServer(void)
{
    return NdrDllRegisterProxy(hProxyDll, aProxyFileList, &CLSID_TavroMailPSFactory);
}

HRESULT WINAPI DllUnregisterServer(void)
{
    return NdrDllUnregisterProxy(hProxyDll, aProxyFileList, &CLSID_TavroMailPSFactory);
}

void RPC_ENTRY GetProxyDllInfo(const ProxyFileInfo*** info, const CLSID** clsid)
{
    *info = aProxyFileList;
    *clsid = &CLSID_TavroMailPSFactory;
}
