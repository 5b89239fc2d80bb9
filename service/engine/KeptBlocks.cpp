// The large blocks a slot's scan heap holds back between scans: which to keep, which to give
// up, which to hand out.
#include "KeptBlocks.h"

namespace tavro {

void* KeptBlocks::Take(size_t size, size_t* blockSize)
{
    // Requests below the kept range are never served from here, even when a kept block would fit
    // them.
    if (size < kKeptBlockMinBytes) return nullptr;
    int best = -1;
    for (int i = 0; i < kKeptBlocksPerSlot; ++i) {
        const Entry& e = entries_[i];
        // Best fit: the smallest block that is large enough, and among equal sizes the lowest
        // entry wins. With 1, 4 and 2 MiB kept, a 1.5 MiB request gets the 2 MiB block.
        if (e.block && e.size >= size && (best < 0 || e.size < entries_[best].size)) best = i;
    }
    if (best < 0) return nullptr;
    void* p = entries_[best].block;
    if (blockSize) *blockSize = entries_[best].size;
    // Clearing the entry hands the block to the caller, and it no longer counts in Count or Bytes.
    entries_[best] = {};
    return p;
}

bool KeptBlocks::Keep(void* p, size_t size, Released& released)
{
    released = {};
    // This is checked before the size limits, so a block already kept answers true whatever size
    // is passed.
    if (Holds(p)) return true;
    if (!p || size < kKeptBlockMinBytes || size > kKeptBlockMaxBytes) return false;
    // Plan on a copy: the smaller blocks go only when the new one then fits.
    KeptBlocks after = *this;
    Released given;
    // Each pass either places p or gives up one entry, so the loop ends. With 16, 8, 4 and 4 MiB
    // kept and an 8 MiB block freed, no entry is free, so one 4 MiB block goes. Then 28 + 8
    // exceeds 32, so the other 4 MiB block goes. Then 24 + 8 fits.
    for (;;) {
        int freeEntry = -1;
        for (int i = 0; i < kKeptBlocksPerSlot && freeEntry < 0; ++i)
            if (!after.entries_[i].block) freeEntry = i;
        if (freeEntry >= 0 && after.Bytes() + size <= kKeptBytesPerSlot) {
            after.entries_[freeEntry] = {p, size};
            break;
        }
        const int smallest = after.Smallest();
        // A block as large as the new one is never given up for it. Returning here leaves *this
        // and released as they were.
        if (smallest < 0 || after.entries_[smallest].size >= size) return false;
        given.blocks[given.count++] = after.entries_[smallest].block;
        after.entries_[smallest] = {};
    }
    *this = after;
    released = given;
    return true;
}

bool KeptBlocks::Holds(const void* p) const
{
    if (!p) return false;
    for (const Entry& e : entries_)
        if (e.block == p) return true;
    return false;
}

const void* KeptBlocks::At(int i) const
{
    return i >= 0 && i < kKeptBlocksPerSlot ? entries_[i].block : nullptr;
}

int KeptBlocks::Count() const
{
    int n = 0;
    for (const Entry& e : entries_) n += e.block != nullptr;
    return n;
}

size_t KeptBlocks::Bytes() const
{
    size_t n = 0;
    for (const Entry& e : entries_)
        if (e.block) n += e.size;
    return n;
}

void KeptBlocks::Forget()
{
    for (Entry& e : entries_) e = {};
}

int KeptBlocks::Smallest() const
{
    int s = -1;
    for (int i = 0; i < kKeptBlocksPerSlot; ++i)
        if (entries_[i].block && (s < 0 || entries_[i].size < entries_[s].size)) s = i;
    return s;
}

}  // namespace tavro
