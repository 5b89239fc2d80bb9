// RSA signature verification with a public key: the raw public operation and the checks of
// PKCS #1 v1.5 blocks holding a SHA-1 or a SHA-256 DigestInfo.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tavro {

struct RsaPublicKey {
    const uint8_t* modulus;  // big-endian, leading zero bytes allowed
    size_t modulusSize;
    const uint8_t* exponent;  // big-endian
    size_t exponentSize;
};

// out (sigSize bytes, big-endian) = signature^e mod n. Fails for a modulus that is even,
// zero or longer than 8192 bits, and for a signature not below the modulus.
bool RsaPublicDecrypt(const RsaPublicKey& key, const uint8_t* signature, size_t sigSize,
                      uint8_t* out);
// True when the signature decrypts to 00 01, at least eight FF bytes, 00 and then exactly the
// DER DigestInfo of SHA-1 (parameters NULL or absent) whose digest equals `sha1`.
bool CryptSignatureVerify(const RsaPublicKey& key, const uint8_t* signature, size_t sigSize,
                          const uint8_t sha1[20]);
// True only when the signature is exactly the modulus length (leading zero bytes of the
// modulus not counted) and decrypts to the block built here, compared whole:
// 00 01 FF..FF 00 || DER DigestInfo of SHA-256 with NULL parameters || sha256.
bool RsaSha256SignatureVerify(const RsaPublicKey& key, const uint8_t* signature, size_t sigSize,
                              const uint8_t sha256[32]);

}  // namespace tavro
