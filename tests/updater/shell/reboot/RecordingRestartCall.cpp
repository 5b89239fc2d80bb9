// The restart call of the updater's test variant: instead of restarting Windows (which would
// end the whole Wine prefix) it appends the flags and the reason it was given to the file
// named by TAVRO_TEST_RESTART_RECORD, and refuses with ERROR_PRIVILEGE_NOT_HELD when
// TAVRO_TEST_RESTART_REFUSE is set.
#include <cstdio>
#include <cstdlib>

#include "ProgramRestartCall.h"
#include "UniqueHandle.h"

namespace tvreboot {

namespace {

BOOL WINAPI RecordRestart(UINT flags, DWORD reason)
{
    if (const char* record = std::getenv("TAVRO_TEST_RESTART_RECORD")) {
        tavro::UniqueStdioFile file(std::fopen(record, "ab"));
        if (file) std::fprintf(file.get(), "flags=%u reason=%lu\n", flags, reason);
    }
    if (std::getenv("TAVRO_TEST_RESTART_REFUSE") == nullptr) return TRUE;
    ::SetLastError(ERROR_PRIVILEGE_NOT_HELD);
    return FALSE;
}

}  // namespace

RestartCall ProgramRestartCall()
{
    return &RecordRestart;
}

}  // namespace tvreboot
