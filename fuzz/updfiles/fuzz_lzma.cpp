// libFuzzer target: UnpackLzmaStream on arbitrary containers, large declared sizes and
// dictionaries included (they are refused or grow the output only with decoded data). The
// bound is lowered to keep runs fast. Checked: the result is one of the known codes; a
// success gives exactly the declared size (when one is declared) and never more than the
// bound; a failure leaves the output as it was.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "LzmaUnpack.h"

namespace {
constexpr uint64_t kFuzzBound = uint64_t(8) << 20;
constexpr size_t kHeaderSize = 13;
const std::string kBefore = "before";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    std::string copy(reinterpret_cast<const char*>(data), size);
    std::FILE* f = fmemopen(&copy[0], copy.size(), "rb");
    if (!f) return 0;
    std::string out = kBefore;
    const int rc = UnpackLzmaStream(f, out, kFuzzBound);
    std::fclose(f);
    if (rc < kLzmaTooLarge || rc > kLzmaCorrupt) __builtin_trap();
    if (rc != kLzmaOk) {
        if (out != kBefore) __builtin_trap();
        return 0;
    }
    const uint64_t produced = out.size() - kBefore.size();
    if (out.compare(0, kBefore.size(), kBefore) != 0 || produced > kFuzzBound) __builtin_trap();
    uint64_t declared = 0;
    bool known = false;
    for (size_t i = 0; i < 8; ++i) {
        declared |= uint64_t(data[5 + i]) << (8 * i);
        known = known || data[5 + i] != 0xFF;
    }
    if (size >= kHeaderSize && known && produced != declared) __builtin_trap();
    return 0;
}
