// RSA public operation (Montgomery square-and-multiply) and the PKCS #1 v1.5 block check.
#include "RsaVerify.h"

#include <cstring>
#include <vector>

#include "Asn1Reader.h"
#include "Montgomery.h"
#include "SignatureOids.h"
#include "SignatureTrace.h"

namespace tavro {

namespace {
constexpr const char* kDecryptLabel = "TwProtLib!RsaPublicDecrypt: ";
constexpr const char* kVerifyLabel = "TwProtLib!CryptSignatureVerify: ";
constexpr const char* kSha256VerifyLabel = "RsaSha256SignatureVerify: ";

constexpr size_t kSha1Size = 20;
// The DER DigestInfo of SHA-1 up to the digest, with NULL parameters and without parameters.
constexpr uint8_t kSha1InfoWithNull[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E,
                                         0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};
constexpr uint8_t kSha1InfoWithoutParameters[] = {0x30, 0x1F, 0x30, 0x07, 0x06, 0x05, 0x2B,
                                                  0x0E, 0x03, 0x02, 0x1A, 0x04, 0x14};

constexpr size_t kSha256Size = 32;
// The DER DigestInfo of SHA-256 up to the digest, with NULL parameters.
constexpr uint8_t kSha256Info[] = {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                   0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
// The fixed bytes of a PKCS #1 v1.5 signature block around the padding: 00 01 before it,
// 00 after it, and at least eight padding bytes.
constexpr uint8_t kBlockType1[] = {0x00, 0x01};
constexpr uint8_t kPaddingByte = 0xFF;
constexpr size_t kMinPadding = 8;

// Length of a modulus without its leading zero bytes.
size_t SignificantLength(const uint8_t* number, size_t size)
{
    while (size > 0 && *number == 0) {
        ++number;
        --size;
    }
    return size;
}

// The whole expected block of `size` bytes for a SHA-256 digest; empty when it cannot fit.
std::vector<uint8_t> ExpectedSha256Block(size_t size, const uint8_t sha256[kSha256Size])
{
    const size_t tail = sizeof kSha256Info + kSha256Size;
    if (size < sizeof kBlockType1 + kMinPadding + 1 + tail) return {};
    std::vector<uint8_t> block(size, kPaddingByte);
    std::memcpy(block.data(), kBlockType1, sizeof kBlockType1);
    block[size - tail - 1] = 0x00;
    std::memcpy(&block[size - tail], kSha256Info, sizeof kSha256Info);
    std::memcpy(&block[size - kSha256Size], sha256, kSha256Size);
    return block;
}

bool EqualsInfo(const uint8_t* tail, size_t size, const uint8_t* prefix, size_t prefixSize,
                const uint8_t sha1[kSha1Size])
{
    return size == prefixSize + kSha1Size && std::memcmp(tail, prefix, prefixSize) == 0 &&
           std::memcmp(tail + prefixSize, sha1, kSha1Size) == 0;
}

// The bytes after the padding are exactly one of the two encodings of a SHA-1 DigestInfo
// holding sha1: nothing else in the algorithm sequence, no other length forms, nothing after.
bool IsSha1DigestInfo(const uint8_t* tail, size_t size, const uint8_t sha1[kSha1Size])
{
    return EqualsInfo(tail, size, kSha1InfoWithNull, sizeof kSha1InfoWithNull, sha1) ||
           EqualsInfo(tail, size, kSha1InfoWithoutParameters, sizeof kSha1InfoWithoutParameters,
                      sha1);
}

}  // namespace

bool RsaPublicDecrypt(const RsaPublicKey& key, const uint8_t* signature, size_t sigSize,
                      uint8_t* out)
{
    const uint8_t* mod = key.modulus;
    size_t modSize = key.modulusSize;
    while (modSize > 0 && *mod == 0) {
        ++mod;
        --modSize;
    }
    if (modSize == 0 || modSize > kMaxLimbs * sizeof(Limb))
        return SignatureFail(kDecryptLabel, "can't reverse copy key module");
    const size_t k = LimbsForBits(modSize * 8);
    Limb n[kMaxLimbs], e[kMaxLimbs], s[kMaxLimbs], m[kMaxLimbs];
    if (!BnFromBigEndian(n, k, mod, modSize))
        return SignatureFail(kDecryptLabel, "can't reverse copy key module");
    if (key.exponentSize == 0 || !BnFromBigEndian(e, k, key.exponent, key.exponentSize))
        return SignatureFail(kDecryptLabel, "can't reverse copy key exponent");
    if (!BnFromBigEndian(s, k, signature, sigSize) || BnCompare(s, n, k) >= 0)
        return SignatureFail(kDecryptLabel, "can't reverse copy signature");
    MontModulus mm;
    if (!mm.Init(n, BnLength(n, k))) return SignatureFail(kDecryptLabel, "can't decrypt message");
    mm.Exp(m, s, e, k);
    if (!BnToBigEndian(out, sigSize, m, mm.Size()))
        return SignatureFail(kDecryptLabel, "can't reverse copy message");
    return true;
}

bool CryptSignatureVerify(const RsaPublicKey& key, const uint8_t* signature, size_t sigSize,
                          const uint8_t sha1[20])
{
    if (signature == nullptr || sigSize < 11 + 35)
        return SignatureFail(kVerifyLabel, "can't decrypt signature");
    std::vector<uint8_t> block(sigSize);
    if (!RsaPublicDecrypt(key, signature, sigSize, block.data()))
        return SignatureFail(kVerifyLabel, "can't decrypt signature");
    // 00 01, at least eight FF bytes, 00, then the DigestInfo up to the end of the block.
    if (block[0] != 0x00 || block[1] != 0x01)
        return SignatureFail(kVerifyLabel, "can't find digest info");
    size_t i = 2;
    while (i < sigSize && block[i] == 0xFF) ++i;
    if (i < 10 || i >= sigSize || block[i] != 0x00)
        return SignatureFail(kVerifyLabel, "can't find digest info");
    ++i;

    // DigestInfo ::= SEQUENCE { SEQUENCE { OID, parameters NULL or absent }, OCTET STRING }.
    // The structure is read first for the reason of a failure; what is accepted in the end is
    // only the exact DER encoding of one of the two forms, ending at the end of the block.
    AsnParser outer, inner, alg;
    AsnItem info, algorithm, oidItem, digest;
    if (!AsnInitParser(outer, block.data() + i, sigSize - i) || !AsnGetSequence(outer, info) ||
        !outer.AtEnd() || !AsnInitParser(inner, info) || !AsnGetSequence(inner, algorithm) ||
        !AsnInitParser(alg, algorithm) || !AsnGetObject(alg, oidItem))
        return SignatureFail(kVerifyLabel, "can't find digest info");
    if (!AsnContentEquals(oidItem, oid::kSha1, sizeof oid::kSha1))
        return SignatureFail(kVerifyLabel, "hashing algorithm don't supported");
    if (!AsnGetOctetString(inner, digest) || !inner.AtEnd())
        return SignatureFail(kVerifyLabel, "can't find digest info");
    if (!AsnContentEquals(digest, sha1, 20))
        return SignatureFail(kVerifyLabel, "invalid hash value");
    if (!IsSha1DigestInfo(block.data() + i, sigSize - i, sha1))
        return SignatureFail(kVerifyLabel, "invalid digest info parameters");
    return true;
}

bool RsaSha256SignatureVerify(const RsaPublicKey& key, const uint8_t* signature, size_t sigSize,
                              const uint8_t sha256[32])
{
    const size_t modulusLength = SignificantLength(key.modulus, key.modulusSize);
    if (signature == nullptr || sigSize != modulusLength)
        return SignatureFail(kSha256VerifyLabel, "signature length differs from the modulus");
    const std::vector<uint8_t> expected = ExpectedSha256Block(sigSize, sha256);
    if (expected.empty()) return SignatureFail(kSha256VerifyLabel, "modulus too short");
    std::vector<uint8_t> block(sigSize);
    if (!RsaPublicDecrypt(key, signature, sigSize, block.data()))
        return SignatureFail(kSha256VerifyLabel, "can't decrypt signature");
    if (block != expected) return SignatureFail(kSha256VerifyLabel, "signature block differs");
    return true;
}

}  // namespace tavro
