// libFuzzer target: UnpackLzmaStream on arbitrary containers. Containers that declare more
// than 1 MiB of output or dictionary are left out: they only measure the allocator.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "LzmaUnpack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size >= 13) {
        uint64_t declared = 0;
        uint32_t dict = 0;
        for (int i = 0; i < 8; ++i) declared |= uint64_t(data[5 + i]) << (8 * i);
        for (int i = 0; i < 4; ++i) dict |= uint32_t(data[1 + i]) << (8 * i);
        if ((declared != ~uint64_t(0) && declared > (1u << 20)) || dict > (1u << 20)) return 0;
    }
    if (size == 0) return 0;
    std::string copy(reinterpret_cast<const char*>(data), size);
    std::FILE* f = fmemopen(&copy[0], copy.size(), "rb");
    if (!f) return 0;
    std::string out;
    int rc = UnpackLzmaStream(f, out);
    std::fclose(f);
    if (rc < -3 || rc > 1) __builtin_trap();
    return 0;
}
