// Limb arithmetic and Montgomery multiplication (coarsely integrated operand scanning).
#include "Montgomery.h"

#include <cstring>

namespace tavro {

int BnCompare(const Limb* a, const Limb* b, size_t k)
{
    for (size_t i = k; i-- > 0;) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

bool BnIsZero(const Limb* a, size_t k)
{
    Limb acc = 0;
    for (size_t i = 0; i < k; ++i) acc |= a[i];
    return acc == 0;
}

Limb BnSub(Limb* a, const Limb* b, size_t k)
{
    Limb borrow = 0;
    for (size_t i = 0; i < k; ++i) {
        Limb ai = a[i], bi = b[i];
        Limb d = ai - bi - borrow;
        borrow = (ai < bi) || (ai == bi && borrow) ? 1 : 0;
        a[i] = d;
    }
    return borrow;
}

size_t BnLength(const Limb* a, size_t k)
{
    while (k > 0 && a[k - 1] == 0) --k;
    return k;
}

size_t BnBits(const Limb* a, size_t k)
{
    k = BnLength(a, k);
    if (k == 0) return 0;
    size_t bits = (k - 1) * kLimbBits;
    for (Limb top = a[k - 1]; top != 0; top >>= 1) ++bits;
    return bits;
}

bool BnFromBigEndian(Limb* out, size_t k, const uint8_t* bytes, size_t size)
{
    std::memset(out, 0, k * sizeof(Limb));
    for (size_t i = 0; i < size; ++i) {
        uint8_t b = bytes[size - 1 - i];
        size_t limb = i / sizeof(Limb);
        if (limb >= k) {
            if (b != 0) return false;
            continue;
        }
        out[limb] |= Limb(b) << (8 * (i % sizeof(Limb)));
    }
    return true;
}

bool BnToBigEndian(uint8_t* bytes, size_t size, const Limb* a, size_t k)
{
    for (size_t i = 0; i < k * sizeof(Limb); ++i) {
        uint8_t b = uint8_t(a[i / sizeof(Limb)] >> (8 * (i % sizeof(Limb))));
        if (i < size)
            bytes[size - 1 - i] = b;
        else if (b != 0)
            return false;
    }
    for (size_t i = k * sizeof(Limb); i < size; ++i) bytes[size - 1 - i] = 0;
    return true;
}

bool BnFromLittleEndian(Limb* out, size_t k, const uint8_t* bytes, size_t size)
{
    std::memset(out, 0, k * sizeof(Limb));
    for (size_t i = 0; i < size; ++i) {
        size_t limb = i / sizeof(Limb);
        if (limb >= k) {
            if (bytes[i] != 0) return false;
            continue;
        }
        out[limb] |= Limb(bytes[i]) << (8 * (i % sizeof(Limb)));
    }
    return true;
}

bool BnFromWords(Limb* out, size_t k, const uint32_t* words, size_t count)
{
    std::memset(out, 0, k * sizeof(Limb));
    constexpr size_t per = sizeof(Limb) / 4;
    for (size_t i = 0; i < count; ++i) {
        size_t limb = i / per;
        if (limb >= k) {
            if (words[i] != 0) return false;
            continue;
        }
        out[limb] |= Limb(words[i]) << (32 * (i % per));
    }
    return true;
}

void BnModBitwise(Limb* out, const Limb* x, size_t xk, const Limb* n, size_t k)
{
    // r stays below n, so 2r + 1 fits in k limbs plus one carry bit.
    Limb r[kMaxLimbs + 1] = {};
    for (size_t bit = xk * kLimbBits; bit-- > 0;) {
        Limb carry = (x[bit / kLimbBits] >> (bit % kLimbBits)) & 1;
        for (size_t i = 0; i < k; ++i) {
            Limb next = r[i] >> (kLimbBits - 1);
            r[i] = (r[i] << 1) | carry;
            carry = next;
        }
        if (carry || BnCompare(r, n, k) >= 0) BnSub(r, n, k);
    }
    std::memcpy(out, r, k * sizeof(Limb));
}

bool MontModulus::Init(const Limb* n, size_t k)
{
    if (k == 0 || k > kMaxLimbs || (n[0] & 1) == 0 || n[k - 1] == 0) return false;
    k_ = k;
    std::memcpy(n_, n, k * sizeof(Limb));

    // -n^-1 mod 2^kLimbBits by Newton's iteration: each step doubles the correct bits.
    Limb inv = n[0];  // correct to 3 bits for any odd number
    for (int i = 0; i < 6; ++i) inv *= Limb(2) - n[0] * inv;
    n0inv_ = Limb(0) - inv;

    // R mod n: start from the highest power of two below n and double up to R.
    size_t bits = BnBits(n, k);
    std::memset(one_, 0, k * sizeof(Limb));
    one_[(bits - 1) / kLimbBits] = Limb(1) << ((bits - 1) % kLimbBits);
    for (size_t i = bits - 1; i < k * kLimbBits; ++i) Double(one_);

    // R^2 mod n: with x = R * 2^s mod n, Mul(x, x) = R * 2^(2s). Double R up to R * 2^s0,
    // then square until s reaches the limb width of R.
    size_t total = k * kLimbBits, s0 = total, squarings = 0;
    while (s0 > 64 && s0 % 2 == 0) {
        s0 /= 2;
        ++squarings;
    }
    std::memcpy(r2_, one_, k * sizeof(Limb));
    for (size_t i = 0; i < s0; ++i) Double(r2_);
    for (size_t i = 0; i < squarings; ++i) Mul(r2_, r2_, r2_);
    return true;
}

void MontModulus::Double(Limb* a) const
{
    Limb carry = 0;
    for (size_t i = 0; i < k_; ++i) {
        Limb next = a[i] >> (kLimbBits - 1);
        a[i] = (a[i] << 1) | carry;
        carry = next;
    }
    if (carry || BnCompare(a, n_, k_) >= 0) BnSub(a, n_, k_);
}

namespace {

// CIOS Montgomery multiplication over K limbs (K = 0: the count is taken at run time).
template <size_t K>
inline void MontMul(Limb* out, const Limb* a, const Limb* b, const Limb* n, Limb n0inv,
                    size_t kRuntime)
{
    const size_t k = K ? K : kRuntime;
    Limb t[(K ? K : kMaxLimbs) + 2];
    std::memset(t, 0, (k + 2) * sizeof(Limb));
    for (size_t i = 0; i < k; ++i) {
        const Limb bi = b[i];
        Limb carry = 0;
        for (size_t j = 0; j < k; ++j) {
            DoubleLimb s = DoubleLimb(a[j]) * bi + t[j] + carry;
            t[j] = Limb(s);
            carry = Limb(s >> kLimbBits);
        }
        DoubleLimb s = DoubleLimb(t[k]) + carry;
        t[k] = Limb(s);
        t[k + 1] = Limb(s >> kLimbBits);

        const Limb m = t[0] * n0inv;
        s = DoubleLimb(m) * n[0] + t[0];
        carry = Limb(s >> kLimbBits);
        for (size_t j = 1; j < k; ++j) {
            s = DoubleLimb(m) * n[j] + t[j] + carry;
            t[j - 1] = Limb(s);
            carry = Limb(s >> kLimbBits);
        }
        s = DoubleLimb(t[k]) + carry;
        t[k - 1] = Limb(s);
        t[k] = t[k + 1] + Limb(s >> kLimbBits);
    }
    if (t[k] != 0 || BnCompare(t, n, k) >= 0) BnSub(t, n, k);
    std::memcpy(out, t, k * sizeof(Limb));
}

// Montgomery squaring: the product with each cross term computed once and doubled, then
// the reduction by separated operand scanning.
template <size_t K>
inline void MontSqr(Limb* out, const Limb* a, const Limb* n, Limb n0inv, size_t kRuntime)
{
    const size_t k = K ? K : kRuntime;
    Limb t[2 * (K ? K : kMaxLimbs) + 1];
    std::memset(t, 0, (2 * k + 1) * sizeof(Limb));
    for (size_t i = 0; i < k; ++i) {
        Limb carry = 0;
        for (size_t j = i + 1; j < k; ++j) {
            DoubleLimb s = DoubleLimb(a[i]) * a[j] + t[i + j] + carry;
            t[i + j] = Limb(s);
            carry = Limb(s >> kLimbBits);
        }
        t[i + k] = carry;
    }
    // The cross terms are below a^2 / 2, so doubling them stays within 2k limbs.
    for (size_t i = 2 * k - 1; i > 0; --i) t[i] = (t[i] << 1) | (t[i - 1] >> (kLimbBits - 1));
    t[0] <<= 1;
    Limb carry = 0;
    for (size_t i = 0; i < k; ++i) {
        DoubleLimb s = DoubleLimb(a[i]) * a[i] + t[2 * i] + carry;
        t[2 * i] = Limb(s);
        s = DoubleLimb(t[2 * i + 1]) + Limb(s >> kLimbBits);
        t[2 * i + 1] = Limb(s);
        carry = Limb(s >> kLimbBits);
    }
    for (size_t i = 0; i < k; ++i) {
        const Limb m = t[i] * n0inv;
        Limb c = 0;
        for (size_t j = 0; j < k; ++j) {
            DoubleLimb s = DoubleLimb(m) * n[j] + t[i + j] + c;
            t[i + j] = Limb(s);
            c = Limb(s >> kLimbBits);
        }
        for (size_t at = i + k; c != 0 && at <= 2 * k; ++at) {
            DoubleLimb s = DoubleLimb(t[at]) + c;
            t[at] = Limb(s);
            c = Limb(s >> kLimbBits);
        }
    }
    Limb* r = t + k;
    if (r[k] != 0 || BnCompare(r, n, k) >= 0) BnSub(r, n, k);
    std::memcpy(out, r, k * sizeof(Limb));
}

}  // namespace

void MontModulus::Mul(Limb* out, const Limb* a, const Limb* b) const
{
    // Squaring on its own pays off for the long moduli only (measured: a gain at 2048
    // bits, none at 512).
    if (a == b && k_ * kLimbBits >= 1024) return MontSqr<0>(out, a, n_, n0inv_, k_);
    // The text key's 512 bits get loops of fixed length; fully unrolled loops for 2048
    // bits measured slower than the plain ones.
    if (k_ * kLimbBits == 512) return MontMul<512 / kLimbBits>(out, a, b, n_, n0inv_, k_);
    MontMul<0>(out, a, b, n_, n0inv_, k_);
}

void MontModulus::FromMont(Limb* out, const Limb* a) const
{
    Limb one[kMaxLimbs] = {1};
    Mul(out, a, one);
}

void MontModulus::Exp(Limb* out, const Limb* base, const Limb* exp, size_t ek) const
{
    Limb b[kMaxLimbs], acc[kMaxLimbs];
    ToMont(b, base);
    size_t bit = BnBits(exp, ek);
    if (bit == 0) {
        std::memcpy(acc, one_, k_ * sizeof(Limb));
    } else {
        // The top bit is 1: start from the base itself.
        std::memcpy(acc, b, k_ * sizeof(Limb));
        while (bit-- > 1) {
            Mul(acc, acc, acc);
            if ((exp[(bit - 1) / kLimbBits] >> ((bit - 1) % kLimbBits)) & 1) Mul(acc, acc, b);
        }
    }
    FromMont(out, acc);
}

}  // namespace tavro
