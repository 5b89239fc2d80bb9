// SHA-1: the standard vectors, the state words the text check builds its integer from, and
// the same digest whatever the pieces the data is fed in.
#include <gtest/gtest.h>

#include <string>

#include "Sha1.h"
#include "Sha1Blocks.h"

#include <algorithm>
#include <vector>

namespace {

// Two lowercase hex digits per byte, high half first, the form of the vectors.
std::string Hex(const uint8_t* p, size_t n)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

struct Vector {
    std::string input;
    size_t repeat;
    const char* digest;
};

// The repeat count feeds the input that many times: one million "a" bytes, and 640 bytes from ten
// copies of a 64-byte text.
const Vector kSha1VectorsCases[] = {
    Vector{"", 1, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    Vector{"abc", 1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
    Vector{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1,
           "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    Vector{"a", 1000000, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    Vector{"0123456701234567012345670123456701234567012345670123456701234567", 10,
           "dea356a2cddd90c7a7ecedc5ebb563934f460452"}};

TEST(Sha1Vectors, DigestMatchesStandardVector)
{
    for (const Vector& vec : kSha1VectorsCases) {
        SCOPED_TRACE(vec.digest);
        const Vector& v = vec;
        tavro::Sha1 h;
        for (size_t i = 0; i < v.repeat; ++i) h.Update(v.input.data(), v.input.size());
        uint8_t d[20];
        h.Finish(d);
        EXPECT_EQ(Hex(d, 20), v.digest);
    }
}

// Finish into five words gives the final state, which must equal the "abc" digest read as
// big-endian 32-bit words.
TEST(Sha1, StateWordsAreTheDigestWords)
{
    tavro::Sha1 h;
    h.Update("abc", 3);
    uint32_t state[5];
    h.Finish(state);
    const uint32_t expected[5] = {0xA9993E36u, 0x4706816Au, 0xBA3E2571u, 0x7850C26Cu, 0x9CD0D89Du};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(state[i], expected[i]) << i;
}

TEST(Sha1, PiecewiseUpdatesGiveTheOneShotDigest)
{
    std::string data;
    // 1000 bytes of value i * 7 + 3 cut to eight bits.
    for (int i = 0; i < 1000; ++i) data += char(i * 7 + 3);
    uint8_t whole[20];
    tavro::Sha1Digest(data.data(), data.size(), whole);
    // Pieces just under, at and over the 64-byte block; 999 leaves a last piece of one byte of the
    // 1000.
    for (size_t piece : {1u, 3u, 55u, 63u, 64u, 65u, 127u, 999u}) {
        tavro::Sha1 h;
        for (size_t at = 0; at < data.size(); at += piece)
            h.Update(data.data() + at, std::min(piece, data.size() - at));
        uint8_t d[20];
        h.Finish(d);
        EXPECT_EQ(Hex(d, 20), Hex(whole, 20)) << "pieces of " << piece;
    }
}

}  // namespace

namespace {

TEST(Sha1Blocks, AcceleratedAndPortableBlocksAgree)
{
    std::vector<uint8_t> data(64 * 37);
    uint32_t x = 12345;
    // 37 blocks of fixed pseudo-random bytes from a linear congruential generator.
    for (auto& b : data) b = uint8_t((x = x * 1103515245u + 12345u) >> 16);
    // The SHA-1 starting state, given to both block functions.
    uint32_t portable[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    uint32_t accelerated[5];
    std::copy(portable, portable + 5, accelerated);
    tavro::Sha1BlocksPortable(portable, data.data(), 37);
    // A false return means no accelerated path on this processor, and the test is skipped rather
    // than failed.
    if (!tavro::Sha1BlocksAccelerated(accelerated, data.data(), 37))
        GTEST_SKIP() << "this processor has no SHA instructions";
    for (int i = 0; i < 5; ++i) EXPECT_EQ(accelerated[i], portable[i]) << i;
}

}  // namespace
