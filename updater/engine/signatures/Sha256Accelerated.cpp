// SHA-256 blocks on the x86 SHA extensions: two rounds per sha256rnds2, the state held as
// the register pair ABEF/CDGH, the message schedule with sha256msg1/sha256msg2.
#include "Sha256Blocks.h"

#if defined(__x86_64__) || defined(__i386__)
#include "ShaExtensions.h"
#include <immintrin.h>

namespace tavro {

namespace {

__attribute__((target("sha,sse4.1,ssse3"))) void Blocks(uint32_t h[8], const uint8_t* data,
                                                        size_t blocks)
{
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    const __m128i* k = reinterpret_cast<const __m128i*>(kSha256RoundConstants);
    // From A..H in memory order to the pair the instructions take: ABEF and CDGH.
    __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0xB1);
    __m128i cdgh =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + 4)), 0x1B);
    __m128i abef = _mm_alignr_epi8(tmp, cdgh, 8);
    cdgh = _mm_blend_epi16(cdgh, tmp, 0xF0);

    for (; blocks > 0; --blocks, data += 64) {
        const __m128i abefSave = abef, cdghSave = cdgh;
        __m128i m[4], msg;

        // Group g covers rounds 4g..4g+3 with message words m[g % 4]. The words of group G
        // are started in group G-3 (sha256msg1 with G-4's words) and finished in group G-1
        // (the words of G-3 and G-4 added, then sha256msg2).
#define TV_GROUP(g)                                                                        \
    if ((g) < 4)                                                                           \
        m[g] = _mm_shuffle_epi8(                                                           \
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * (g))), byteSwap); \
    msg = _mm_add_epi32(m[(g) % 4], _mm_loadu_si128(k + (g)));                             \
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, msg);                                         \
    if ((g) >= 3 && (g) <= 14) {                                                           \
        tmp = _mm_alignr_epi8(m[(g) % 4], m[((g) + 3) % 4], 4);                            \
        m[((g) + 1) % 4] = _mm_add_epi32(m[((g) + 1) % 4], tmp);                           \
        m[((g) + 1) % 4] = _mm_sha256msg2_epu32(m[((g) + 1) % 4], m[(g) % 4]);             \
    }                                                                                      \
    msg = _mm_shuffle_epi32(msg, 0x0E);                                                    \
    abef = _mm_sha256rnds2_epu32(abef, cdgh, msg);                                         \
    if ((g) >= 1 && (g) <= 12)                                                             \
        m[((g) + 3) % 4] = _mm_sha256msg1_epu32(m[((g) + 3) % 4], m[(g) % 4]);

        TV_GROUP(0)
        TV_GROUP(1)
        TV_GROUP(2)
        TV_GROUP(3)
        TV_GROUP(4)
        TV_GROUP(5)
        TV_GROUP(6)
        TV_GROUP(7)
        TV_GROUP(8)
        TV_GROUP(9)
        TV_GROUP(10)
        TV_GROUP(11)
        TV_GROUP(12)
        TV_GROUP(13)
        TV_GROUP(14)
        TV_GROUP(15)
#undef TV_GROUP
        abef = _mm_add_epi32(abef, abefSave);
        cdgh = _mm_add_epi32(cdgh, cdghSave);
    }

    // Back to A..H.
    tmp = _mm_shuffle_epi32(abef, 0x1B);
    cdgh = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_blend_epi16(tmp, cdgh, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h + 4), _mm_alignr_epi8(cdgh, tmp, 8));
}

}  // namespace

bool Sha256BlocksAccelerated(uint32_t h[8], const uint8_t* data, size_t blocks)
{
    if (!ProcessorHasShaExtensions()) return false;
    Blocks(h, data, blocks);
    return true;
}

}  // namespace tavro

#else

namespace tavro {
bool Sha256BlocksAccelerated(uint32_t*, const uint8_t*, size_t)
{
    return false;
}
}  // namespace tavro

#endif
