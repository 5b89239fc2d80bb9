// What the engine's scanning core needs from its surroundings: memory, the stop flag and
// reports to the host.
// The engine library provides these through the host services of the current call; the
// host build of the core (for tests under the sanitizers) provides them from the C run time.
#pragma once

#include <stddef.h>
#include <stdint.h>

// A zero-filled block, or null when out of memory.
void* EngineAlloc(size_t size);
// Frees a block from EngineAlloc; null is ignored.
void EngineFree(void* block);
// True when the caller asked the current command to finish early.
bool EngineStopRequested();
// Tells the host that the current object is packed (packed true) or immunized by the named
// program.
void EngineReportPacker(const char* name, bool packed);
// Test only: copies the object into two temporary files made through the host and leaves
// them open and undeleted, for the host's clean-up to deal with.
void EngineSpillToTemporaryFiles(const unsigned char* data, uint32_t size);
// Test only: raises an access violation and handles it with a handler of the engine's own,
// going on right after the faulting store.
void EngineRaiseAndHandleOwnFault();

// Freestanding helpers (the library has no C run time).
void EngineCopy(void* to, const void* from, size_t size);
bool EngineEqual(const void* a, const void* b, size_t size);
size_t EngineStrLen(const char* s, size_t max);
// The index of the first byte equal to value in data[from..size), or size (from when from is
// already past size). Looks at eight bytes at a time.
uint32_t EngineFindByte(const unsigned char* data, uint32_t size, uint32_t from,
                        unsigned char value);

// Eight bytes at any alignment, without a call to the run time's memcpy.
typedef uint64_t __attribute__((may_alias, aligned(1))) EngineUnalignedWord;
inline uint64_t EngineLoad64(const void* p)
{
    return *static_cast<const EngineUnalignedWord*>(p);
}
inline void EngineStore64(void* p, uint64_t value)
{
    *static_cast<EngineUnalignedWord*>(p) = value;
}
// Copies at most size - 1 characters and always terminates (size > 0).
void EngineStrCopy(char* to, size_t size, const char* from, size_t fromLength);

// A byte range, owning its block when owned is set.
struct Blob {
    const unsigned char* data;
    uint32_t size;
    void* owned;
};
void BlobRelease(Blob& blob);
