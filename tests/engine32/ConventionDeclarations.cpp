// The declarations every cross-module entry of the 32-bit build is compiled with, reduced to
// the facts a calling convention fixes. Compiled only by the win32 compiler: on x86-64 there
// is one convention and nothing to record. The type of each record comes from the header the
// service, the engine or the system compiles with, never from a copy.
#include "ConventionDeclarations.h"
#include "EngineContract.h"

#include <windows.h>
#include <objbase.h>
#include <olectl.h>
#include <rpc.h>

#include <type_traits>

namespace {

constexpr int32_t kStackSlot = 4;

template <class... A>
constexpr int32_t ArgumentBytes()
{
    // A reference travels as a pointer.
    return (
        0 + ... +
        int32_t((sizeof(std::conditional_t<std::is_reference_v<A>, void*, A>) + kStackSlot - 1) /
                kStackSlot * kStackSlot));
}

// The convention of a function pointer type: the two the 32-bit build uses.
template <class F>
struct Convention;
template <class R, class... A>
struct Convention<R(__cdecl*)(A...)> {
    static constexpr int32_t calleeCleans = 0;
    static constexpr int32_t argumentBytes = ArgumentBytes<A...>();
};
template <class R, class... A>
struct Convention<R(__stdcall*)(A...)> {
    static constexpr int32_t calleeCleans = 1;
    static constexpr int32_t argumentBytes = ArgumentBytes<A...>();
};

template <class F, int N>
constexpr DeclaredEntry Entry(const char (&name)[N])
{
    static_assert(N <= kDeclaredNameSize, "name of a declared entry");
    DeclaredEntry e{};
    for (int i = 0; i < N; ++i) e.name[i] = name[i];
    e.calleeCleans = Convention<F>::calleeCleans;
    e.argumentBytes = Convention<F>::argumentBytes;
    return e;
}

// The operating system's entry of a library (the engine's TavroEngineEntry, the proxy/stub
// library's DllMain).
typedef BOOL(WINAPI* LibraryEntry)(HINSTANCE, DWORD, LPVOID);
// The RPC run time's query of a proxy/stub library's proxy-file table.
typedef void(RPC_ENTRY* ProxyDllInfoQuery)(const void***, const CLSID**);

}  // namespace

extern "C" const DeclaredEntry tvDeclaredEntries[] = {
    // The engine library: its export, its dispatch function, its operating-system entry.
    Entry<TavroInitDllFn>("TAVRO_InitDll"),
    Entry<EngineProc>("EngineProc"),
    Entry<LibraryEntry>("TavroEngineEntry"),
    // The service's host services, called by the engine.
    Entry<HostServiceFn>("HostServiceFn"),
    // The proxy/stub library's exports, called by the COM and RPC run time.
    Entry<decltype(&DllGetClassObject)>("DllGetClassObject"),
    Entry<decltype(&DllCanUnloadNow)>("DllCanUnloadNow"),
    Entry<decltype(&DllRegisterServer)>("DllRegisterServer"),
    Entry<decltype(&DllUnregisterServer)>("DllUnregisterServer"),
    Entry<ProxyDllInfoQuery>("GetProxyDllInfo"),
    Entry<LibraryEntry>("DllMain"),
    DeclaredEntry{},
};
