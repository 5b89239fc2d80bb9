// The maker's key set: the text-signature DSA key (512-bit p, 160-bit q), two issuing
// authorities and the code-signing certificate they issue, the two area keys (RSA 3072,
// current and next) that sign update-area statements, and the public anchor file the
// updater's built-in anchors are generated from. Used by tvsign and, at configure time, by
// the build to make the development key set and the anchor source.
#pragma once
#include <string>

namespace tvsign {

// File names inside a key-set folder.
constexpr const char* kTextKeyFile = "text-key.pem";           // DSA private key (secret)
constexpr const char* kTextPublicFile = "text-pub.pem";        // DSA public key
constexpr const char* kSignerKeyFile = "signer.key";           // code-signing key (secret)
constexpr const char* kSignerChainFile = "signer-chain.pem";   // signer certificate + issuer
constexpr const char* kAnchorsFile = "anchors.pem";            // public anchors for the build
constexpr const char* kAreaKeyFile = "area-key.pem";           // current area key (secret)
constexpr const char* kAreaNextKeyFile = "area-next-key.pem";  // next area key (secret)
constexpr const char* kAreaWeakKeyFile = "area-weak-key.pem";  // test material: 2048 bits
constexpr unsigned kPrivateKeyMode = 0600;                     // private key files: owner only

// Writes a new key set into dir (created; must not hold one already). With testMaterial
// it adds certificates the tests need: the pinned subject issued by an unpinned authority
// ("rogue-*"), another subject issued by the first authority ("other-*"), the pinned
// subject issued by the second authority ("signer2-*"), and an area key of 2048 bits.
bool GenerateKeySet(const std::string& dir, bool testMaterial, std::string& error);

// Reads an anchor file (PEM: the text-signature public key, the signing certificate, the
// two issuing authorities' certificates, then the current and the next area public key)
// and writes the C++ source of the updater's built-in anchors. An area key absent from the
// file is built in with size 0 (no statement verifies with it).
bool WriteAnchorsSource(const std::string& anchorsPem, const std::string& outCpp,
                        std::string& error);

// Test material for the RSA block check: raw private-key operations on PKCS #1 blocks over
// the SHA-1 of "tavro", well-formed and damaged ones ("*.sig"), and the key's modulus
// ("modulus.bin", big-endian).
bool WriteRsaTestBlocks(const std::string& keyFile, const std::string& outDir, std::string& error);

// Test material for the RSA/SHA-256 check of area statements: the same over the SHA-256 of
// "tavro" ("sha256-*.sig": well-formed, damaged, other DigestInfo forms) and the modulus
// ("sha256-modulus.bin").
bool WriteRsaSha256TestBlocks(const std::string& keyFile, const std::string& outDir,
                              std::string& error);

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
