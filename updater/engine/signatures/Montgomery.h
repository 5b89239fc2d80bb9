// Multi-precision arithmetic for the signature checks: unsigned numbers as arrays of limbs,
// least significant limb first, and Montgomery multiplication modulo an odd number. Limbs
// are 64-bit where the compiler offers a 128-bit product and 32-bit otherwise; the value of
// R = 2^(limb bits * limb count) is the same for both whenever the modulus fills its limbs.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tavro {

#if defined(__SIZEOF_INT128__)
using Limb = uint64_t;
using DoubleLimb = unsigned __int128;
#else
using Limb = uint32_t;
using DoubleLimb = uint64_t;
#endif
constexpr unsigned kLimbBits = sizeof(Limb) * 8;
// Largest modulus handled: 8192 bits.
constexpr size_t kMaxLimbs = 8192 / kLimbBits;

inline size_t LimbsForBits(size_t bits)
{
    return (bits + kLimbBits - 1) / kLimbBits;
}

int BnCompare(const Limb* a, const Limb* b, size_t k);
bool BnIsZero(const Limb* a, size_t k);
// a -= b over k limbs; returns the borrow.
Limb BnSub(Limb* a, const Limb* b, size_t k);
// Significant length of a in limbs (0 for zero).
size_t BnLength(const Limb* a, size_t k);
size_t BnBits(const Limb* a, size_t k);
// Big-endian bytes to k limbs; false when the value does not fit.
bool BnFromBigEndian(Limb* out, size_t k, const uint8_t* bytes, size_t size);
// k limbs to exactly `size` big-endian bytes; false when the value does not fit.
bool BnToBigEndian(uint8_t* bytes, size_t size, const Limb* a, size_t k);
// Little-endian bytes / 32-bit words to k limbs; false when the value does not fit.
bool BnFromLittleEndian(Limb* out, size_t k, const uint8_t* bytes, size_t size);
bool BnFromWords(Limb* out, size_t k, const uint32_t* words, size_t count);
// out = x mod n, bit by bit (for small or rare reductions); out has k limbs.
void BnModBitwise(Limb* out, const Limb* x, size_t xk, const Limb* n, size_t k);

// An odd modulus with its Montgomery constants. Values handed to Mul must be below the
// modulus; results are fully reduced.
class MontModulus {
public:
    // False when n is even, zero or longer than kMaxLimbs limbs. k is the limb count.
    bool Init(const Limb* n, size_t k);
    size_t Size() const { return k_; }
    const Limb* Modulus() const { return n_; }
    // out = a * b / R mod n; out may be a or b.
    void Mul(Limb* out, const Limb* a, const Limb* b) const;
    void ToMont(Limb* out, const Limb* a) const { Mul(out, a, r2_); }
    void FromMont(Limb* out, const Limb* a) const;
    // R mod n, the Montgomery form of 1.
    const Limb* One() const { return one_; }
    // out = base^exp mod n for a plain (not Montgomery) base below n; exp has ek limbs.
    // Left to right square-and-multiply.
    void Exp(Limb* out, const Limb* base, const Limb* exp, size_t ek) const;

private:
    void Double(Limb* a) const;
    Limb n_[kMaxLimbs];
    Limb one_[kMaxLimbs];
    Limb r2_[kMaxLimbs];
    size_t k_ = 0;
    Limb n0inv_ = 0;
};

}  // namespace tavro
