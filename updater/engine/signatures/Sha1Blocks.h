// SHA-1 block functions: the portable one, and one on the processor's SHA instructions
// where the processor has them (x86 SHA extensions, detected at run time).
#pragma once
#include <cstddef>
#include <cstdint>

namespace tavro {

void Sha1BlocksPortable(uint32_t h[5], const uint8_t* data, size_t blocks);
// False (nothing done) when the processor lacks the instructions.
bool Sha1BlocksAccelerated(uint32_t h[5], const uint8_t* data, size_t blocks);

}  // namespace tavro
