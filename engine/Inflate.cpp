// Raw deflate decoding with canonical Huffman tables built per block. Codes of up to
// kFastBits bits are decoded with one table look-up on a 64-bit bit buffer; longer codes take
// the canonical walk bit by bit.
#include "Inflate.h"

#include "EngineCore.h"

namespace {

constexpr int kMaxBits = 15;
constexpr int kMaxLiteralCodes = 288;
constexpr int kMaxDistanceCodes = 30;
constexpr int kFastBits = 10;
constexpr int kFastSize = 1 << kFastBits;
constexpr int kBufferBits = 64;
constexpr size_t kStopCheckInterval = 65536;  // bytes of output between stop checks

// A fast-table entry: the symbol in the low bits, the code length above kLengthShift; 0 when
// the code is longer than kFastBits bits or unused.
constexpr int kLengthShift = 9;
constexpr uint16_t kSymbolMask = (1 << kLengthShift) - 1;

struct Huffman {
    short count[kMaxBits + 1];  // codes of each length
    short symbol[kMaxLiteralCodes];
    uint16_t fast[kFastSize];  // indexed by the next kFastBits bits of the input
};

struct State {
    const unsigned char* in;
    size_t inSize;
    size_t inPos;
    unsigned char* out;
    size_t outSize;
    size_t outPos;
    uint64_t bitBuffer;  // bits read ahead, the next one lowest
    int bitCount;
    bool truncated;
    int (*stop)(void*);
    void* stopArg;
    size_t nextStopCheck;
};

// Fills the bit buffer with whole bytes while they fit and the input lasts.
void Refill(State& s)
{
    if (s.inSize - s.inPos >= 8) {
        // Eight bytes at once (the targets are little-endian); only the whole bytes that
        // fit are kept.
        const uint64_t word = EngineLoad64(s.in + s.inPos);
        const int take = (kBufferBits - s.bitCount) / 8;
        s.bitBuffer |= word << s.bitCount;
        s.inPos += size_t(take);
        s.bitCount += take * 8;
        if (s.bitCount < kBufferBits) s.bitBuffer &= (uint64_t(1) << s.bitCount) - 1;
        return;
    }
    while (s.bitCount <= kBufferBits - 8 && s.inPos < s.inSize) {
        s.bitBuffer |= uint64_t(s.in[s.inPos++]) << s.bitCount;
        s.bitCount += 8;
    }
}

int Bits(State& s, int need)
{
    if (s.bitCount < need) {
        Refill(s);
        if (s.bitCount < need) {
            s.truncated = true;
            return 0;
        }
    }
    const int value = int(s.bitBuffer & ((uint64_t(1) << need) - 1));
    s.bitBuffer >>= need;
    s.bitCount -= need;
    return value;
}

// Drops the bits up to the next byte boundary and hands back the whole bytes read ahead, so
// that reading goes on at byte granularity from inPos (a stored block).
void AlignToByte(State& s)
{
    s.inPos -= size_t(s.bitCount / 8);
    s.bitBuffer = 0;
    s.bitCount = 0;
}

// Fills the fast table from the canonical codes: codes are given out in the order of the
// symbol table (by length, then symbol), and the input holds each code's bits first bit
// lowest, so a code's entry sits at its bit-reversed value and repeats for every value of the
// bits after it.
void BuildFast(Huffman& h)
{
    for (int i = 0; i < kFastSize; ++i) h.fast[i] = 0;
    int code = 0, index = 0;
    for (int len = 1; len <= kFastBits; ++len) {
        for (int k = 0; k < h.count[len]; ++k, ++code, ++index) {
            int reversed = 0;
            for (int b = 0; b < len; ++b) reversed |= ((code >> b) & 1) << (len - 1 - b);
            const uint16_t entry = uint16_t((len << kLengthShift) | h.symbol[index]);
            for (int at = reversed; at < kFastSize; at += 1 << len) h.fast[at] = entry;
        }
        code <<= 1;
    }
}

// Builds the table from code lengths; false for an over-subscribed set of lengths. An
// incomplete set is allowed (a single distance code is legal) and fails only when an
// unused code is met while decoding.
bool Build(Huffman& h, const short* length, int n)
{
    for (int len = 0; len <= kMaxBits; ++len) h.count[len] = 0;
    for (int i = 0; i < n; ++i) h.count[length[i]]++;
    if (h.count[0] == n) {  // no codes at all: every look-up falls to the walk, which fails
        BuildFast(h);
        return true;
    }
    int left = 1;
    for (int len = 1; len <= kMaxBits; ++len) {
        left <<= 1;
        left -= h.count[len];
        if (left < 0) return false;
    }
    short offsets[kMaxBits + 1];
    offsets[1] = 0;
    for (int len = 1; len < kMaxBits; ++len) offsets[len + 1] = short(offsets[len] + h.count[len]);
    for (int i = 0; i < n; ++i)
        if (length[i] != 0) h.symbol[offsets[length[i]]++] = short(i);
    BuildFast(h);
    return true;
}

// The next symbol by the canonical walk, bit by bit, or -1 for an unused code or the end of
// the input: a long code, an unused one, or the last bits of the input.
__attribute__((noinline)) int DecodeByWalk(State& s, const Huffman& h)
{
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
        code |= Bits(s, 1);
        if (s.truncated) return -1;
        const int count = h.count[len];
        if (code - count < first) return h.symbol[index + (code - first)];
        index += count;
        first += count;
        first <<= 1;
        code <<= 1;
    }
    return -1;
}

// The next symbol, or -1 for an unused code or the end of the input. Most codes take one
// look-up; the rest take the walk.
__attribute__((always_inline)) inline int Decode(State& s, const Huffman& h)
{
    if (s.bitCount < kMaxBits) Refill(s);
    const uint16_t entry = h.fast[s.bitBuffer & (kFastSize - 1)];
    const int length = entry >> kLengthShift;
    if (length != 0 && length <= s.bitCount) {
        s.bitBuffer >>= length;
        s.bitCount -= length;
        return entry & kSymbolMask;
    }
    return DecodeByWalk(s, h);
}

bool StopRequested(State& s)
{
    if (!s.stop || s.outPos < s.nextStopCheck) return false;
    s.nextStopCheck = s.outPos + kStopCheckInterval;
    return s.stop(s.stopArg) != 0;
}

InflateStatus Stored(State& s)
{
    AlignToByte(s);
    if (s.inSize - s.inPos < 4) return INFLATE_TRUNCATED;
    const unsigned len = s.in[s.inPos] | (s.in[s.inPos + 1] << 8);
    const unsigned nlen = s.in[s.inPos + 2] | (s.in[s.inPos + 3] << 8);
    s.inPos += 4;
    if (len != (~nlen & 0xFFFF)) return INFLATE_BAD_DATA;
    if (s.inSize - s.inPos < len) return INFLATE_TRUNCATED;
    if (s.outSize - s.outPos < len) return INFLATE_OVERFLOW;
    EngineCopy(s.out + s.outPos, s.in + s.inPos, len);
    s.outPos += len;
    s.inPos += len;
    return INFLATE_OK;
}

// Appends length bytes found distance bytes back (1 <= distance <= outPos, room checked).
// With room to spare, eight bytes at a time; the bytes written past the match lie inside the
// output buffer and are overwritten by what follows. A match closer than eight bytes repeats
// its pattern: after the first reach - distance bytes, the bytes reach back (a multiple of
// the distance, at least eight) are the same ones.
void CopyMatch(State& s, size_t distance, size_t length)
{
    unsigned char* to = s.out + s.outPos;
    const unsigned char* from = to - distance;
    s.outPos += length;
    if (s.outSize - s.outPos < 8) {
        for (size_t i = 0; i < length; ++i) to[i] = from[i];
        return;
    }
    const size_t reach = distance >= 8 ? distance : distance * ((7 + distance) / distance);
    size_t i = 0;
    for (; i < reach - distance && i < length; ++i) to[i] = from[i];
    for (; i < length; i += 8) EngineStore64(to + i, EngineLoad64(to + i - reach));
}

InflateStatus Codes(State& s, const Huffman& lit, const Huffman& dist)
{
    static const short lengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                         15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                         67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const short lengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                          2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static const short distBase[30] = {
        1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    static const short distExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    for (;;) {
        if (StopRequested(s)) return INFLATE_STOPPED;
        int symbol = Decode(s, lit);
        if (symbol < 0) return s.truncated ? INFLATE_TRUNCATED : INFLATE_BAD_DATA;
        if (symbol < 256) {
            if (s.outPos >= s.outSize) return INFLATE_OVERFLOW;
            s.out[s.outPos++] = uint8_t(symbol);
            continue;
        }
        if (symbol == 256) return INFLATE_OK;
        symbol -= 257;
        if (symbol >= 29) return INFLATE_BAD_DATA;
        const size_t length = size_t(lengthBase[symbol]) + Bits(s, lengthExtra[symbol]);
        int d = Decode(s, dist);
        if (d < 0) return s.truncated ? INFLATE_TRUNCATED : INFLATE_BAD_DATA;
        if (d >= 30) return INFLATE_BAD_DATA;
        const size_t distance = size_t(distBase[d]) + Bits(s, distExtra[d]);
        if (s.truncated) return INFLATE_TRUNCATED;
        if (distance > s.outPos) return INFLATE_BAD_DATA;
        if (s.outSize - s.outPos < length) return INFLATE_OVERFLOW;
        CopyMatch(s, distance, length);
    }
}

InflateStatus Fixed(State& s)
{
    Huffman lit, dist;
    short lengths[kMaxLiteralCodes];
    int i = 0;
    for (; i < 144; ++i) lengths[i] = 8;
    for (; i < 256; ++i) lengths[i] = 9;
    for (; i < 280; ++i) lengths[i] = 7;
    for (; i < kMaxLiteralCodes; ++i) lengths[i] = 8;
    Build(lit, lengths, kMaxLiteralCodes);
    for (i = 0; i < kMaxDistanceCodes; ++i) lengths[i] = 5;
    Build(dist, lengths, kMaxDistanceCodes);
    return Codes(s, lit, dist);
}

InflateStatus Dynamic(State& s)
{
    static const short order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                    11, 4,  12, 3, 13, 2, 14, 1, 15};
    const int nlen = Bits(s, 5) + 257;
    const int ndist = Bits(s, 5) + 1;
    const int ncode = Bits(s, 4) + 4;
    if (s.truncated) return INFLATE_TRUNCATED;
    if (nlen > 286 || ndist > 30) return INFLATE_BAD_DATA;

    short lengths[kMaxLiteralCodes + kMaxDistanceCodes] = {};
    for (int i = 0; i < ncode; ++i) lengths[order[i]] = short(Bits(s, 3));
    if (s.truncated) return INFLATE_TRUNCATED;
    Huffman lencode, distcode;
    if (!Build(lencode, lengths, 19)) return INFLATE_BAD_DATA;

    int index = 0;
    while (index < nlen + ndist) {
        int symbol = Decode(s, lencode);
        if (symbol < 0) return s.truncated ? INFLATE_TRUNCATED : INFLATE_BAD_DATA;
        if (symbol < 16) {
            lengths[index++] = short(symbol);
            continue;
        }
        short value = 0;
        int repeat;
        if (symbol == 16) {
            if (index == 0) return INFLATE_BAD_DATA;
            value = lengths[index - 1];
            repeat = 3 + Bits(s, 2);
        } else if (symbol == 17) {
            repeat = 3 + Bits(s, 3);
        } else {
            repeat = 11 + Bits(s, 7);
        }
        if (s.truncated) return INFLATE_TRUNCATED;
        if (index + repeat > nlen + ndist) return INFLATE_BAD_DATA;
        while (repeat--) lengths[index++] = value;
    }
    if (lengths[256] == 0) return INFLATE_BAD_DATA;  // no end-of-block code
    if (!Build(lencode, lengths, nlen)) return INFLATE_BAD_DATA;
    if (!Build(distcode, lengths + nlen, ndist)) return INFLATE_BAD_DATA;
    return Codes(s, lencode, distcode);
}

}  // namespace

InflateStatus Inflate(const unsigned char* in, size_t inSize, unsigned char* out, size_t outSize,
                      size_t* produced, int (*stop)(void*), void* stopArg)
{
    State s = {};
    s.in = in;
    s.inSize = in ? inSize : 0;
    s.out = out;
    s.outSize = out ? outSize : 0;
    s.stop = stop;
    s.stopArg = stopArg;
    InflateStatus status = INFLATE_OK;
    int last;
    do {
        last = Bits(s, 1);
        const int type = Bits(s, 2);
        if (s.truncated) {
            status = INFLATE_TRUNCATED;
            break;
        }
        if (type == 0)
            status = Stored(s);
        else if (type == 1)
            status = Fixed(s);
        else if (type == 2)
            status = Dynamic(s);
        else
            status = INFLATE_BAD_DATA;
        if (status == INFLATE_OK && s.stop && s.stop(s.stopArg)) status = INFLATE_STOPPED;
    } while (status == INFLATE_OK && !last);
    *produced = s.outPos;
    return status;
}
