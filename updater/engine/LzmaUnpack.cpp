// UnpackLzmaStream on the LZMA SDK decoder: 32 KiB input blocks, 32 KiB output steps, a
// known size decoded exactly (in place, in the output string), an unknown size (all eight
// size bytes FF) through a dictionary of the declared size up to the end marker.
#include "LzmaUnpack.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

extern "C" {
#include "LzmaDec.h"
}

namespace {

void* SdkAlloc(void*, size_t size)
{
    return size ? std::malloc(size) : nullptr;
}
void SdkFree(void*, void* address)
{
    std::free(address);
}
ISzAlloc g_sdkAlloc = {SdkAlloc, SdkFree};

// Owns the decoder's probability array and dictionary.
struct DecoderOwner {
    CLzmaDec dec;
    DecoderOwner() { LzmaDec_Construct(&dec); }
    ~DecoderOwner() { LzmaDec_Free(&dec, &g_sdkAlloc); }
};

constexpr size_t kBlock = 32 * 1024;

// A known size: the output string itself serves as the decoder's window, so the bytes are
// decoded in place (32 KiB per step) with no separate dictionary and no copying.
int UnpackKnownSize(std::FILE* in, const unsigned char* header, uint64_t size, std::string& out)
{
    const size_t base = out.size();
    if (size > out.max_size() - base || size > SIZE_MAX / 2) return kLzmaNoMemory;
    try {
        out.resize(base + size_t(size));
    } catch (const std::exception&) {
        return kLzmaNoMemory;
    }
    CLzmaProps props;
    if (LzmaProps_Decode(&props, header, LZMA_PROPS_SIZE) != SZ_OK) {
        out.resize(base);
        return kLzmaBadProperties;
    }
    if (size == 0) return kLzmaOk;

    DecoderOwner owner;
    SRes res = LzmaDec_AllocateProbs(&owner.dec, header, LZMA_PROPS_SIZE, &g_sdkAlloc);
    if (res != SZ_OK) {
        out.resize(base);
        return res == SZ_ERROR_MEM ? kLzmaNoMemory : kLzmaBadProperties;
    }
    // The window is ours: keep the decoder's free from releasing it.
    struct WindowRelease {
        CLzmaDec& dec;
        ~WindowRelease() { dec.dic = nullptr; }
    } release{owner.dec};
    owner.dec.dic = reinterpret_cast<Byte*>(&out[base]);
    owner.dec.dicBufSize = SizeT(size);
    LzmaDec_Init(&owner.dec);

    std::vector<unsigned char> inBuf;
    try {
        inBuf.resize(kBlock);
    } catch (const std::exception&) {
        out.resize(base);
        return kLzmaNoMemory;
    }
    size_t inPos = 0, inSize = 0;
    bool inputEnded = false;
    int result = kLzmaOk;
    for (;;) {
        if (inPos == inSize && !inputEnded) {
            inSize = std::fread(inBuf.data(), 1, kBlock, in);
            inPos = 0;
            if (inSize < kBlock) inputEnded = true;
        }
        SizeT before = owner.dec.dicPos;
        SizeT limit = size - before > kBlock ? before + kBlock : SizeT(size);
        SizeT inLen = inSize - inPos;
        ELzmaStatus status;
        res = LzmaDec_DecodeToDic(&owner.dec, limit, inBuf.data() + inPos, &inLen,
                                  limit == size ? LZMA_FINISH_END : LZMA_FINISH_ANY, &status);
        inPos += inLen;
        SizeT produced = owner.dec.dicPos - before;
        if (res != SZ_OK) {
            result = res == SZ_ERROR_MEM ? kLzmaNoMemory : kLzmaCorrupt;
            break;
        }
        if (owner.dec.dicPos == size) break;
        if (status == LZMA_STATUS_FINISHED_WITH_MARK) {
            result = kLzmaCorrupt;  // end marker before the declared size
            break;
        }
        if (inLen == 0 && produced == 0 && inPos == inSize && inputEnded) {
            result = kLzmaCorrupt;  // input used up before the declared size
            break;
        }
    }
    out.resize(base + owner.dec.dicPos);
    return result;
}

}  // namespace

int UnpackLzmaStream(std::FILE* in, std::string& out)
{
    unsigned char header[LZMA_PROPS_SIZE + 8];
    if (!in || std::fread(header, 1, sizeof header, in) != sizeof header)
        return kLzmaTruncatedHeader;

    bool sizeKnown = false;
    uint64_t size = 0;
    for (int i = 0; i < 8; ++i) {
        if (header[LZMA_PROPS_SIZE + i] != 0xFF) sizeKnown = true;
        size |= uint64_t(header[LZMA_PROPS_SIZE + i]) << (8 * i);
    }

    if (sizeKnown) return UnpackKnownSize(in, header, size, out);
    CLzmaProps props;
    if (LzmaProps_Decode(&props, header, LZMA_PROPS_SIZE) != SZ_OK) return kLzmaBadProperties;

    DecoderOwner owner;
    SRes res = LzmaDec_Allocate(&owner.dec, header, LZMA_PROPS_SIZE, &g_sdkAlloc);
    if (res == SZ_ERROR_MEM) return kLzmaNoMemory;
    if (res != SZ_OK) return kLzmaBadProperties;
    LzmaDec_Init(&owner.dec);

    std::vector<unsigned char> inBuf, outBuf;
    try {
        inBuf.resize(kBlock);
        outBuf.resize(kBlock);
    } catch (const std::exception&) {
        return kLzmaNoMemory;
    }

    size_t inPos = 0, inSize = 0;
    bool inputEnded = false;
    int result = kLzmaOk;
    for (;;) {
        if (inPos == inSize && !inputEnded) {
            inSize = std::fread(inBuf.data(), 1, kBlock, in);
            inPos = 0;
            if (inSize < kBlock) inputEnded = true;
        }
        SizeT outLen = kBlock;
        SizeT inLen = inSize - inPos;
        ELzmaStatus status;
        res = LzmaDec_DecodeToBuf(&owner.dec, outBuf.data(), &outLen, inBuf.data() + inPos, &inLen,
                                  LZMA_FINISH_ANY, &status);
        inPos += inLen;
        if (outLen) {
            try {
                out.append(reinterpret_cast<const char*>(outBuf.data()), outLen);
            } catch (const std::exception&) {
                result = kLzmaNoMemory;
                break;
            }
        }
        if (res != SZ_OK) {
            result = res == SZ_ERROR_MEM ? kLzmaNoMemory : kLzmaCorrupt;
            break;
        }
        if (status == LZMA_STATUS_FINISHED_WITH_MARK) break;
        if (inLen == 0 && outLen == 0 && inPos == inSize && inputEnded) {
            // Input used up without the end marker: a cut stream.
            result = kLzmaCorrupt;
            break;
        }
    }
    return result;
}
