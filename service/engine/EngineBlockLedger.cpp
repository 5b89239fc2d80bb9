// The ledger of the engine's process-heap blocks.
#include "EngineBlockLedger.h"

#include <new>

namespace tavro {

EngineBlockLedger::~EngineBlockLedger()
{
    FreeAll();
}

void EngineBlockLedger::SetOwner(int owner)
{
    ScopedLock<CriticalSection> guard(lock_);
    owner_ = owner;
}

bool EngineBlockLedger::Record(void* block)
{
    ScopedLock<CriticalSection> guard(lock_);
    try {
        // operator[] inserts a new entry or overwrites an old one, so a block recorded twice takes
        // the current owner. A bad_alloc from growing the map becomes false instead of a thrown
        // exception.
        blocks_[block] = owner_;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void EngineBlockLedger::Forget(void* block)
{
    ScopedLock<CriticalSection> guard(lock_);
    blocks_.erase(block);
}

void EngineBlockLedger::FreeOwnedBy(int owner)
{
    ScopedLock<CriticalSection> guard(lock_);
    for (auto it = blocks_.begin(); it != blocks_.end();) {
        if (it->second == owner) {
            ::HeapFree(::GetProcessHeap(), 0, it->first);
            // erase returns the following entry, so the walk goes on without touching a removed
            // iterator.
            it = blocks_.erase(it);
        } else {
            ++it;
        }
    }
}

void EngineBlockLedger::FreeAll()
{
    ScopedLock<CriticalSection> guard(lock_);
    // Every block goes back to the process heap before the map is cleared. A later call, such as
    // the destructor's, then frees nothing twice.
    for (const auto& entry : blocks_) ::HeapFree(::GetProcessHeap(), 0, entry.first);
    blocks_.clear();
}

size_t EngineBlockLedger::Count()
{
    ScopedLock<CriticalSection> guard(lock_);
    return blocks_.size();
}

}  // namespace tavro
