// The emulated machine's memory as the host services see it: reads and writes that fail
// instead of faulting, and the heap the engine allocates from.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace tv32 {

class GuestMemory {
public:
    virtual ~GuestMemory() = default;
    virtual bool Read(uint32_t address, void* to, uint32_t size) = 0;
    virtual bool Write(uint32_t address, const void* from, uint32_t size) = 0;

    // A NUL-terminated string of at most limit bytes (terminator included); false when it is
    // unreadable or longer.
    bool ReadString(uint32_t address, uint32_t limit, std::string* out);
    bool Read32(uint32_t address, uint32_t* value) { return Read(address, value, 4); }
    bool Write32(uint32_t address, uint32_t value) { return Write(address, &value, 4); }
    bool Write16(uint32_t address, uint16_t value) { return Write(address, &value, 2); }
};

// Who owns a block of the guest heap: the engine (through the host services) or the harness
// (argument buffers of the commands it sends).
enum class BlockOwner { Engine, Harness };

// A heap in one mapped range of guest memory. The bookkeeping is on the host side, so a
// stray write by the engine cannot corrupt it; blocks are zero-filled when handed out.
class GuestHeap {
public:
    GuestHeap(GuestMemory& memory, uint32_t base, uint32_t size);

    // A zero-filled block, or 0 when the heap is exhausted.
    uint32_t Allocate(uint32_t size, BlockOwner owner);
    // False when the address is not the start of a live block.
    bool Free(uint32_t address);
    size_t LiveBlocks(BlockOwner owner) const;

private:
    GuestMemory& memory_;
    uint32_t top_;
    uint32_t end_;
    struct Block {
        uint32_t size;
        BlockOwner owner;
    };
    std::map<uint32_t, Block> live_;
    std::multimap<uint32_t, uint32_t> free_;  // size -> address
};

}  // namespace tv32
