// libFuzzer target: texts through both text-signature checks, and raw signature values
// through the DSA core.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "DsaVerify.h"
#include "TextSignature.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    tavro::VerifyTextSignature(text.c_str());
    tavro::VerifyListSignature(text);
    if (size >= 40) {
        uint32_t state[5];
        tavro::TextSignatureHash(data + 40, size - 40, state);
        tavro::DsaVerifyCore(tavro::BuiltInTextKey(), state, data);
    }
    return 0;
}
