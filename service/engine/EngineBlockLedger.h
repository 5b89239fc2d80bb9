// The process-heap blocks that engine instances allocate through the host services outside a
// scan (while an instance is loaded, reads the bases or is unloaded), each with its owner: the
// instance being loaded or unloaded, or the generation for the shared bases. An instance
// thrown away after a kill or a fault is never asked to unload, so what it (and, for the last
// one, the generation) still holds is freed here once it is gone.
#pragma once

#include "Locks.h"

#include <windows.h>

#include <cstddef>
#include <unordered_map>

namespace tavro {

class EngineBlockLedger {
public:
    static constexpr int kGeneration = 0;  // owner of the shared bases (images count from 1)

    EngineBlockLedger() = default;
    ~EngineBlockLedger();  // frees whatever is left
    EngineBlockLedger(const EngineBlockLedger&) = delete;
    EngineBlockLedger& operator=(const EngineBlockLedger&) = delete;

    // The owner of the blocks recorded from now on. The pool sets it around its own calls
    // into an instance, which its list lock serialises.
    void SetOwner(int owner);
    // A block just allocated in the process heap; false when it cannot be recorded.
    bool Record(void* block);
    // A block about to be freed by the engine; unknown blocks are ignored.
    void Forget(void* block);
    // Frees the blocks the owner still holds / every block still held.
    void FreeOwnedBy(int owner);
    void FreeAll();
    size_t Count();

private:
    CriticalSection lock_;
    int owner_ = kGeneration;
    std::unordered_map<void*, int> blocks_;
};

}  // namespace tavro
