// The maker's key set: the text-signature DSA key (512-bit p, 160-bit q), two issuing
// authorities and the code-signing certificate they issue, and the public anchor file the
// updater's built-in anchors are generated from. Used by tvsign and, at configure time, by
// the build to make the development key set and the anchor source.
#pragma once
#include <string>

namespace tvsign {

// File names inside a key-set folder.
constexpr const char* kTextKeyFile = "text-key.pem";          // DSA private key (secret)
constexpr const char* kTextPublicFile = "text-pub.pem";       // DSA public key
constexpr const char* kSignerKeyFile = "signer.key";          // code-signing key (secret)
constexpr const char* kSignerChainFile = "signer-chain.pem";  // signer certificate + issuer
constexpr const char* kAnchorsFile = "anchors.pem";           // public anchors for the build
constexpr unsigned kPrivateKeyMode = 0600;                    // private key files: owner only

// Writes a new key set into dir (created; must not hold one already). With testMaterial
// it adds certificates the tests need: the pinned subject issued by an unpinned authority
// ("rogue-*"), another subject issued by the first authority ("other-*"), and the pinned
// subject issued by the second authority ("signer2-*").
bool GenerateKeySet(const std::string& dir, bool testMaterial, std::string& error);

// Reads an anchor file (PEM: the text-signature public key, the signing certificate, then
// the two issuing authorities' certificates) and writes the C++ source of the updater's
// built-in anchors.
bool WriteAnchorsSource(const std::string& anchorsPem, const std::string& outCpp,
                        std::string& error);

// Test material for the RSA block check: raw private-key operations on PKCS #1 blocks over
// the SHA-1 of "tavro", well-formed and damaged ones ("*.sig"), and the key's modulus
// ("modulus.bin", big-endian).
bool WriteRsaTestBlocks(const std::string& keyFile, const std::string& outDir, std::string& error);

// Test material for the certificate check: a certificate of the pinned subject (with the
// signer's public key) that carries the first pinned issuer's name but is signed by a fresh
// key of its own, written as a one-certificate chain.
bool WriteForgedIssuerChain(const std::string& keyDir, const std::string& outPem,
                            std::string& error);

// How WriteResignedAttributes changes the signer's authenticated attributes.
enum class DigestAttribute { kKeep, kWrong, kMissing };
// Test material for the attribute check: a copy of a signed program whose messageDigest
// attribute is kept, replaced by a wrong value or removed, the attributes then signed again
// with keyFile, so that only the attribute itself is wrong.
bool WriteResignedAttributes(const std::string& inPe, DigestAttribute change,
                             const std::string& keyFile, const std::string& outPe,
                             std::string& error);

}  // namespace tvsign
