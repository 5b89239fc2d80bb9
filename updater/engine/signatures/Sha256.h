// SHA-256 hashing, used by the update-area statement and the checks of every fetched object.
// Blocks run on the x86 SHA extensions where the processor has them.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tavro {

constexpr size_t kSha256DigestSize = 32;

class Sha256 {
public:
    Sha256();
    void Update(const void* data, size_t size);
    // Pads, processes the last block and writes the digest; the object is then spent.
    void Finish(uint8_t digest[kSha256DigestSize]);

private:
    uint32_t h_[8];
    uint64_t total_;
    uint8_t buffer_[64];
    size_t used_;
};

void Sha256Digest(const void* data, size_t size, uint8_t digest[kSha256DigestSize]);

}  // namespace tavro
