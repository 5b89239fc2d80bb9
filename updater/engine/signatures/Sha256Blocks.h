// SHA-256 block functions: the portable one, and one on the processor's SHA instructions
// where the processor has them (x86 SHA extensions, detected at run time).
#pragma once
#include <cstddef>
#include <cstdint>

namespace tavro {

// The 64 round constants, shared by both block functions.
extern const uint32_t kSha256RoundConstants[64];

void Sha256BlocksPortable(uint32_t h[8], const uint8_t* data, size_t blocks);
// False (nothing done) when the processor lacks the instructions.
bool Sha256BlocksAccelerated(uint32_t h[8], const uint8_t* data, size_t blocks);

}  // namespace tavro
