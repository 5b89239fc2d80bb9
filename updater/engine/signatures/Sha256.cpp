// SHA-256 (FIPS 180-4): buffering and padding, and the portable block function (a rolling
// 16-word message schedule); whole runs of blocks go to the accelerated one when it exists.
#include "Sha256.h"

#include "Sha256Blocks.h"

#include <cstring>

namespace tavro {

// Read one at a time by the portable rounds and four at a time as 128-bit loads by the accelerated
// function, so the order must stay as it is.
const uint32_t kSha256RoundConstants[64] = {
    0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u, 0x923f82a4u,
    0xab1c5ed5u, 0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu,
    0x9bdc06a7u, 0xc19bf174u, 0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu,
    0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau, 0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u,
    0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u, 0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu,
    0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u, 0xa2bfe8a1u, 0xa81a664bu,
    0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u, 0x19a4c116u,
    0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
    0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u, 0x90befffau, 0xa4506cebu, 0xbef9a3f7u,
    0xc67178f2u};

namespace {

constexpr size_t kBlockSize = 64;
// The message length goes in the last 8 bytes of the final block, so padding must end at byte 56
// of a block.
constexpr size_t kLengthFieldSize = 8;
constexpr uint8_t kFirstPadByte = 0x80;

inline uint32_t Ror(uint32_t x, int n)
{
    // Callers pass amounts between 2 and 25, so neither shift reaches 32.
    return (x >> n) | (x << (32 - n));
}

inline uint32_t LoadBe32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Hands whole blocks to the accelerated function when the processor has it.
void Blocks(uint32_t h[8], const uint8_t* data, size_t blocks)
{
    // On false nothing has been done to h, so the portable function starts from the same state.
    if (!Sha256BlocksAccelerated(h, data, blocks)) Sha256BlocksPortable(h, data, blocks);
}

}  // namespace

void Sha256BlocksPortable(uint32_t h[8], const uint8_t* data, size_t blocks)
{
    for (; blocks > 0; --blocks, data += kBlockSize) {
        uint32_t w[16];
        for (int i = 0; i < 16; ++i) w[i] = LoadBe32(data + 4 * i);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
        for (int i = 0; i < 64; ++i) {
            uint32_t wi;
            if (i < 16) {
                wi = w[i];
            } else {
                // At round i, w[i&15] holds w[i-16], and the other indices read w[i-15], w[i-2]
                // and w[i-7]. For i = 16 that is w[1], w[14], w[9] and w[0], and the new word
                // replaces w[0].
                const uint32_t w15 = w[(i + 1) & 15], w2 = w[(i + 14) & 15];
                const uint32_t s0 = Ror(w15, 7) ^ Ror(w15, 18) ^ (w15 >> 3);
                const uint32_t s1 = Ror(w2, 17) ^ Ror(w2, 19) ^ (w2 >> 10);
                wi = w[i & 15] = w[i & 15] + s0 + w[(i + 9) & 15] + s1;
            }
            // t1 mixes e, f and g with the round constant and word; t2 mixes a, b and c. Only e
            // and a take new values, and the rest shift down one place.
            const uint32_t t1 = hh + (Ror(e, 6) ^ Ror(e, 11) ^ Ror(e, 25)) + ((e & f) ^ (~e & g)) +
                                kSha256RoundConstants[i] + wi;
            const uint32_t t2 =
                (Ror(a, 2) ^ Ror(a, 13) ^ Ror(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            hh = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        // Feed-forward: each block's result is added to the state it started from.
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
        h[5] += f;
        h[6] += g;
        h[7] += hh;
    }
}

// The eight standard initial state words; the buffer starts empty.
Sha256::Sha256()
    : h_{0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
         0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u},
      total_(0),
      used_(0)
{}

void Sha256::Update(const void* data, size_t size)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // total_ counts every byte, including the padding that Finish passes through here.
    total_ += size;
    // A partial block is filled first. Example: used_ 50 and size 30 take 14, hash the full
    // buffer, and go on with 16 bytes.
    if (used_ != 0) {
        size_t take = kBlockSize - used_;
        if (take > size) take = size;
        std::memcpy(buffer_ + used_, p, take);
        used_ += take;
        p += take;
        size -= take;
        if (used_ < kBlockSize) return;
        Blocks(h_, buffer_, 1);
        used_ = 0;
    }
    // Whole blocks are hashed in place; only the remainder is copied into buffer_.
    if (size >= kBlockSize) {
        Blocks(h_, p, size / kBlockSize);
        p += size / kBlockSize * kBlockSize;
        size %= kBlockSize;
    }
    // used_ is 0 here, so the copy always starts at the front of the buffer.
    if (size != 0) {
        std::memcpy(buffer_, p, size);
        used_ = size;
    }
}

void Sha256::Finish(uint8_t digest[kSha256DigestSize])
{
    // Taken before the padding Updates, which add to total_.
    const uint64_t bits = total_ * 8;
    const uint8_t pad[kBlockSize] = {kFirstPadByte};
    const size_t lengthAt = kBlockSize - kLengthFieldSize;
    // Pad length examples: used_ 0 gives 56, used_ 56 gives 64 (a whole extra block), used_ 63
    // gives 57. None exceeds the 64 bytes of pad, whose bytes after 0x80 are zero.
    Update(pad, used_ < lengthAt ? lengthAt - used_ : kBlockSize + lengthAt - used_);
    uint8_t length[kLengthFieldSize];
    // Big-endian bit count; with it the final block completes and used_ returns to 0.
    for (size_t i = 0; i < kLengthFieldSize; ++i) length[i] = uint8_t(bits >> (56 - 8 * i));
    Update(length, kLengthFieldSize);
    // Each state word is written big-endian; the object is spent after this.
    for (int i = 0; i < 8; ++i) {
        digest[4 * i] = uint8_t(h_[i] >> 24);
        digest[4 * i + 1] = uint8_t(h_[i] >> 16);
        digest[4 * i + 2] = uint8_t(h_[i] >> 8);
        digest[4 * i + 3] = uint8_t(h_[i]);
    }
}

void Sha256Digest(const void* data, size_t size, uint8_t digest[kSha256DigestSize])
{
    Sha256 h;
    h.Update(data, size);
    h.Finish(digest);
}

}  // namespace tavro
