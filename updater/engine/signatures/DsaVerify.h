// DSA verification of text signatures with the updater's integer conventions: r, s and all
// key values little-endian, and the hashed value H the integer whose 32-bit digits, least
// significant first, are the SHA-1 state words h0..h4.
#pragma once
#include <cstdint>

#include "SignatureAnchors.h"

namespace tavro {

enum DsaResult : int {
    kDsaValid = 0,
    kDsaZero = 0x0707,      // r or s is zero
    kDsaRange = 0x7707,     // r or s is not less than q
    kDsaMismatch = 0x0F0F,  // signature does not match
};

// sig: bytes 0-19 are r, bytes 20-39 are s, each little-endian.
int DsaVerifyCore(const DsaKeyTables& key, const uint32_t hState[5], const uint8_t sig[40]);

}  // namespace tavro
