// Redirection switch over the kernel functions found at run time.
#include "Redirection.h"

#include <windows.h>

namespace tvinstall {
namespace {

// Looks a function up in kernel32 by name; null when the module or the function is absent. The
// cast through void* converts the FARPROC result to the wanted pointer type.
template <typename F>
F KernelFunction(const char* name)
{
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    return kernel ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(kernel, name)))
                  : nullptr;
}

}  // namespace

bool IsWow64()
{
    using Fn = BOOL(WINAPI*)(HANDLE, PBOOL);
    // Static, so the lookup runs once per process.
    static const Fn isWow64Process = KernelFunction<Fn>("IsWow64Process");
    BOOL wow = FALSE;
    return isWow64Process && isWow64Process(GetCurrentProcess(), &wow) && wow;
}

RedirectionToken DisableRedirection()
{
    using Fn = BOOL(WINAPI*)(PVOID*);
    static const Fn disable = KernelFunction<Fn>("Wow64DisableWow64FsRedirection");
    RedirectionToken token;
    // Redirection is switched off only in a WOW64 process; otherwise switchedOff stays false and
    // RevertRedirection does nothing with the token.
    if (disable && IsWow64()) token.switchedOff = disable(&token.value) != FALSE;
    return token;
}

void RevertRedirection(const RedirectionToken& token)
{
    using Fn = BOOL(WINAPI*)(PVOID);
    static const Fn revert = KernelFunction<Fn>("Wow64RevertWow64FsRedirection");
    if (token.switchedOff && revert) revert(token.value);
}

}  // namespace tvinstall
