// The large blocks a slot's scan heap holds back between scans. Wine gives each large heap
// block fresh pages of its own and returns them to the system when the block is freed, so a
// scan that needs one pays a page fault per page and, while another scan runs, a flush of
// both processors' address caches; a kept block is only cleared. A scan of a message
// typically needs two such blocks (the message as read, and a decoded part of it), so a slot
// keeps a few, bounded in number and in bytes. The record decides; whoever owns the heap
// frees what it gives up, and forgets every block when the heap is destroyed. Portable.
#pragma once

#include <cstddef>

namespace tavro {

// Blocks from this size up are kept: the engine's large buffers, of the sizes the heap takes
// pages for from the system ...
constexpr size_t kKeptBlockMinBytes = 256 * 1024;
// ... up to this size each ...
constexpr size_t kKeptBlockMaxBytes = 16 * 1024 * 1024;
// ... and a slot holds at most this many of them, of at most this many bytes together.
constexpr int kKeptBlocksPerSlot = 4;
constexpr size_t kKeptBytesPerSlot = 32 * 1024 * 1024;

class KeptBlocks {
public:
    // The blocks a Keep call gave up for the caller to free.
    struct Released {
        void* blocks[kKeptBlocksPerSlot] = {};
        int count = 0;
    };

    // The smallest kept block of at least size bytes, no longer kept (its size in *blockSize);
    // null when size is under the smallest kept size or no kept block is large enough.
    void* Take(size_t size, size_t* blockSize = nullptr);
    // Keeps a freed block p of size bytes. Where the limits leave no room, kept blocks smaller
    // than it are given up, smallest first, into released. False when it is not a block to keep
    // (too small, too large, or no room even then): nothing is given up and the caller frees p.
    // A block kept already stays kept (true, nothing given up).
    bool Keep(void* p, size_t size, Released& released);
    // Whether p is a kept block (so free already).
    bool Holds(const void* p) const;
    // Kept block i (0 <= i < kKeptBlocksPerSlot), or null: the blocks in no particular order.
    const void* At(int i) const;
    int Count() const;
    size_t Bytes() const;
    // The heap that held the blocks is gone: nothing is kept.
    void Forget();

private:
    struct Entry {
        void* block = nullptr;
        size_t size = 0;
    };
    // The smallest kept entry (-1: none).
    int Smallest() const;

    Entry entries_[kKeptBlocksPerSlot];
};

}  // namespace tavro
