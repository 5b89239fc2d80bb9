// Raw deflate decoding with canonical Huffman tables built per block.
#include "Inflate.h"

namespace {

constexpr int kMaxBits = 15;
constexpr int kMaxLiteralCodes = 288;
constexpr int kMaxDistanceCodes = 30;

struct Huffman {
    short count[kMaxBits + 1];  // codes of each length
    short symbol[kMaxLiteralCodes];
};

struct State {
    const unsigned char* in;
    size_t inSize;
    size_t inPos;
    unsigned char* out;
    size_t outSize;
    size_t outPos;
    uint32_t bitBuffer;
    int bitCount;
    bool truncated;
    int (*stop)(void*);
    void* stopArg;
    size_t nextStopCheck;
};

int Bits(State& s, int need)
{
    uint32_t value = s.bitBuffer;
    while (s.bitCount < need) {
        if (s.inPos >= s.inSize) {
            s.truncated = true;
            return 0;
        }
        value |= uint32_t(s.in[s.inPos++]) << s.bitCount;
        s.bitCount += 8;
    }
    s.bitBuffer = value >> need;
    s.bitCount -= need;
    return int(value & ((1u << need) - 1));
}

// Builds the table from code lengths; false for an over-subscribed set of lengths. An
// incomplete set is allowed (a single distance code is legal) and fails only when an
// unused code is met while decoding.
bool Build(Huffman& h, const short* length, int n)
{
    for (int len = 0; len <= kMaxBits; ++len) h.count[len] = 0;
    for (int i = 0; i < n; ++i) h.count[length[i]]++;
    if (h.count[0] == n) return true;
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
    return true;
}

// The next symbol, or -1 for an unused code or the end of the input.
int Decode(State& s, const Huffman& h)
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

bool StopRequested(State& s)
{
    if (!s.stop || s.outPos < s.nextStopCheck) return false;
    s.nextStopCheck = s.outPos + 65536;
    return s.stop(s.stopArg) != 0;
}

InflateStatus Stored(State& s)
{
    s.bitBuffer = 0;
    s.bitCount = 0;
    if (s.inSize - s.inPos < 4) return INFLATE_TRUNCATED;
    const unsigned len = s.in[s.inPos] | (s.in[s.inPos + 1] << 8);
    const unsigned nlen = s.in[s.inPos + 2] | (s.in[s.inPos + 3] << 8);
    s.inPos += 4;
    if (len != (~nlen & 0xFFFF)) return INFLATE_BAD_DATA;
    if (s.inSize - s.inPos < len) return INFLATE_TRUNCATED;
    if (s.outSize - s.outPos < len) return INFLATE_OVERFLOW;
    for (unsigned i = 0; i < len; ++i) s.out[s.outPos++] = s.in[s.inPos++];
    return INFLATE_OK;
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
        for (size_t i = 0; i < length; ++i, ++s.outPos)
            s.out[s.outPos] = s.out[s.outPos - distance];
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
