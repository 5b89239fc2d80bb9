// The text-signature DSA core: w = s^-1 mod q by Fermat's little theorem, then
// g^u1 * y^u2 mod p in one pass of simultaneous sliding-window exponentiation. Each 160-bit
// exponent is split into four 40-bit pieces; g's pieces use the built-in tables of 16 odd
// powers (window 5), y's pieces use y^(2^(40k)) and its cube (window 2).
#include "DsaVerify.h"

#include <cstring>

#include "Montgomery.h"

namespace tavro {

namespace {

constexpr size_t kPBits = 512, kQBits = 160, kPieceBits = 40, kPieces = 4;
constexpr size_t kPLimbs = kPBits / kLimbBits;
constexpr size_t kQLimbs = (kQBits + kLimbBits - 1) / kLimbBits;

inline unsigned Bit(const Limb* a, size_t bit)
{
    return unsigned(a[bit / kLimbBits] >> (bit % kLimbBits)) & 1;
}

// Sliding-window recoding of one 40-bit piece: digits[i] is the odd digit whose lowest bit
// is bit i of the piece, or 0.
void Recode(const Limb* e, size_t firstBit, unsigned width, uint8_t digits[kPieceBits])
{
    std::memset(digits, 0, kPieceBits);
    int i = int(kPieceBits) - 1;
    while (i >= 0) {
        if (!Bit(e, firstBit + i)) {
            --i;
            continue;
        }
        int lo = i - int(width) + 1;
        if (lo < 0) lo = 0;
        while (!Bit(e, firstBit + lo)) ++lo;
        unsigned digit = 0;
        for (int b = i; b >= lo; --b) digit = (digit << 1) | Bit(e, firstBit + b);
        digits[lo] = uint8_t(digit);
        i = lo - 1;
    }
}

}  // namespace

int DsaVerifyCore(const DsaKeyTables& key, const uint32_t hState[5], const uint8_t sig[40])
{
    Limb q[kQLimbs], r[kQLimbs], s[kQLimbs], h[kQLimbs];
    BnFromWords(q, kQLimbs, key.q, 5);
    BnFromLittleEndian(r, kQLimbs, sig, 20);
    BnFromLittleEndian(s, kQLimbs, sig + 20, 20);
    if (BnCompare(r, q, kQLimbs) >= 0 || BnCompare(s, q, kQLimbs) >= 0) return kDsaRange;
    if (BnIsZero(r, kQLimbs) || BnIsZero(s, kQLimbs)) return kDsaZero;

    MontModulus mq;
    if (!mq.Init(q, kQLimbs)) return kDsaMismatch;

    // H < 2^160 <= 2q, so one subtraction reduces it.
    BnFromWords(h, kQLimbs, hState, 5);
    if (BnCompare(h, q, kQLimbs) >= 0) BnSub(h, q, kQLimbs);

    // w * R = (s * R)^(q-2) in Montgomery form; u1 = H * w, u2 = r * w.
    Limb sM[kQLimbs], wM[kQLimbs], qm2[kQLimbs], u1[kQLimbs], u2[kQLimbs];
    mq.ToMont(sM, s);
    std::memcpy(qm2, q, sizeof(q));
    Limb two[kQLimbs] = {2};
    BnSub(qm2, two, kQLimbs);
    std::memcpy(wM, mq.One(), sizeof(wM));
    for (size_t bit = BnBits(qm2, kQLimbs); bit-- > 0;) {
        mq.Mul(wM, wM, wM);
        if (Bit(qm2, bit)) mq.Mul(wM, wM, sM);
    }
    mq.Mul(u1, h, wM);
    mq.Mul(u2, r, wM);

    Limb p[kPLimbs];
    BnFromWords(p, kPLimbs, key.p, 16);
    MontModulus mp;
    if (!mp.Init(p, kPLimbs)) return kDsaMismatch;

    Limb gT[kPieces][16][kPLimbs], yT[kPieces][2][kPLimbs];
    for (size_t k = 0; k < kPieces; ++k) {
        for (size_t j = 0; j < 16; ++j)
            BnFromWords(gT[k][j], kPLimbs, key.gTable + (k * 16 + j) * 16, 16);
        BnFromWords(yT[k][0], kPLimbs, key.yTable + k * 16, 16);
        mp.Mul(yT[k][1], yT[k][0], yT[k][0]);
        mp.Mul(yT[k][1], yT[k][1], yT[k][0]);
    }

    uint8_t gDigits[kPieces][kPieceBits], yDigits[kPieces][kPieceBits];
    for (size_t k = 0; k < kPieces; ++k) {
        Recode(u1, k * kPieceBits, 5, gDigits[k]);
        Recode(u2, k * kPieceBits, 2, yDigits[k]);
    }

    Limb acc[kPLimbs];
    bool started = false;
    auto multiply = [&](const Limb* v) {
        if (started) {
            mp.Mul(acc, acc, v);
        } else {
            std::memcpy(acc, v, sizeof(acc));
            started = true;
        }
    };
    for (size_t bit = kPieceBits; bit-- > 0;) {
        if (started) mp.Mul(acc, acc, acc);
        for (size_t k = 0; k < kPieces; ++k) {
            if (gDigits[k][bit]) multiply(gT[k][gDigits[k][bit] >> 1]);
            if (yDigits[k][bit]) multiply(yT[k][yDigits[k][bit] >> 1]);
        }
    }
    if (!started) std::memcpy(acc, mp.One(), sizeof(acc));

    Limb v[kPLimbs], vq[kQLimbs];
    mp.FromMont(v, acc);
    BnModBitwise(vq, v, kPLimbs, q, kQLimbs);
    return BnCompare(vq, r, kQLimbs) == 0 ? kDsaValid : kDsaMismatch;
}

}  // namespace tavro
