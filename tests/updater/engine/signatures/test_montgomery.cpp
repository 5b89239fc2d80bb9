// Montgomery arithmetic: single-limb results against a direct reference, and the laws a
// prime modulus must obey on the 512-bit text-key modulus (Fermat), across limb counts.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Montgomery.h"
#include "SignatureAnchors.h"

namespace {

using tavro::Limb;

// a * b mod n by doubling and adding, exact for any 64-bit n.
uint64_t MulMod(uint64_t a, uint64_t b, uint64_t n)
{
    uint64_t r = 0;
    a %= n;
    for (; b; b >>= 1) {
        // Keeps r and a below n: adding a is done as subtracting n - a whenever r >= n - a, so no
        // sum ever passes 64 bits. Example with n = 2^64 - 59, r = n - 1, a = 5: r >= n - 5, so r
        // becomes 4, which is (n - 1 + 5) mod n.
        if (b & 1) r = (r >= n - a) ? r - (n - a) : r + a;
        // Doubles a by the same rule, so for bit j of b it holds the reduced a times 2^j mod n.
        a = (a >= n - a) ? a - (n - a) : a + a;
    }
    return r;
}

uint64_t PowMod(uint64_t a, uint64_t e, uint64_t n)
{
    // 1 % n is 0 for n = 1; the loop squares a once per bit of e and multiplies it into r for each
    // set bit, e.g. 2^10 mod 1000003 gives 1024.
    uint64_t r = 1 % n;
    for (a %= n; e; e >>= 1, a = MulMod(a, a, n))
        if (e & 1) r = MulMod(r, a, n);
    return r;
}

// Writes v as eight big-endian bytes and reads them into k limbs; the ASSERT returns only from
// this helper, so a refusal is reported but the calling test goes on.
void ToLimbs(uint64_t v, Limb* out, size_t k)
{
    uint8_t be[8];
    for (int i = 0; i < 8; ++i) be[i] = uint8_t(v >> (56 - 8 * i));
    ASSERT_TRUE(tavro::BnFromBigEndian(out, k, be, 8));
}

struct PowCase {
    uint64_t base, exp, mod;
};

// All moduli are odd, as Init requires; the rows cover a zero exponent (result 1), a zero base, (n
// - 1)^2 = 1 mod n, and an all-ones exponent.
const PowCase kMontgomeryPowCases[] = {
    PowCase{2, 10, 1000003},
    PowCase{3, 65537, 0xFFFFFFFFFFFFFFC5ull},
    PowCase{0x123456789ull, 0xFFFFFFFFull, 0x8000000000000001ull},
    PowCase{5, 0, 97},
    PowCase{0, 5, 97},
    PowCase{0xFFFFFFFFFFFFFFC4ull, 2, 0xFFFFFFFFFFFFFFC5ull},
    PowCase{7, 0xFFFFFFFFFFFFFFFFull, 0x0000000100000001ull}};

TEST(MontgomeryPow, MatchesDirectModularPower)
{
    for (const PowCase& pow : kMontgomeryPowCases) {
        SCOPED_TRACE(std::to_string(pow.base) + "^" + std::to_string(pow.exp) + " mod " +
                     std::to_string(pow.mod));
        const PowCase& c = pow;
        size_t bits = 0;
        // Counts the modulus's significant bits, e.g. 20 for 1000003, so k is the fewest limbs
        // that hold it, while the exponent always gets the limbs for 64 bits.
        for (uint64_t m = c.mod; m; m >>= 1) ++bits;
        const size_t k = tavro::LimbsForBits(bits), ek = tavro::LimbsForBits(64);
        Limb n[2], base[2], exp[2], out[2];
        ToLimbs(c.mod, n, k);
        // Reduced first so the base lies below the modulus; PowMod does its own reduction.
        ToLimbs(c.base % c.mod, base, k);
        ToLimbs(c.exp, exp, ek);
        tavro::MontModulus m;
        ASSERT_TRUE(m.Init(n, k));
        m.Exp(out, base, exp, ek);
        uint8_t be[8];
        ASSERT_TRUE(tavro::BnToBigEndian(be, 8, out, k));
        uint64_t got = 0;
        for (uint8_t b : be) got = got << 8 | b;
        EXPECT_EQ(got, PowMod(c.base, c.exp, c.mod));
    }
}

// Init refuses an even modulus, zero, and a limb count above kMaxLimbs.
TEST(Montgomery, RejectsEvenZeroAndOversizedModuli)
{
    tavro::MontModulus m;
    Limb even[1] = {10}, zero[1] = {0};
    EXPECT_FALSE(m.Init(even, 1));
    EXPECT_FALSE(m.Init(zero, 1));
    std::vector<Limb> big(tavro::kMaxLimbs + 1, 1);
    EXPECT_FALSE(m.Init(big.data(), big.size()));
}

// For a prime p and a not divisible by p, a^(p-1) = 1 and a^p = a mod p; both are checked on
// 512-bit limbs built from the key's 16 words.
TEST(Montgomery, FermatHoldsForTheTextKeyPrime)
{
    const tavro::DsaKeyTables& key = tavro::BuiltInTextKey();
    constexpr size_t k = 512 / tavro::kLimbBits;
    Limb p[k], pm1[k], a[k], out[k], one[k] = {1};
    ASSERT_TRUE(tavro::BnFromWords(p, k, key.p, 16));
    std::memcpy(pm1, p, sizeof p);
    tavro::BnSub(pm1, one, k);
    tavro::MontModulus m;
    ASSERT_TRUE(m.Init(p, k));
    for (uint32_t seed = 1; seed <= 5; ++seed) {
        for (size_t i = 0; i < k; ++i) a[i] = Limb(0x9E3779B97F4A7C15ull * (seed + i));
        a[k - 1] >>= 2;  // below p
        m.Exp(out, a, pm1, k);
        EXPECT_EQ(tavro::BnCompare(out, one, k), 0) << "a^(p-1) for seed " << seed;
        // p itself serves as a k-limb exponent.
        m.Exp(out, a, p, k);
        EXPECT_EQ(tavro::BnCompare(out, a, k), 0) << "a^p for seed " << seed;
    }
}

TEST(Montgomery, BigEndianRoundTripAndOverflow)
{
    const uint8_t bytes[9] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
    Limb v[2];
    // Nine bytes need two limbs and must come back unchanged, while eight output bytes cannot hold
    // the leading 0x01 and one limb is refused.
    ASSERT_TRUE(tavro::BnFromBigEndian(v, 2, bytes, 9));
    uint8_t back[9];
    ASSERT_TRUE(tavro::BnToBigEndian(back, 9, v, 2));
    EXPECT_EQ(std::memcmp(back, bytes, 9), 0);
    uint8_t shorter[8];
    EXPECT_FALSE(tavro::BnToBigEndian(shorter, 8, v, 2));
    Limb one[1];
    EXPECT_FALSE(tavro::BnFromBigEndian(one, 1, bytes, 9));
}

}  // namespace

namespace {

// Mul with the output and both inputs in one buffer must equal Mul of two separate equal buffers,
// at four widths.
TEST(Montgomery, SquaringEqualsMultiplyingByACopy)
{
    for (size_t bits : {size_t(512), size_t(1024), size_t(2048), size_t(3072)}) {
        SCOPED_TRACE(bits);
        const size_t k = bits / tavro::kLimbBits;
        std::vector<Limb> n(k), x(k), copy(k), squared(k), product(k);
        for (size_t i = 0; i < k; ++i) {
            // Setting bit 0 keeps the lowest limb, and so the modulus, odd; the top bit set below
            // makes the modulus fill all k limbs.
            n[i] = Limb(0x9E3779B97F4A7C15ull * (i + 7)) | 1;
            x[i] = Limb(0xD1B54A32D192ED03ull * (i + 3));
        }
        n[k - 1] |= Limb(1) << (tavro::kLimbBits - 1);
        x[k - 1] >>= 1;  // below n
        tavro::MontModulus m;
        ASSERT_TRUE(m.Init(n.data(), k));
        for (int round = 0; round < 4; ++round) {
            copy = x;
            squared = x;
            m.Mul(squared.data(), squared.data(), squared.data());
            m.Mul(product.data(), x.data(), copy.data());
            ASSERT_EQ(squared, product) << "round " << round;
            // The square feeds the next round, so four chained squarings are compared.
            x = squared;
        }
    }
}

}  // namespace
