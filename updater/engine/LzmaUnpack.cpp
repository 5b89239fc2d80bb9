// UnpackLzmaStream on the LZMA SDK decoder: 32 KiB input blocks, 32 KiB output steps, a
// known size decoded exactly, an unknown size (all eight size bytes FF) up to the end marker.
#include "LzmaUnpack.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

extern "C" {
#include "LzmaDec.h"
}

namespace {

void* SdkAlloc(void*, size_t size) { return size ? std::malloc(size) : nullptr; }
void SdkFree(void*, void* address) { std::free(address); }
ISzAlloc g_sdkAlloc = {SdkAlloc, SdkFree};

// Owns the decoder's probability array and dictionary.
struct DecoderOwner {
    CLzmaDec dec;
    DecoderOwner() { LzmaDec_Construct(&dec); }
    ~DecoderOwner() { LzmaDec_Free(&dec, &g_sdkAlloc); }
};

constexpr size_t kBlock = 32 * 1024;

}  // namespace

int UnpackLzmaStream(std::FILE* in, std::string& out)
{
    unsigned char header[LZMA_PROPS_SIZE + 8];
    if (!in || std::fread(header, 1, sizeof header, in) != sizeof header)
        return kLzmaTruncatedHeader;

    bool sizeKnown = false;
    uint64_t remaining = 0;
    for (int i = 0; i < 8; ++i) {
        if (header[LZMA_PROPS_SIZE + i] != 0xFF)
            sizeKnown = true;
        remaining |= uint64_t(header[LZMA_PROPS_SIZE + i]) << (8 * i);
    }

    if (sizeKnown) {
        if (remaining > out.max_size() - out.size())
            return kLzmaNoMemory;
        try {
            out.reserve(out.size() + size_t(remaining));
        } catch (const std::exception&) {
            return kLzmaNoMemory;
        }
    }

    CLzmaProps props;
    if (LzmaProps_Decode(&props, header, LZMA_PROPS_SIZE) != SZ_OK)
        return kLzmaBadProperties;

    DecoderOwner owner;
    SRes res = LzmaDec_Allocate(&owner.dec, header, LZMA_PROPS_SIZE, &g_sdkAlloc);
    if (res == SZ_ERROR_MEM)
        return kLzmaNoMemory;
    if (res != SZ_OK)
        return kLzmaBadProperties;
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
            if (inSize < kBlock)
                inputEnded = true;
        }
        SizeT outLen = kBlock;
        ELzmaFinishMode finish = LZMA_FINISH_ANY;
        if (sizeKnown && remaining < kBlock) {
            outLen = SizeT(remaining);
            finish = LZMA_FINISH_END;
        }
        SizeT inLen = inSize - inPos;
        ELzmaStatus status;
        res = LzmaDec_DecodeToBuf(&owner.dec, outBuf.data(), &outLen, inBuf.data() + inPos, &inLen,
                                  finish, &status);
        inPos += inLen;
        if (outLen) {
            try {
                out.append(reinterpret_cast<const char*>(outBuf.data()), outLen);
            } catch (const std::exception&) {
                result = kLzmaNoMemory;
                break;
            }
        }
        if (sizeKnown)
            remaining -= outLen;
        if (res != SZ_OK) {
            result = res == SZ_ERROR_MEM ? kLzmaNoMemory : kLzmaCorrupt;
            break;
        }
        if (sizeKnown && remaining == 0)
            break;
        if (status == LZMA_STATUS_FINISHED_WITH_MARK) {
            // An end marker before the declared size is reached leaves the file short.
            if (sizeKnown)
                result = kLzmaCorrupt;
            break;
        }
        if (inLen == 0 && outLen == 0 && inPos == inSize && inputEnded) {
            // Input used up without reaching the declared size or the end marker.
            result = kLzmaCorrupt;
            break;
        }
    }
    return result;
}
