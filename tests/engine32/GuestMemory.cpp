// Strings and the heap over the emulated machine's memory.
#include "GuestMemory.h"

#include <vector>

namespace tv32 {

namespace {
constexpr uint32_t kBlockAlignment = 16;
}

// The limit counts the terminator: with limit 4, "abc" is read but "abcd" fails, leaving the
// partial text in out.
bool GuestMemory::ReadString(uint32_t address, uint32_t limit, std::string* out)
{
    out->clear();
    for (uint32_t i = 0; i < limit; ++i) {
        char c;
        if (!Read(address + i, &c, 1)) return false;
        if (c == '\0') return true;
        out->push_back(c);
    }
    return false;
}

GuestHeap::GuestHeap(GuestMemory& memory, uint32_t base, uint32_t size)
    : memory_(memory), top_(base), end_(base + size)
{}

uint32_t GuestHeap::Allocate(uint32_t size, BlockOwner owner)
{
    // Sizes round up to 16 in 64 bits so sizes near UINT32_MAX cannot wrap: 0 and 1 take 16 bytes,
    // 17 takes 32.
    const uint64_t rounded =
        (uint64_t(size ? size : 1) + kBlockAlignment - 1) / kBlockAlignment * kBlockAlignment;
    uint32_t address = 0;
    // Best fit: the smallest free block at least this large, handed out whole and never split.
    auto reuse = free_.lower_bound(uint32_t(rounded > UINT32_MAX ? UINT32_MAX : rounded));
    if (rounded <= UINT32_MAX && reuse != free_.end()) {
        address = reuse->second;
        live_[address] = {reuse->first, owner};
        free_.erase(reuse);
    } else if (rounded <= end_ - top_) {
        address = top_;
        top_ += uint32_t(rounded);
        live_[address] = {uint32_t(rounded), owner};
    } else {
        return 0;
    }
    // Reused blocks are zeroed too, over their full recorded size.
    const std::vector<uint8_t> zeros(live_[address].size, 0);
    if (!memory_.Write(address, zeros.data(), uint32_t(zeros.size()))) {
        Free(address);
        return 0;
    }
    return address;
}

bool GuestHeap::Free(uint32_t address)
{
    auto it = live_.find(address);
    if (it == live_.end()) return false;
    // Freed blocks go only to the free list; they are never merged and top_ never moves back.
    free_.emplace(it->second.size, address);
    live_.erase(it);
    return true;
}

size_t GuestHeap::LiveBlocks(BlockOwner owner) const
{
    size_t n = 0;
    for (const auto& entry : live_) n += entry.second.owner == owner;
    return n;
}

}  // namespace tv32
