// The surroundings of the engine's scanning core in the host build (tests under the
// sanitizers): memory from the C run time, a stop flag the tests set, and reports the tests
// read back.
#include "EngineCore.h"

#include <atomic>
#include <cstdlib>
#include <string>

std::atomic<int> g_engineCoreStop{0};

void* EngineAlloc(size_t size)
{
    return calloc(1, size ? size : 1);
}
void EngineFree(void* block)
{
    free(block);
}
bool EngineStopRequested()
{
    return g_engineCoreStop.load() != 0;
}

std::string g_engineCoreReports;  // "packed:NAME;" or "immunized:NAME;" or "spill:SIZE;" per call

void EngineReportPacker(const char* name, bool packed)
{
    g_engineCoreReports += std::string(packed ? "packed:" : "immunized:") + name + ";";
}

void EngineSpillToTemporaryFiles(const unsigned char*, uint32_t size)
{
    g_engineCoreReports += "spill:" + std::to_string(size) + ";";
}

// The host build has no structured exceptions: the own fault is recorded, not raised.
void EngineRaiseAndHandleOwnFault()
{
    g_engineCoreReports += "own fault;";
}
