// Memory figures of the running process.
#include "ProcessFigures.h"

#include <psapi.h>

#include "UniqueHandle.h"

namespace tvtest {

namespace {

// volatile keeps every increment, so Spin really stays busy on the CPU.
volatile unsigned g_spin;

DWORD WINAPI Spin(void*)
{
    for (;;) g_spin = g_spin + 1;
}

}  // namespace

SIZE_T PrivateBytes()
{
    PROCESS_MEMORY_COUNTERS_EX m = {};
    m.cb = sizeof m;
    // A zero PrivateUsage counts as no figure, and the address-space walk below is used instead.
    if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&m),
                             sizeof m) &&
        m.PrivateUsage)
        return m.PrivateUsage;
    SIZE_T total = 0;
    MEMORY_BASIC_INFORMATION info;
    // Each query starts where the last region ended, from address 0 upward, until a query fails or
    // the next address wraps below the current one.
    for (char* at = nullptr; VirtualQuery(at, &info, sizeof info) == sizeof info;
         at = static_cast<char*>(info.BaseAddress) + info.RegionSize) {
        if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) total += info.RegionSize;
        if (static_cast<char*>(info.BaseAddress) + info.RegionSize < at) break;
    }
    return total;
}

SIZE_T BytesKeptByTerminatedThreads(int threads)
{
    const SIZE_T before = PrivateBytes();
    for (int i = 0; i < threads; ++i) {
        const tavro::UniqueHandle thread(CreateThread(nullptr, 0, Spin, nullptr, 0, nullptr));
        // The sleep lets the new thread start spinning, and it is suspended and then killed; the
        // wait makes sure it has ended before memory is measured.
        Sleep(20);
        SuspendThread(thread.get());
        TerminateThread(thread.get(), 1);
        WaitForSingleObject(thread.get(), INFINITE);
    }
    const SIZE_T after = PrivateBytes();
    return after > before ? after - before : 0;
}

}  // namespace tvtest
