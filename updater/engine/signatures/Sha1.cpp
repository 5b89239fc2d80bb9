// SHA-1 (FIPS 180): buffering and padding, and the portable block function (a rolling
// 16-word message schedule); whole runs of blocks go to the accelerated one when it exists.
#include "Sha1.h"

#include "Sha1Blocks.h"

#include <cstring>

namespace tavro {

namespace {

inline uint32_t Rol(uint32_t x, int n)
{
    // Callers pass 1, 5 or 30; an n of 0 would shift by 32, which C++ leaves undefined.
    return (x << n) | (x >> (32 - n));
}

inline uint32_t LoadBe32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

}  // namespace

// The five standard initial state words; total_ counts bytes hashed and used_ the bytes waiting in
// buffer_.
Sha1::Sha1()
    : h_{0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u}, total_(0), used_(0)
{}

// Each pass consumes one 64-byte block, so data must hold 64 * blocks bytes; h is updated in
// place.
void Sha1BlocksPortable(uint32_t h[5], const uint8_t* data, size_t blocks)
{
    for (; blocks > 0; --blocks, data += 64) {
        const uint8_t* block = data;
        uint32_t w[16];
        for (int i = 0; i < 16; ++i) w[i] = LoadBe32(block + 4 * i);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];

// Rolling schedule in 16 words: at round i, w[i&15] still holds w[i-16], and the indices read
// w[i-3], w[i-8] and w[i-14]. For i = 16 that is w[13], w[8], w[2] and w[0], which is then
// overwritten because it is no longer needed.
#define TV_SHA1_W(i) \
    (w[(i)&15] = Rol(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i)&15], 1))
#define TV_SHA1_STEP(f, k, wi)                         \
    {                                                  \
        uint32_t t = Rol(a, 5) + (f) + e + (k) + (wi); \
        e = d;                                         \
        d = c;                                         \
        c = Rol(b, 30);                                \
        b = a;                                         \
        a = t;                                         \
    }
        // i carries over between the loops, so each loop picks up the round where the last one
        // stopped; only the first 16 rounds read the loaded words directly.
        int i = 0;
        for (; i < 16; ++i) TV_SHA1_STEP((b & c) | (~b & d), 0x5A827999u, w[i])
        for (; i < 20; ++i) TV_SHA1_STEP((b & c) | (~b & d), 0x5A827999u, TV_SHA1_W(i))
        for (; i < 40; ++i) TV_SHA1_STEP(b ^ c ^ d, 0x6ED9EBA1u, TV_SHA1_W(i))
        for (; i < 60; ++i) TV_SHA1_STEP((b & c) | (b & d) | (c & d), 0x8F1BBCDCu, TV_SHA1_W(i))
        for (; i < 80; ++i) TV_SHA1_STEP(b ^ c ^ d, 0xCA62C1D6u, TV_SHA1_W(i))
#undef TV_SHA1_STEP
#undef TV_SHA1_W

        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
}

void Sha1::Blocks(const uint8_t* data, size_t blocks)
{
    // The accelerated function returns false without touching h_, so the portable one always sees
    // the unchanged state.
    if (!Sha1BlocksAccelerated(h_, data, blocks)) Sha1BlocksPortable(h_, data, blocks);
}

void Sha1::Update(const void* data, size_t size)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    total_ += size;
    // A partial block is topped up first; if still short of 64 bytes, nothing is hashed yet.
    // Example: used_ 60 and size 10 take 4, hash the buffer, and leave 6 bytes for the steps
    // below.
    if (used_ != 0) {
        size_t take = 64 - used_;
        if (take > size) take = size;
        std::memcpy(buffer_ + used_, p, take);
        used_ += take;
        p += take;
        size -= take;
        if (used_ < 64) return;
        Blocks(buffer_, 1);
        used_ = 0;
    }
    // Whole blocks are hashed straight from the caller's memory without copying.
    if (size >= 64) {
        Blocks(p, size / 64);
        p += size / 64 * 64;
        size %= 64;
    }
    // used_ is 0 here, either because it was or because the buffer was just hashed.
    if (size != 0) {
        std::memcpy(buffer_, p, size);
        used_ = size;
    }
}

void Sha1::Finish(uint32_t state[5])
{
    // The bit length is taken before the padding Updates, which raise total_ too.
    uint64_t bits = total_ * 8;
    uint8_t pad[72] = {0x80};
    // 0x80 then zeros, so the 8-byte length ends a block. Example: used_ 10 gives 46 (ending at
    // 56), used_ 60 gives 60 (ending at 56 of the next block); at most 64, within pad's 72 bytes.
    size_t padLen = (used_ < 56) ? 56 - used_ : 120 - used_;
    Update(pad, padLen);
    uint8_t len[8];
    for (int i = 0; i < 8; ++i) len[i] = uint8_t(bits >> (56 - 8 * i));
    Update(len, 8);
    // The object now holds the padded message; any later Update or Finish hashes on from it.
    for (int i = 0; i < 5; ++i) state[i] = h_[i];
}

void Sha1::Finish(uint8_t digest[20])
{
    uint32_t state[5];
    Finish(state);
    for (int i = 0; i < 5; ++i) {
        digest[4 * i] = uint8_t(state[i] >> 24);
        digest[4 * i + 1] = uint8_t(state[i] >> 16);
        digest[4 * i + 2] = uint8_t(state[i] >> 8);
        digest[4 * i + 3] = uint8_t(state[i]);
    }
}

void Sha1Digest(const void* data, size_t size, uint8_t digest[20])
{
    Sha1 h;
    h.Update(data, size);
    h.Finish(digest);
}

}  // namespace tavro
