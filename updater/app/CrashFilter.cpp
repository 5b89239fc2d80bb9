// The top-level exception filter: a line on the error output naming the fault, then the
// previous filter decides.
#include "CrashFilter.h"

#include <windows.h>

#include <cstdio>

namespace tvapp {

namespace {

LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;

LONG WINAPI CrashFilter(EXCEPTION_POINTERS* pointers)
{
    if (pointers != nullptr && pointers->ExceptionRecord != nullptr) {
        std::fprintf(stderr, "tavroupw: unhandled exception 0x%08lX at %p\n",
                     static_cast<unsigned long>(pointers->ExceptionRecord->ExceptionCode),
                     pointers->ExceptionRecord->ExceptionAddress);
        std::fflush(stderr);
    }
    return previousFilter != nullptr ? previousFilter(pointers) : EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void InstallCrashFilter()
{
    previousFilter = ::SetUnhandledExceptionFilter(&CrashFilter);
}

}  // namespace tvapp
