// SHA-256: the standard vectors, fed whole and split across Update calls at every kind of
// boundary, and the accelerated block function against the portable one.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Sha256.h"
#include "Sha256Blocks.h"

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

// The 56-byte third vector is just long enough that its length field spills into a second block;
// the fifth is one million "a" bytes through repeat.
const Vector kSha256Vectors[] = {
    Vector{"", 1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    Vector{"abc", 1, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    Vector{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1,
           "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    Vector{
        "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrl"
        "mnopqrsmnopqrstnopqrstu",
        1, "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    Vector{"a", 1000000, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}};

TEST(Sha256Vectors, DigestMatchesStandardVector)
{
    for (const Vector& v : kSha256Vectors) {
        SCOPED_TRACE(v.digest);
        tavro::Sha256 h;
        // Repeat feeds the same input that many times.
        for (size_t i = 0; i < v.repeat; ++i) h.Update(v.input.data(), v.input.size());
        uint8_t d[tavro::kSha256DigestSize];
        h.Finish(d);
        EXPECT_EQ(Hex(d, sizeof d), v.digest);
    }
}

TEST(Sha256Vectors, SplitAcrossUpdatesGivesTheSameDigest)
{
    // Each vector's whole input, fed in pieces that cross the 64-byte blocks and the
    // padding boundary (55/56 bytes) differently.
    for (const Vector& v : kSha256Vectors) {
        // The repetitions are joined first so that pieces also cross the seams between them.
        std::string whole;
        for (size_t i = 0; i < v.repeat; ++i) whole += v.input;
        // 4103 bytes spans many blocks in a single Update.
        for (size_t piece : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 127u, 4096u + 7u}) {
            SCOPED_TRACE(std::string(v.digest) + " in pieces of " + std::to_string(piece));
            tavro::Sha256 h;
            for (size_t at = 0; at < whole.size(); at += piece)
                h.Update(whole.data() + at, std::min(piece, whole.size() - at));
            // For the empty vector the loop never runs, so one zero-length Update is made instead.
            if (whole.empty()) h.Update("", 0);
            uint8_t d[tavro::kSha256DigestSize];
            h.Finish(d);
            EXPECT_EQ(Hex(d, sizeof d), v.digest);
        }
    }
}

TEST(Sha256Blocks, AcceleratedAndPortableBlocksAgree)
{
    // 37 blocks of fixed pseudo-random bytes from a linear congruential generator.
    std::vector<uint8_t> data(64 * 37);
    uint32_t x = 12345;
    for (auto& b : data) b = uint8_t((x = x * 1103515245u + 12345u) >> 16);
    // The SHA-256 starting state, given to both block functions.
    uint32_t portable[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                            0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};
    uint32_t accelerated[8];
    std::copy(portable, portable + 8, accelerated);
    tavro::Sha256BlocksPortable(portable, data.data(), 37);
    // A false return means no accelerated path on this processor; the test is skipped, not failed.
    if (!tavro::Sha256BlocksAccelerated(accelerated, data.data(), 37))
        GTEST_SKIP() << "this processor has no SHA instructions";
    for (int i = 0; i < 8; ++i) EXPECT_EQ(accelerated[i], portable[i]) << i;
}

}  // namespace
