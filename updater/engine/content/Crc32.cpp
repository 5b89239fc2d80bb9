// The CRC-32 of the updater. The tables are built once on first use; the table loop consumes
// 16 bytes per step with sixteen derived tables ("slicing"), which gives the same values as
// the one-table byte loop, only faster. On x86 processors with carry-less multiplication the
// bulk of a block is folded 64 bytes at a time instead (same polynomial, same values).
#include "Crc32.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Defined only on x86 builds; even there, CanFold decides at run time whether FoldCrc is used.
#define TAVRO_CRC_FOLD 1
#endif

#include <cstring>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdio>
#endif

#include "UniqueHandle.h"

namespace {

// t[0][i] is the CRC step of byte i alone, and t[s][i] is the same byte followed by s zero bytes,
// which lets one step combine 16 bytes.
struct CrcTables {
    uint32_t t[16][256];
    CrcTables()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            // Eight one-bit shifts per byte; the low bit is tested because the polynomial is
            // reflected.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : (c >> 1);
            t[0][i] = c;
        }
        // Each further table moves the previous entry forward by one zero byte.
        for (uint32_t i = 0; i < 256; ++i)
            for (int s = 1; s < 16; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    }
};

const CrcTables& Tables()
{
    // A function-local static is built on the first call only, and C++11 makes that initialisation
    // thread-safe.
    static const CrcTables tables;
    return tables;
}

// Little-endian assembly from single bytes works for any host byte order and any alignment.
inline uint32_t Load32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

#ifdef TAVRO_CRC_FOLD
// Folds len bytes (len >= 64, a multiple of 16) into the running (pre-complemented) value by
// carry-less multiplication with the reflected constants of polynomial EDB88320, then Barrett
// reduction back to 32 bits.
__attribute__((target("pclmul,sse4.1"))) uint32_t FoldCrc(const unsigned char* buf, size_t len,
                                                          uint32_t crc)
{
    alignas(16) static const uint64_t k1k2[] = {0x0154442bd4ull, 0x01c6e41596ull};
    alignas(16) static const uint64_t k3k4[] = {0x01751997d0ull, 0x00ccaa009eull};
    alignas(16) static const uint64_t k5k0[] = {0x0163cd6124ull, 0x0000000000ull};
    alignas(16) static const uint64_t poly[] = {0x01db710641ull, 0x01f7011641ull};

    __m128i x0, x1, x2, x3, x4, x5, x6, x7, x8;
    x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x00));
    x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x10));
    x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x20));
    x4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x30));
    // The running value is XORed into the low 32 bits of the first block, just as the byte loop
    // XORs crc into each byte.
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(int(crc)));
    x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
    buf += 64;
    len -= 64;

    // Four 128-bit lanes, each folded 64 bytes forward per pass.
    while (len >= 64) {
        x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
        x6 = _mm_clmulepi64_si128(x2, x0, 0x00);
        x7 = _mm_clmulepi64_si128(x3, x0, 0x00);
        x8 = _mm_clmulepi64_si128(x4, x0, 0x00);
        x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
        x2 = _mm_clmulepi64_si128(x2, x0, 0x11);
        x3 = _mm_clmulepi64_si128(x3, x0, 0x11);
        x4 = _mm_clmulepi64_si128(x4, x0, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, x5),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x00)));
        x2 = _mm_xor_si128(_mm_xor_si128(x2, x6),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x10)));
        x3 = _mm_xor_si128(_mm_xor_si128(x3, x7),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x20)));
        x4 = _mm_xor_si128(_mm_xor_si128(x4, x8),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x30)));
        buf += 64;
        len -= 64;
    }

    // Four lanes into one.
    x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
    // The other three lanes are folded into x1, one at a time in order.
    for (__m128i next : {x2, x3, x4}) {
        x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
        x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, next), x5);
    }
    // Folds the remaining 16-byte chunks; since len is a multiple of 16, nothing is left after
    // this loop.
    while (len >= 16) {
        x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf));
        x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
        x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, x2), x5);
        buf += 16;
        len -= 16;
    }

    // 128 bits to 64, then Barrett reduction to 32.
    x2 = _mm_clmulepi64_si128(x1, x0, 0x10);
    x3 = _mm_setr_epi32(~0, 0, ~0, 0);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
    x0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_and_si128(x1, x3);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, x0, 0x00), x2);
    x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
    x2 = _mm_and_si128(x1, x3);
    x2 = _mm_clmulepi64_si128(x2, x0, 0x10);
    x2 = _mm_and_si128(x2, x3);
    x2 = _mm_clmulepi64_si128(x2, x0, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    // The reduced 32-bit value sits in the second dword of x1.
    return uint32_t(_mm_extract_epi32(x1, 1));
}

bool CanFold()
{
    // The lambda runs once, so the CPU feature check is cached for every later call.
    static const bool can = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    }();
    return can;
}
#endif

}  // namespace

uint32_t Crc32Update(uint32_t crc, const void* data, size_t size)
{
    const auto& T = Tables().t;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    // The value is complemented on entry and on exit, so calls chain from 0:
    // Crc32Update(Crc32Update(0, a), b) equals the CRC of a followed by b.
    crc = ~crc;
#ifdef TAVRO_CRC_FOLD
    if (size >= 64 && CanFold()) {
        // Example: with size 100, 96 bytes are folded and 4 are left for the byte loop. size >= 64
        // makes bulk at least 64, as FoldCrc needs, and afterwards size < 16, so the slicing loop
        // is skipped.
        size_t bulk = size & ~size_t(15);
        crc = FoldCrc(p, bulk, crc);
        p += bulk;
        size -= bulk;
    }
#endif
    while (size >= 16) {
        // crc is XORed into the first four bytes only. The byte at offset 0 lies 15 bytes before
        // the block's end and takes T[15]; the last byte takes T[0].
        uint32_t a = Load32(p) ^ crc, b = Load32(p + 4), c = Load32(p + 8), d = Load32(p + 12);
        crc = T[15][a & 0xFF] ^ T[14][(a >> 8) & 0xFF] ^ T[13][(a >> 16) & 0xFF] ^ T[12][a >> 24] ^
              T[11][b & 0xFF] ^ T[10][(b >> 8) & 0xFF] ^ T[9][(b >> 16) & 0xFF] ^ T[8][b >> 24] ^
              T[7][c & 0xFF] ^ T[6][(c >> 8) & 0xFF] ^ T[5][(c >> 16) & 0xFF] ^ T[4][c >> 24] ^
              T[3][d & 0xFF] ^ T[2][(d >> 8) & 0xFF] ^ T[1][(d >> 16) & 0xFF] ^ T[0][d >> 24];
        p += 16;
        size -= 16;
    }
    while (size--) crc = (crc >> 8) ^ T[0][(crc ^ *p++) & 0xFF];
    return ~crc;
}

bool FileCrc32(const std::string& path, uint32_t& crc)
{
    // Larger blocks than the classic 1 KiB: fewer system calls, same result.
    std::vector<unsigned char> buffer(64 * 1024);
    uint32_t value = 0;
#ifdef _WIN32
    const tavro::UniqueHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                               OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) return false;
    for (;;) {
        DWORD got = 0;
        // A successful ReadFile that returns 0 bytes marks the end of the file.
        if (!ReadFile(file.get(), buffer.data(), DWORD(buffer.size()), &got, nullptr)) return false;
        if (got == 0) break;
        value = Crc32Update(value, buffer.data(), got);
    }
#else
    const tavro::UniqueStdioFile file(std::fopen(path.c_str(), "rb"));
    if (!file) return false;
    for (;;) {
        size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
        if (got == 0) {
            if (std::ferror(file.get())) return false;
            break;
        }
        value = Crc32Update(value, buffer.data(), got);
    }
#endif
    // crc is written only on success; on failure the caller's variable keeps its old value.
    crc = value;
    return true;
}
