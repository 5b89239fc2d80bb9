// RSA block check: a well-formed PKCS #1 v1.5 block with a SHA-1 DigestInfo verifies, with
// NULL or absent parameters; a padding byte other than FF, fewer than eight padding bytes,
// bytes after the DigestInfo, anything else in the algorithm sequence, a length form other
// than DER's, another block type or another digest fail; so do a signature not below the
// modulus and a signature of the wrong length. The SHA-256 check of area statements accepts
// only the one block it builds itself (NULL parameters), of exactly the modulus length.
#include <gtest/gtest.h>

#include <string>

#include "RsaVerify.h"
#include "Sha1.h"
#include "Sha256.h"
#include "SignatureTestData.h"

namespace {

// One block file, whether it must verify, and for a refusal the text the trace must show.
struct Block {
    const char* file;
    bool valid;
    const char* reason;  // of a refusal
};

// Every padding or framing fault reports one reason, a wrong digest its own, and any defect in the
// algorithm sequence or a non-DER length a third.
const Block kBlocks[] = {
    {"good.sig", true, ""},
    {"params-absent.sig", true, ""},
    {"padding-not-ff.sig", false, "can't find digest info"},
    {"trailing-byte.sig", false, "can't find digest info"},
    {"short-padding.sig", false, "can't find digest info"},
    {"block-type-2.sig", false, "can't find digest info"},
    {"other-digest.sig", false, "invalid hash value"},
    {"params-garbage.sig", false, "invalid digest info parameters"},
    {"params-null-then-more.sig", false, "invalid digest info parameters"},
    {"params-not-null.sig", false, "invalid digest info parameters"},
    {"long-form-length.sig", false, "invalid digest info parameters"},
};

TEST(RsaVerify, OnlyWellFormedBlocksWithTheDigestVerify)
{
    const std::string modulus = sigtest::ReadData("modulus.bin");
    // Public exponent 65537 as three big-endian bytes.
    const uint8_t exponent[3] = {0x01, 0x00, 0x01};
    const tavro::RsaPublicKey key{reinterpret_cast<const uint8_t*>(modulus.data()), modulus.size(),
                                  exponent, 3};
    uint8_t digest[20];
    // The blocks carry the SHA-1 of the five bytes "tavro".
    tavro::Sha1Digest("tavro", 5, digest);
    for (const Block& b : kBlocks) {
        SCOPED_TRACE(b.file);
        const std::string sig = sigtest::ReadData(b.file);
        // Every file is exactly the modulus length, so each refusal comes from the block's
        // contents.
        ASSERT_EQ(sig.size(), modulus.size());
        sigtest::TraceRecorder trace;
        EXPECT_EQ(tavro::CryptSignatureVerify(key, reinterpret_cast<const uint8_t*>(sig.data()),
                                              sig.size(), digest),
                  b.valid);
        if (!b.valid) EXPECT_TRUE(trace.Saw(b.reason));
    }
}

TEST(RsaVerify, SignatureNotBelowTheModulusOrOfAnotherLengthFails)
{
    const std::string modulus = sigtest::ReadData("modulus.bin");
    const std::string good = sigtest::ReadData("good.sig");
    const uint8_t exponent[3] = {0x01, 0x00, 0x01};
    const tavro::RsaPublicKey key{reinterpret_cast<const uint8_t*>(modulus.data()), modulus.size(),
                                  exponent, 3};
    uint8_t digest[20];
    tavro::Sha1Digest("tavro", 5, digest);
    sigtest::TraceRecorder trace;
    // The modulus itself is as long as a signature but not below the modulus, and is refused with
    // the trace shown.
    EXPECT_FALSE(tavro::CryptSignatureVerify(key, reinterpret_cast<const uint8_t*>(modulus.data()),
                                             modulus.size(), digest));
    EXPECT_TRUE(trace.Saw("can't reverse copy signature"));
    // One 0x01 byte in front makes the signature a byte longer than the modulus; the next call
    // passes the good one a byte short.
    const std::string longer = std::string(1, '\x01') + good;
    EXPECT_FALSE(tavro::CryptSignatureVerify(key, reinterpret_cast<const uint8_t*>(longer.data()),
                                             longer.size(), digest));
    EXPECT_FALSE(tavro::CryptSignatureVerify(key, reinterpret_cast<const uint8_t*>(good.data()),
                                             good.size() - 1, digest));
}

// Blocks made with the development area key (3072 bits) over the SHA-256 of "tavro".
struct Sha256Block {
    const char* file;
    bool valid;
};

const Sha256Block kSha256Blocks[] = {
    {"sha256-good.sig", true},           {"sha256-padding-not-ff.sig", false},
    {"sha256-block-type-2.sig", false},  {"sha256-other-digest.sig", false},
    {"sha256-params-absent.sig", false}, {"sha256-params-garbage.sig", false},
    {"sha256-trailing-byte.sig", false}, {"sha256-sha1-info.sig", false},
};

class RsaSha256 : public ::testing::Test {
protected:
    // Reads the 3072-bit modulus (384 bytes) and hashes "tavro" with SHA-256 before each test; a
    // failed ASSERT here keeps the test body from running.
    void SetUp() override
    {
        modulus_ = sigtest::ReadData("sha256-modulus.bin");
        ASSERT_EQ(modulus_.size(), 384u);
        key_ = tavro::RsaPublicKey{reinterpret_cast<const uint8_t*>(modulus_.data()),
                                   modulus_.size(), kExponent, sizeof kExponent};
        tavro::Sha256Digest("tavro", 5, digest_);
    }
    bool Verify(const std::string& sig) const
    {
        return tavro::RsaSha256SignatureVerify(key_, reinterpret_cast<const uint8_t*>(sig.data()),
                                               sig.size(), digest_);
    }
    static constexpr uint8_t kExponent[3] = {0x01, 0x00, 0x01};
    std::string modulus_;
    tavro::RsaPublicKey key_{};
    uint8_t digest_[tavro::kSha256DigestSize];
};

TEST_F(RsaSha256, OnlyTheExactExpectedBlockVerifies)
{
    for (const Sha256Block& b : kSha256Blocks) {
        SCOPED_TRACE(b.file);
        const std::string sig = sigtest::ReadData(b.file);
        ASSERT_EQ(sig.size(), modulus_.size());
        sigtest::TraceRecorder trace;
        EXPECT_EQ(Verify(sig), b.valid);
        // Every refused block gives the same trace, whatever it differs in, even one that is right
        // but for absent parameters or a SHA-1 DigestInfo.
        if (!b.valid) {
            EXPECT_TRUE(trace.Saw("signature block differs"));
        }
    }
}

TEST_F(RsaSha256, SignatureOfAnotherLengthOrNotBelowTheModulusFails)
{
    const std::string good = sigtest::ReadData("sha256-good.sig");
    // The unchanged signature must pass first, so each case below fails for its own change alone.
    ASSERT_TRUE(Verify(good));
    struct Case {
        const char* what;
        std::string sig;
        const char* reason;
    };
    // A wrong length gives the length reason, even a leading zero that leaves the value unchanged;
    // the modulus has the right length and fails at decryption instead.
    const Case cases[] = {
        {"one byte short", good.substr(1), "signature length differs from the modulus"},
        {"a leading zero byte more", std::string(1, '\0') + good,
         "signature length differs from the modulus"},
        {"empty", std::string(), "signature length differs from the modulus"},
        {"the modulus itself", modulus_, "can't decrypt signature"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sigtest::TraceRecorder trace;
        EXPECT_FALSE(Verify(c.sig));
        EXPECT_TRUE(trace.Saw(c.reason));
    }
}

TEST_F(RsaSha256, OtherDigestFails)
{
    uint8_t other[tavro::kSha256DigestSize];
    // "tavrp" differs from "tavro" in its last letter, so the digest differs while the signature
    // stays good for "tavro".
    tavro::Sha256Digest("tavrp", 5, other);
    const std::string good = sigtest::ReadData("sha256-good.sig");
    EXPECT_FALSE(tavro::RsaSha256SignatureVerify(
        key_, reinterpret_cast<const uint8_t*>(good.data()), good.size(), other));
}

}  // namespace
