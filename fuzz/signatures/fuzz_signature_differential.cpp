// libFuzzer target: the updater's signature checks held against OpenSSL on the same input,
// failing on any disagreement. The first byte picks what is checked:
//   0  an RSA block (the payload, made a block below the modulus) signed raw by the first
//      issuer's private key, and its last 20 bytes as the expected SHA-1: PKCS #1 v1.5
//      verification, ours against EVP_PKEY_verify with SHA-1;
//   1  a raw RSA signature (payload after a 20-byte expected digest), the same two checks;
//   2  a DSA text signature: 40 signature bytes and a message; with bit 3 of the first byte
//      the message is signed by OpenSSL first and the 40 bytes are XORed into that signature;
//      ours against DSA_do_verify of the same hashed value;
//   3  a certificate (DER): the signing-certificate check against d2i_X509, the pinned names
//      and X509_verify with the pinned issuer's key;
//   4  a signed text ("sign=" and 80 hex digits; a text without one is signed by OpenSSL
//      first): VerifyTextSignatureWith against the format read here and DSA_do_verify.
// A first byte of 0xF0 or more picks the SHA-256 checks of area statements instead (the
// checks above keep their bytes, so that their corpus keeps its meaning):
//   even  SHA-256 of the payload, fed to ours in pieces whose lengths the payload's first
//         bytes choose, against OpenSSL's SHA256;
//   odd   an RSA block (the payload, made a block below the modulus) signed raw by the
//         current area key (3072 bits), its last 32 bytes as the expected SHA-256: ours
//         (RsaSha256SignatureVerify) against EVP_PKEY_verify with SHA-256; with bit 1 the
//         payload after a 32-byte digest is taken as the signature itself.
// The one difference allowed: a DigestInfo without parameters (ours accepts it, as PKCS #1
// allows, OpenSSL's verify does not), and only when the block is exactly that.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/bn.h>
#include <openssl/dsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "AreaStatement.h"
#include "DsaVerify.h"
#include "FileSignature.h"
#include "RsaVerify.h"
#include "Sha256.h"
#include "SignatureAnchors.h"
#include "TextSignature.h"

#ifndef TAVRO_FUZZ_KEYS
#error "TAVRO_FUZZ_KEYS: the development key set folder"
#endif

namespace {

constexpr size_t kSha1Size = 20;
constexpr size_t kSha256Size = 32;
constexpr size_t kAreaRsaSize = 384;
constexpr uint8_t kAreaChecks = 0xF0;  // first bytes from here pick the SHA-256 checks
constexpr size_t kRsaSize = 256;
constexpr size_t kDsaPartSize = 20;
constexpr size_t kTextValueDigits = 80;

struct Keys {
    EVP_PKEY* issuerPrivate = nullptr;  // first pinned issuer, private half
    EVP_PKEY* issuerPublic[2] = {};     // both pinned issuers, from their certificates
    DSA* textKey = nullptr;             // text-signature key, private half
    EVP_PKEY* areaPrivate = nullptr;    // current area key, private half
};
Keys g_keys;

EVP_PKEY* ReadPrivate(const std::string& name)
{
    FILE* f = std::fopen((std::string(TAVRO_FUZZ_KEYS) + "/" + name).c_str(), "r");
    EVP_PKEY* key = f ? PEM_read_PrivateKey(f, nullptr, nullptr, nullptr) : nullptr;
    if (f) std::fclose(f);
    return key;
}

EVP_PKEY* ReadCertificateKey(const std::string& name)
{
    FILE* f = std::fopen((std::string(TAVRO_FUZZ_KEYS) + "/" + name).c_str(), "r");
    X509* cert = f ? PEM_read_X509(f, nullptr, nullptr, nullptr) : nullptr;
    if (f) std::fclose(f);
    EVP_PKEY* key = cert ? X509_get_pubkey(cert) : nullptr;
    X509_free(cert);
    return key;
}

// Inputs both sides accepted, per check: printed at exit, so that a run shows that it
// reached valid signatures and not only refusals.
const char* const kCheckNames[] = {"rsa-block", "rsa-raw", "dsa",       "certificate",
                                   "text",      "sha256",  "rsa-sha256"};
constexpr int kChecks = sizeof kCheckNames / sizeof kCheckNames[0];
unsigned long g_bothAccepted[kChecks] = {};
void Agreed(int check, bool accepted)
{
    if (accepted) ++g_bothAccepted[check];
}
void PrintAccepted()
{
    std::fprintf(stderr, "accepted by both:");
    for (int i = 0; i < kChecks; ++i)
        std::fprintf(stderr, " %s %lu", kCheckNames[i], g_bothAccepted[i]);
    std::fprintf(stderr, "\n");
}

void Disagree(const char* what)
{
    std::fprintf(stderr, "disagreement: %s\n", what);
    __builtin_trap();
}

// --- RSA ---------------------------------------------------------------------------------

tavro::RsaPublicKey OurIssuerKey()
{
    const tavro::PinnedIssuer& i = tavro::BuiltInFileAnchors().issuers[0];
    return tavro::RsaPublicKey{i.modulus, i.modulusSize, i.exponent, i.exponentSize};
}

bool OpensslRsaVerify(const uint8_t* sig, size_t sigSize, const uint8_t* digest)
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(g_keys.issuerPublic[0], nullptr);
    bool ok = ctx && EVP_PKEY_verify_init(ctx) == 1 &&
              EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
              EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha1()) == 1 &&
              EVP_PKEY_verify(ctx, sig, sigSize, digest, kSha1Size) == 1;
    EVP_PKEY_CTX_free(ctx);
    return ok;
}

// 00 01, FF bytes, 00, then the DigestInfo of SHA-1 without parameters and the digest.
bool IsBlockWithoutParameters(const std::vector<uint8_t>& block, const uint8_t* digest)
{
    static const uint8_t kInfo[] = {0x30, 0x1F, 0x30, 0x07, 0x06, 0x05, 0x2B,
                                    0x0E, 0x03, 0x02, 0x1A, 0x04, 0x14};
    const size_t tail = sizeof kInfo + kSha1Size;
    if (block.size() < 11 + tail || block[0] != 0 || block[1] != 1) return false;
    const size_t zero = block.size() - tail - 1;
    for (size_t i = 2; i < zero; ++i)
        if (block[i] != 0xFF) return false;
    return block[zero] == 0 && std::memcmp(&block[zero + 1], kInfo, sizeof kInfo) == 0 &&
           std::memcmp(&block[zero + 1 + sizeof kInfo], digest, kSha1Size) == 0;
}

// What the signature opens to under the public key (raw), or nothing.
std::vector<uint8_t> RawOpen(const uint8_t* sig, size_t sigSize)
{
    const RSA* rsa = EVP_PKEY_get0_RSA(g_keys.issuerPublic[0]);
    std::vector<uint8_t> block(kRsaSize);
    if (sigSize != kRsaSize ||
        RSA_public_decrypt(int(sigSize), sig, block.data(), const_cast<RSA*>(rsa),
                           RSA_NO_PADDING) != int(kRsaSize))
        return {};
    return block;
}

void CompareRsa(int check, const uint8_t* sig, size_t sigSize, const uint8_t* digest)
{
    const bool ours = tavro::CryptSignatureVerify(OurIssuerKey(), sig, sigSize, digest);
    const bool theirs = OpensslRsaVerify(sig, sigSize, digest);
    Agreed(check, ours && theirs);
    if (ours == theirs) return;
    if (ours && IsBlockWithoutParameters(RawOpen(sig, sigSize), digest)) return;
    Disagree(ours ? "RSA: ours accepts what OpenSSL refuses"
                  : "RSA: ours refuses what OpenSSL accepts");
}

void RsaBlock(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> block(kRsaSize, 0);
    std::memcpy(block.data(), data, size < kRsaSize ? size : kRsaSize);
    block[0] = 0;  // below the modulus, whose top byte is not zero
    const RSA* rsa = EVP_PKEY_get0_RSA(g_keys.issuerPrivate);
    std::vector<uint8_t> sig(kRsaSize);
    if (RSA_private_encrypt(int(kRsaSize), block.data(), sig.data(), const_cast<RSA*>(rsa),
                            RSA_NO_PADDING) != int(kRsaSize))
        return;
    CompareRsa(0, sig.data(), sig.size(), block.data() + kRsaSize - kSha1Size);
}

void RsaRaw(const uint8_t* data, size_t size)
{
    if (size < kSha1Size) return;
    CompareRsa(1, data + kSha1Size, size - kSha1Size, data);
}

// --- DSA ---------------------------------------------------------------------------------

// The hashed value as OpenSSL takes it (big-endian bytes of the integer whose 32-bit words,
// least significant first, are the SHA-1 state words h0..h4), from OpenSSL's SHA-1 digest
// (h0..h4, each big-endian).
void OpensslHashedValue(const uint8_t* message, size_t size, uint8_t out[kSha1Size])
{
    uint8_t digest[kSha1Size];
    SHA1(message, size, digest);
    for (int word = 0; word < 5; ++word) std::memcpy(out + 4 * (4 - word), digest + 4 * word, 4);
}

bool OpensslDsaVerify(const uint8_t* message, size_t size, const uint8_t sig[40])
{
    uint8_t hashed[kSha1Size];
    OpensslHashedValue(message, size, hashed);
    DSA_SIG* s = DSA_SIG_new();
    BIGNUM* r = BN_lebin2bn(sig, kDsaPartSize, nullptr);
    BIGNUM* ss = BN_lebin2bn(sig + kDsaPartSize, kDsaPartSize, nullptr);
    DSA_SIG_set0(s, r, ss);
    const bool ok = DSA_do_verify(hashed, kSha1Size, s, g_keys.textKey) == 1;
    DSA_SIG_free(s);
    return ok;
}

// Signs with OpenSSL: r and s little-endian into sig.
bool OpensslDsaSign(const uint8_t* message, size_t size, uint8_t sig[40])
{
    uint8_t hashed[kSha1Size];
    OpensslHashedValue(message, size, hashed);
    DSA_SIG* s = DSA_do_sign(hashed, kSha1Size, g_keys.textKey);
    if (!s) return false;
    const BIGNUM *r, *ss;
    DSA_SIG_get0(s, &r, &ss);
    const bool ok = BN_bn2lebinpad(r, sig, kDsaPartSize) == int(kDsaPartSize) &&
                    BN_bn2lebinpad(ss, sig + kDsaPartSize, kDsaPartSize) == int(kDsaPartSize);
    DSA_SIG_free(s);
    return ok;
}

void DsaCore(uint8_t mode, const uint8_t* data, size_t size)
{
    if (size < 40) return;
    const uint8_t* message = data + 40;
    const size_t messageSize = size - 40;
    uint8_t sig[40] = {};
    if (mode & 8) {
        if (!OpensslDsaSign(message, messageSize, sig)) return;
        for (int i = 0; i < 40; ++i) sig[i] ^= data[i];
    } else {
        std::memcpy(sig, data, 40);
    }
    uint32_t state[5];
    tavro::TextSignatureHash(message, messageSize, state);
    const bool ours = tavro::DsaVerifyCore(tavro::BuiltInTextKey(), state, sig) == tavro::kDsaValid;
    const bool theirs = OpensslDsaVerify(message, messageSize, sig);
    Agreed(2, ours && theirs);
    if (ours != theirs)
        Disagree(ours ? "DSA: ours accepts what OpenSSL refuses"
                      : "DSA: ours refuses what OpenSSL accepts");
}

// --- Signed texts ------------------------------------------------------------------------

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The text format as documented: the signed region ends at the first "sign=" (not at the
// start); the value is the rest of that line and must be 80 characters; only line ends may
// follow it; each pair of characters is one byte (a pair that is not valid hex counts as its
// valid leading digit, or 0).
bool ReferenceTextCheck(const std::string& text)
{
    const size_t at = text.find("sign=");
    if (at == std::string::npos || at == 0) return false;
    const size_t start = at + 5;
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    if (end - start != kTextValueDigits) return false;
    if (text.find_first_not_of("\r\n", end) != std::string::npos) return false;
    uint8_t sig[40];
    for (size_t i = 0; i < 40; ++i) {
        const int hi = HexDigit(text[start + 2 * i]), lo = HexDigit(text[start + 2 * i + 1]);
        sig[i] = uint8_t(hi < 0 ? 0 : lo < 0 ? hi : hi * 16 + lo);
    }
    return OpensslDsaVerify(reinterpret_cast<const uint8_t*>(text.data()), at, sig);
}

void SignedText(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.substr(0, text.find('\0'));  // the check takes a zero-terminated text
    if (text.find("sign=") == std::string::npos && !text.empty()) {
        uint8_t sig[40];
        if (!OpensslDsaSign(reinterpret_cast<const uint8_t*>(text.data()), text.size(), sig))
            return;
        text += "sign=";
        for (uint8_t b : sig) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", b);
            text += hex;
        }
        text += "\r\n";
    }
    const bool ours = tavro::VerifyTextSignatureWith(tavro::BuiltInTextKey(), text.c_str());
    const bool theirs = ReferenceTextCheck(text);
    Agreed(4, ours && theirs);
    if (ours != theirs)
        Disagree(ours ? "text: ours accepts what OpenSSL refuses"
                      : "text: ours refuses what OpenSSL accepts");
}

// --- Certificates ------------------------------------------------------------------------

std::string NameDer(X509_NAME* name)
{
    unsigned char* der = nullptr;
    const int len = i2d_X509_NAME(name, &der);
    std::string out = len > 0 ? std::string(reinterpret_cast<char*>(der), size_t(len)) : "";
    OPENSSL_free(der);
    return out;
}

bool ReferenceCertificateCheck(const uint8_t* data, size_t size)
{
    const tavro::FileSignatureAnchors& anchors = tavro::BuiltInFileAnchors();
    const unsigned char* p = data;
    X509* cert = d2i_X509(nullptr, &p, long(size));
    if (!cert) return false;
    bool ok = p == data + size && X509_get_signature_nid(cert) == NID_sha1WithRSAEncryption &&
              NameDer(X509_get_subject_name(cert)) ==
                  std::string(reinterpret_cast<const char*>(anchors.subject), anchors.subjectSize);
    if (ok) {
        const std::string issuer = NameDer(X509_get_issuer_name(cert));
        ok = false;
        for (int i = 0; i < 2; ++i) {
            const tavro::PinnedIssuer& pinned = anchors.issuers[i];
            if (issuer != std::string(reinterpret_cast<const char*>(pinned.name), pinned.nameSize))
                continue;
            ok = X509_verify(cert, g_keys.issuerPublic[i]) == 1;
            break;
        }
    }
    X509_free(cert);
    return ok;
}

void Certificate(const uint8_t* data, size_t size)
{
    const bool ours = tavro::VerifySigningCertificate(tavro::BuiltInFileAnchors(), data, size);
    const bool theirs = ReferenceCertificateCheck(data, size);
    Agreed(3, ours && theirs);
    if (ours != theirs)
        Disagree(ours ? "certificate: ours accepts what OpenSSL refuses"
                      : "certificate: ours refuses what OpenSSL accepts");
}

// --- SHA-256 and RSA/SHA-256 (area statements) ------------------------------------------

void Sha256Pieces(const uint8_t* data, size_t size)
{
    uint8_t theirs[kSha256Size], ours[kSha256Size];
    SHA256(data, size, theirs);
    tavro::Sha256 h;
    // Piece lengths from the payload's own bytes (1 to 256), cycling.
    size_t at = 0, choice = 0;
    while (at < size) {
        const size_t piece = std::min<size_t>(size - at, size_t(data[choice++ % size]) + 1);
        h.Update(data + at, piece);
        at += piece;
    }
    h.Finish(ours);
    Agreed(5, true);
    if (std::memcmp(ours, theirs, kSha256Size) != 0) Disagree("SHA-256: digests differ");
}

void CompareRsaSha256(const uint8_t* sig, size_t sigSize, const uint8_t* digest)
{
    const bool ours = tavro::RsaSha256SignatureVerify(tvarea::BuiltInAreaKeys().keys[0].key, sig,
                                                      sigSize, digest);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(g_keys.areaPrivate, nullptr);
    const bool theirs = ctx && EVP_PKEY_verify_init(ctx) == 1 &&
                        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
                        EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256()) == 1 &&
                        EVP_PKEY_verify(ctx, sig, sigSize, digest, kSha256Size) == 1;
    EVP_PKEY_CTX_free(ctx);
    Agreed(6, ours && theirs);
    if (ours != theirs)
        Disagree(ours ? "RSA/SHA-256: ours accepts what OpenSSL refuses"
                      : "RSA/SHA-256: ours refuses what OpenSSL accepts");
}

void RsaSha256(uint8_t mode, const uint8_t* data, size_t size)
{
    if (mode & 2) {
        if (size >= kSha256Size) CompareRsaSha256(data + kSha256Size, size - kSha256Size, data);
        return;
    }
    std::vector<uint8_t> block(kAreaRsaSize, 0);
    std::memcpy(block.data(), data, size < kAreaRsaSize ? size : kAreaRsaSize);
    block[0] = 0;  // below the modulus, whose top byte is not zero
    const RSA* rsa = EVP_PKEY_get0_RSA(g_keys.areaPrivate);
    std::vector<uint8_t> sig(kAreaRsaSize);
    if (RSA_private_encrypt(int(kAreaRsaSize), block.data(), sig.data(), const_cast<RSA*>(rsa),
                            RSA_NO_PADDING) != int(kAreaRsaSize))
        return;
    CompareRsaSha256(sig.data(), sig.size(), block.data() + kAreaRsaSize - kSha256Size);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_keys.issuerPrivate = ReadPrivate("issuer1.key");
    g_keys.issuerPublic[0] = ReadCertificateKey("issuer1.crt");
    g_keys.issuerPublic[1] = ReadCertificateKey("issuer2.crt");
    EVP_PKEY* text = ReadPrivate("text-key.pem");
    g_keys.textKey = text ? EVP_PKEY_get1_DSA(text) : nullptr;
    EVP_PKEY_free(text);
    g_keys.areaPrivate = ReadPrivate("area-key.pem");
    const RSA* area = g_keys.areaPrivate ? EVP_PKEY_get0_RSA(g_keys.areaPrivate) : nullptr;
    if (!area || RSA_size(area) != int(kAreaRsaSize) ||
        tvarea::BuiltInAreaKeys().keys[0].key.modulusSize != kAreaRsaSize) {
        std::fprintf(stderr, "the area key of %s is not the built-in 3072-bit one\n",
                     TAVRO_FUZZ_KEYS);
        std::abort();
    }
    if (!g_keys.issuerPrivate || !g_keys.issuerPublic[0] || !g_keys.issuerPublic[1] ||
        !g_keys.textKey) {
        std::fprintf(stderr, "cannot read the key set in %s\n", TAVRO_FUZZ_KEYS);
        std::abort();
    }
    std::atexit(PrintAccepted);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    if (mode >= kAreaChecks) {
        if (mode & 1)
            RsaSha256(mode, data + 1, size - 1);
        else
            Sha256Pieces(data + 1, size - 1);
        return 0;
    }
    switch (mode % 5) {
        case 0: RsaBlock(data + 1, size - 1); break;
        case 1: RsaRaw(data + 1, size - 1); break;
        case 2: DsaCore(mode, data + 1, size - 1); break;
        case 3: Certificate(data + 1, size - 1); break;
        default: SignedText(data + 1, size - 1); break;
    }
    return 0;
}
