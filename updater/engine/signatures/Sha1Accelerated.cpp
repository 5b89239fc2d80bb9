// SHA-1 blocks on the x86 SHA extensions: four rounds per instruction, message schedule
// with sha1msg1/sha1msg2, two alternating E registers.
#include "Sha1Blocks.h"

#if defined(__x86_64__) || defined(__i386__)
#include "ShaExtensions.h"
#include <immintrin.h>

namespace tavro {

namespace {

__attribute__((target("sha,sse4.1,ssse3"))) void Blocks(uint32_t h[5], const uint8_t* data,
                                                        size_t blocks)
{
    const __m128i mask = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0x1B);
    __m128i e0 = _mm_set_epi32(int(h[4]), 0, 0, 0);
    for (; blocks > 0; --blocks, data += 64) {
        const __m128i abcdSave = abcd, eSave = e0;
        __m128i m[4], e1;
        for (int i = 0; i < 4; ++i)
            m[i] = _mm_shuffle_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), mask);

            // Group g covers rounds 4g..4g+3 with message words m[g % 4]. The words of group G
            // are made in groups G-3 (sha1msg1 with G-4's words), G-2 (xor) and G-1
            // (sha1msg2); past the last group such work is done on words no longer needed.
#define TV_GROUP(g, ea, eb, f)                                                         \
    ea = _mm_sha1nexte_epu32(ea, m[(g) % 4]);                                          \
    eb = abcd;                                                                         \
    if ((g) >= 3) m[((g) + 1) % 4] = _mm_sha1msg2_epu32(m[((g) + 1) % 4], m[(g) % 4]); \
    abcd = _mm_sha1rnds4_epu32(abcd, ea, f);                                           \
    m[((g) + 3) % 4] = _mm_sha1msg1_epu32(m[((g) + 3) % 4], m[(g) % 4]);               \
    if ((g) >= 2) m[((g) + 2) % 4] = _mm_xor_si128(m[((g) + 2) % 4], m[(g) % 4]);

        e0 = _mm_add_epi32(e0, m[0]);
        e1 = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
        TV_GROUP(1, e1, e0, 0)
        TV_GROUP(2, e0, e1, 0)
        TV_GROUP(3, e1, e0, 0)
        TV_GROUP(4, e0, e1, 0)
        TV_GROUP(5, e1, e0, 1)
        TV_GROUP(6, e0, e1, 1)
        TV_GROUP(7, e1, e0, 1)
        TV_GROUP(8, e0, e1, 1)
        TV_GROUP(9, e1, e0, 1)
        TV_GROUP(10, e0, e1, 2)
        TV_GROUP(11, e1, e0, 2)
        TV_GROUP(12, e0, e1, 2)
        TV_GROUP(13, e1, e0, 2)
        TV_GROUP(14, e0, e1, 2)
        TV_GROUP(15, e1, e0, 3)
        TV_GROUP(16, e0, e1, 3)
        TV_GROUP(17, e1, e0, 3)
        TV_GROUP(18, e0, e1, 3)
        TV_GROUP(19, e1, e0, 3)
#undef TV_GROUP
        e0 = _mm_sha1nexte_epu32(e0, eSave);
        abcd = _mm_add_epi32(abcd, abcdSave);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_shuffle_epi32(abcd, 0x1B));
    h[4] = uint32_t(_mm_extract_epi32(e0, 3));
}

}  // namespace

bool Sha1BlocksAccelerated(uint32_t h[5], const uint8_t* data, size_t blocks)
{
    if (!ProcessorHasShaExtensions()) return false;
    Blocks(h, data, blocks);
    return true;
}

}  // namespace tavro

#else

namespace tavro {
bool Sha1BlocksAccelerated(uint32_t*, const uint8_t*, size_t)
{
    return false;
}
}  // namespace tavro

#endif
