// libFuzzer target: ApplyBinaryPatch. The first two bytes give the old file's length, the old
// bytes follow, the rest is the decompressed patch.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "BinaryPatch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    size_t oldLen = size_t(data[0]) | size_t(data[1]) << 8;
    if (oldLen > size - 2) oldLen = size - 2;
    if (oldLen == 0) return 0;
    std::string old(reinterpret_cast<const char*>(data) + 2, oldLen);
    std::string patch(reinterpret_cast<const char*>(data) + 2 + oldLen, size - 2 - oldLen);
    std::FILE* f = fmemopen(&old[0], old.size(), "rb");
    if (!f) return 0;
    std::string out;
    int rc = ApplyBinaryPatch(f, patch, out);
    std::fclose(f);
    if (rc < -5 || rc > 0 || (rc == 0 && out.size() > patch.size())) __builtin_trap();
    return 0;
}
