// PackLzma on the LZMA SDK's single-threaded encoder.
#include "LzmaPack.h"

#include <cstdint>
#include <cstdlib>

extern "C" {
#include "LzmaEnc.h"
}

namespace {
void* SdkAlloc(void*, size_t size)
{
    // A zero-size request returns null without calling malloc.
    return size ? std::malloc(size) : nullptr;
}
void SdkFree(void*, void* address)
{
    std::free(address);
}
ISzAlloc g_alloc = {SdkAlloc, SdkFree};
}  // namespace

bool PackLzma(const std::string& data, std::string& container, const LzmaPackOptions& options)
{
    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    props.level = options.level;
    props.dictSize = options.dictSize;
    // A dictionary larger than the data only costs memory and time.
    props.reduceSize = data.size() < 0xFFFFFFFFu ? uint32_t(data.size()) : 0xFFFFFFFFu;
    LzmaEncProps_Normalize(&props);

    // The output has room for the data plus a third plus 1 KiB; a stream that needs more makes
    // LzmaEncode fail, and the function returns false.
    size_t bound = data.size() + data.size() / 3 + 1024;
    // The first 13 bytes are the header: 5 property bytes, which LzmaEncode writes, then the
    // 8-byte size.
    std::string out(13 + bound, '\0');
    unsigned char* header = reinterpret_cast<unsigned char*>(&out[0]);
    SizeT propsSize = 5;
    SizeT destLen = bound;
    // An unknown size always gets an end marker, since nothing else tells the decoder where the
    // stream ends.
    bool mark = !options.knownSize || options.endMarker;
    SRes res = LzmaEncode(header + 13, &destLen,
                          reinterpret_cast<const unsigned char*>(data.data()), data.size(), &props,
                          header, &propsSize, mark ? 1 : 0, nullptr, &g_alloc, &g_alloc);
    if (res != SZ_OK || propsSize != 5) return false;
    uint64_t size = options.knownSize ? uint64_t(data.size()) : ~uint64_t(0);
    // The size is stored little-endian; an unknown size is written as all FF.
    for (int i = 0; i < 8; ++i) header[5 + i] = (unsigned char)(size >> (8 * i));
    out.resize(13 + destLen);
    container.swap(out);
    return true;
}
