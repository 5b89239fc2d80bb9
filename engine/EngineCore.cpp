// Byte helpers shared by the engine's scanning core.
#include "EngineCore.h"

void EngineCopy(void* to, const void* from, size_t size)
{
    unsigned char* t = static_cast<unsigned char*>(to);
    const unsigned char* f = static_cast<const unsigned char*>(from);
    size_t i = 0;
    // Copies eight bytes per step while at least eight remain, then copies the rest byte by byte.
    // Because i never exceeds size, size - i never wraps.
    for (; size - i >= 8; i += 8) EngineStore64(t + i, EngineLoad64(f + i));
    for (; i < size; ++i) t[i] = f[i];
}

bool EngineEqual(const void* a, const void* b, size_t size)
{
    const unsigned char* x = static_cast<const unsigned char*>(a);
    const unsigned char* y = static_cast<const unsigned char*>(b);
    size_t i = 0;
    for (; size - i >= 8; i += 8)
        if (EngineLoad64(x + i) != EngineLoad64(y + i)) return false;
    for (; i < size; ++i)
        if (x[i] != y[i]) return false;
    return true;
}

uint32_t EngineFindByte(const unsigned char* d, uint32_t size, uint32_t pos, unsigned char value)
{
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    if (pos >= size) return pos;
    const uint64_t pattern = kOnes * value;
    // A word holds the byte when one of its bytes xor the pattern is zero.
    for (; size - pos >= 8; pos += 8) {
        const uint64_t x = EngineLoad64(d + pos) ^ pattern;
        // (x - ones) & ~x & highs is nonzero exactly when some byte of x is zero. A zero byte
        // borrows to 0xFF, which keeps its high bit under ~x. The word loop stops at the first
        // word holding value, and the byte loop then finds its exact index.
        if ((x - kOnes) & ~x & kHighs) break;
    }
    while (pos < size && d[pos] != value) ++pos;
    return pos;
}

size_t EngineStrLen(const char* s, size_t max)
{
    size_t n = 0;
    while (n < max && s[n]) ++n;
    return n;
}

void EngineStrCopy(char* to, size_t size, const char* from, size_t fromLength)
{
    // Truncates to size - 1 characters; size must be above zero. For example, with size 4 and
    // fromLength 10, three characters are copied and to[3] is 0.
    if (fromLength > size - 1) fromLength = size - 1;
    EngineCopy(to, from, fromLength);
    to[fromLength] = 0;
}

void BlobRelease(Blob& blob)
{
    // Only the owned block is freed (EngineFree ignores null), and all three fields are cleared so
    // the blob can be released again.
    EngineFree(blob.owned);
    blob.data = nullptr;
    blob.size = 0;
    blob.owned = nullptr;
}
