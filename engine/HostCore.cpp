// The surroundings of the engine's scanning core in the host build (tests under the
// sanitizers): memory from the C run time and a stop flag the tests set.
#include "EngineCore.h"

#include <atomic>
#include <cstdlib>

std::atomic<int> g_engineCoreStop{0};

void* EngineAlloc(size_t size) { return calloc(1, size ? size : 1); }
void EngineFree(void* block) { free(block); }
bool EngineStopRequested() { return g_engineCoreStop.load() != 0; }
