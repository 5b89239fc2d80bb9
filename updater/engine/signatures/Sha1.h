// SHA-1 hashing, used by the text and program signature checks. Besides the usual 20-byte
// digest it exposes the five final state words, from which the text check builds its
// hashed integer.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tavro {

class Sha1 {
public:
    Sha1();
    void Update(const void* data, size_t size);
    // Pads, processes the last block and stores the state words h0..h4.
    void Finish(uint32_t state[5]);
    // Standard digest: the five state words, each big-endian.
    void Finish(uint8_t digest[20]);

private:
    void Blocks(const uint8_t* data, size_t blocks);
    uint32_t h_[5];
    uint64_t total_;
    uint8_t buffer_[64];
    size_t used_;
};

void Sha1Digest(const void* data, size_t size, uint8_t digest[20]);

}  // namespace tavro
