// UnpackLzmaStream on the LZMA SDK decoder: 32 KiB input blocks and 32 KiB output steps,
// decoded in place into the output string, which serves as the decoder's window and grows
// (doubling, from 8 MiB) only as far as the decoded data reaches. A known size ends the
// stream exactly; an unknown size (all eight size bytes FF) runs up to the end marker.
#include "LzmaUnpack.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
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

constexpr size_t kBlock = 32 * 1024;  // input read and output decoded per step
// First reservation of output: most containers fit in it whole, and it bounds what a
// container that declares more than it holds can make us reserve ahead of its data.
constexpr size_t kFirstWindow = 8 * 1024 * 1024;
constexpr int kHeaderSize = LZMA_PROPS_SIZE + 8;

// Owns the decoder's probability array; the window belongs to the output string, so it is
// detached before the decoder is freed.
struct DecoderOwner {
    CLzmaDec dec;
    DecoderOwner() { LzmaDec_Construct(&dec); }
    ~DecoderOwner()
    {
        dec.dic = nullptr;
        LzmaDec_Free(&dec, &g_sdkAlloc);
    }
};

// The output window: the bytes of out after base, grown on demand up to a limit.
class OutputWindow {
public:
    OutputWindow(std::string& out, CLzmaDec& dec) : out_(out), dec_(dec), base_(out.size()) {}
    // Makes room for `needed` decoded bytes. False when the memory cannot be had.
    bool Reserve(size_t needed, size_t limit)
    {
        if (needed <= size_ && dec_.dic) return true;
        size_t grown = std::max({needed, size_ * 2, std::min(kFirstWindow, limit)});
        grown = std::min(grown, limit);
        try {
            out_.resize(base_ + grown);
        } catch (const std::exception&) {
            return false;
        }
        size_ = grown;
        dec_.dic = reinterpret_cast<Byte*>(&out_[base_]);
        dec_.dicBufSize = SizeT(size_);
        return true;
    }
    // Keeps the first `decoded` bytes of the window.
    void Finish(size_t decoded) { out_.resize(base_ + decoded); }

private:
    std::string& out_;
    CLzmaDec& dec_;
    const size_t base_;
    size_t size_ = 0;
};

// Input in blocks from the stream.
class InputBlocks {
public:
    explicit InputBlocks(std::FILE* in) : in_(in) {}
    bool Allocate()
    {
        try {
            buffer_.resize(kBlock);
        } catch (const std::exception&) {
            return false;
        }
        return true;
    }
    // Reads the next block when the current one is used up.
    void Refill()
    {
        if (pos_ < size_ || ended_) return;
        size_ = std::fread(buffer_.data(), 1, kBlock, in_);
        pos_ = 0;
        if (size_ < kBlock) ended_ = true;
    }
    const Byte* Data() const { return buffer_.data() + pos_; }
    size_t Available() const { return size_ - pos_; }
    void Consume(size_t n) { pos_ += n; }
    bool Exhausted() const { return pos_ == size_ && ended_; }

private:
    std::FILE* in_;
    std::vector<Byte> buffer_;
    size_t pos_ = 0, size_ = 0;
    bool ended_ = false;
};

// Decodes up to `limit` bytes. A known size must be reached exactly; an unknown size must end
// with the end marker at or before the limit.
int DecodeStream(std::FILE* in, const unsigned char* header, bool sizeKnown, size_t limit,
                 std::string& out)
{
    DecoderOwner owner;
    SRes res = LzmaDec_AllocateProbs(&owner.dec, header, LZMA_PROPS_SIZE, &g_sdkAlloc);
    if (res != SZ_OK) return res == SZ_ERROR_MEM ? kLzmaNoMemory : kLzmaBadProperties;
    OutputWindow window(out, owner.dec);
    InputBlocks input(in);
    if (!input.Allocate() || !window.Reserve(std::min(limit, kBlock), limit)) return kLzmaNoMemory;
    LzmaDec_Init(&owner.dec);

    int result = kLzmaOk;
    for (;;) {
        input.Refill();
        const SizeT before = owner.dec.dicPos;
        const SizeT step = std::min(SizeT(kBlock), SizeT(limit) - before);
        if (!window.Reserve(before + step, limit)) {
            result = kLzmaNoMemory;
            break;
        }
        // At the limit only the end marker may follow (for a known size, the last step
        // checks it as well).
        const bool last = before + step == limit;
        SizeT inLen = input.Available();
        ELzmaStatus status;
        res = LzmaDec_DecodeToDic(&owner.dec, before + step, input.Data(), &inLen,
                                  last ? LZMA_FINISH_END : LZMA_FINISH_ANY, &status);
        input.Consume(inLen);
        const SizeT produced = owner.dec.dicPos - before;
        if (res != SZ_OK) {
            // At an unknown size's limit, more data than the end marker means too much output.
            result = res == SZ_ERROR_MEM                                 ? kLzmaNoMemory
                     : (!sizeKnown && last && owner.dec.dicPos == limit) ? kLzmaTooLarge
                                                                         : kLzmaCorrupt;
            break;
        }
        if (sizeKnown && owner.dec.dicPos == limit) break;
        if (status == LZMA_STATUS_FINISHED_WITH_MARK) {
            if (sizeKnown) result = kLzmaCorrupt;  // end marker before the declared size
            break;
        }
        if (inLen == 0 && produced == 0 && input.Exhausted()) {
            // Input used up before the declared size or the end marker: a cut stream.
            result = kLzmaCorrupt;
            break;
        }
        if (!sizeKnown && last && status != LZMA_STATUS_NEEDS_MORE_INPUT) {
            result = kLzmaTooLarge;  // the limit reached and no end marker there
            break;
        }
    }
    window.Finish(result == kLzmaOk ? owner.dec.dicPos : 0);
    return result;
}

}  // namespace

int UnpackLzmaStream(std::FILE* in, std::string& out, uint64_t maxSize)
{
    unsigned char header[kHeaderSize];
    if (!in || std::fread(header, 1, sizeof header, in) != sizeof header)
        return kLzmaTruncatedHeader;

    bool sizeKnown = false;
    uint64_t size = 0;
    for (int i = 0; i < 8; ++i) {
        if (header[LZMA_PROPS_SIZE + i] != 0xFF) sizeKnown = true;
        size |= uint64_t(header[LZMA_PROPS_SIZE + i]) << (8 * i);
    }
    CLzmaProps props;
    if (LzmaProps_Decode(&props, header, LZMA_PROPS_SIZE) != SZ_OK) return kLzmaBadProperties;
    const uint64_t bound = std::min<uint64_t>(maxSize, out.max_size() - out.size());
    if ((sizeKnown && size > bound) || props.dicSize > kLzmaMaxDictionarySize) return kLzmaTooLarge;
    if (sizeKnown && size == 0) return kLzmaOk;
    return DecodeStream(in, header, sizeKnown, size_t(sizeKnown ? size : bound), out);
}
