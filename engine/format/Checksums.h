// CRC-32 (the ZIP / zlib polynomial) and MD5, for the engine and the base compiler. Plain
// C++ with no library dependencies: the tables are built at compile time.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Eight tables: entry[0] is the byte-wise table, entry[k][b] the CRC of byte b followed by k
// zero bytes, so that eight bytes are folded in at once.
struct Crc32Table {
    // Row t holds, for each byte value, its CRC followed by t zero bytes, so one 8-byte step can
    // combine eight rows that each cover one input byte.
    uint32_t entry[8][256];
    constexpr Crc32Table() : entry()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            // Eight bit-steps of the reflected ZIP / zlib polynomial give the CRC of the single
            // byte i.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entry[0][i] = c;
        }
        // Row t is row t-1 pushed through one more zero byte, so rows must be filled in increasing
        // order of t.
        for (uint32_t i = 0; i < 256; ++i)
            for (int t = 1; t < 8; ++t)
                entry[t][i] = entry[0][entry[t - 1][i] & 0xFF] ^ (entry[t - 1][i] >> 8);
    }
};

// Continues a CRC-32 (start with 0).
inline uint32_t Crc32Update(uint32_t crc, const unsigned char* data, size_t size)
{
    // The static constexpr table is computed by the compiler, so no work or locking is done at run
    // time.
    static constexpr Crc32Table table;
    const auto& t = table.entry;
    // Inverting on entry and exit lets calls chain: Crc32Update(Crc32Update(0, a), b) equals the
    // CRC of a followed by b, and an empty input with crc 0 returns 0.
    crc = ~crc;
    size_t i = 0;
    // Writing the test as size - i >= 8 keeps it from overflowing as i + 8 could near SIZE_MAX.
    for (; size - i >= 8; i += 8) {
        const unsigned char* p = data + i;
        const uint32_t low = crc ^ (uint32_t(p[0]) | (uint32_t(p[1]) << 8) |
                                    (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
        // Bytes 0-3, already mixed with the running CRC, have 7 down to 4 bytes after them in the
        // group, and bytes 4-7 have 3 down to 0, which picks their rows.
        crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^
              t[4][low >> 24] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    // Up to seven leftover bytes go through the byte-wise row.
    for (; i < size; ++i) crc = t[0][(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// MD5 of a whole block.
class Md5 {
public:
    static void Digest(const unsigned char* data, size_t size, unsigned char out[16])
    {
        uint32_t h[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
        // Only full 64-byte blocks are hashed straight from the input; with size 100, whole is 64
        // and rest is 36.
        size_t whole = size - size % 64;
        for (size_t i = 0; i < whole; i += 64) Block(h, data + i);
        unsigned char tail[128] = {};
        size_t rest = size - whole;
        for (size_t i = 0; i < rest; ++i) tail[i] = data[whole + i];
        tail[rest] = 0x80;
        // The 0x80 and the 8-byte length must fit after the rest: rest 36 needs one 64-byte block,
        // while rest 60 leaves no room and needs 128.
        size_t tailSize = rest < 56 ? 64 : 128;
        uint64_t bits = uint64_t(size) * 8;
        // The bit count is stored little-endian in the last 8 bytes; size 100 stores 800.
        for (int i = 0; i < 8; ++i) tail[tailSize - 8 + i] = uint8_t(bits >> (8 * i));
        Block(h, tail);
        if (tailSize == 128) Block(h, tail + 64);
        // The digest is the four state words, each written low byte first.
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 4; ++k) out[4 * i + k] = uint8_t(h[i] >> (8 * k));
    }

private:
    // Every rotation amount in R is between 4 and 23, so the shift by 32 - c never reaches 32.
    static uint32_t Rotl(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

    static void Block(uint32_t h[4], const unsigned char* p)
    {
        static constexpr uint32_t K[64] = {
            0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
            0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
            0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
            0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
            0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
            0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
            0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
            0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
            0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
            0xeb86d391};
        static constexpr int R[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                      5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                      4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                      6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
        uint32_t m[16];
        // Message words are read little-endian from the 64-byte block.
        for (int i = 0; i < 16; ++i)
            m[i] = uint32_t(p[4 * i]) | (uint32_t(p[4 * i + 1]) << 8) |
                   (uint32_t(p[4 * i + 2]) << 16) | (uint32_t(p[4 * i + 3]) << 24);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
        for (int i = 0; i < 64; ++i) {
            uint32_t f;
            int g;
            // Each of the four 16-step rounds has its own mixing function and message word order;
            // in the second round step 16 gives g = 81 % 16 = 1.
            if (i < 16) {
                f = (b & c) | (~b & d);
                g = i;
            } else if (i < 32) {
                f = (d & b) | (~d & c);
                g = (5 * i + 1) % 16;
            } else if (i < 48) {
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
            } else {
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
            }
            // The four registers rotate by one place each step, with only b taking the newly mixed
            // value.
            uint32_t t = d;
            d = c;
            c = b;
            b = b + Rotl(a + f + K[i] + m[g], R[i]);
            a = t;
        }
        // The block's result is added into the running state, which carries into the next Block
        // call.
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
    }
};
