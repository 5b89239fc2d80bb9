// RSA block check: a well-formed PKCS #1 v1.5 block with a SHA-1 DigestInfo verifies, with
// NULL or absent parameters; a padding byte other than FF, fewer than eight padding bytes,
// bytes after the DigestInfo, anything else in the algorithm sequence, a length form other
// than DER's, another block type or another digest fail; so do a signature not below the
// modulus and a signature of the wrong length.
#include <gtest/gtest.h>

#include <string>

#include "RsaVerify.h"
#include "Sha1.h"
#include "SignatureTestData.h"

namespace {

struct Block {
    const char* file;
    bool valid;
    const char* reason;  // of a refusal
};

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
    const uint8_t exponent[3] = {0x01, 0x00, 0x01};
    const tavro::RsaPublicKey key{reinterpret_cast<const uint8_t*>(modulus.data()), modulus.size(),
                                  exponent, 3};
    uint8_t digest[20];
    tavro::Sha1Digest("tavro", 5, digest);
    for (const Block& b : kBlocks) {
        SCOPED_TRACE(b.file);
        const std::string sig = sigtest::ReadData(b.file);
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
    EXPECT_FALSE(tavro::CryptSignatureVerify(key, reinterpret_cast<const uint8_t*>(modulus.data()),
                                             modulus.size(), digest));
    EXPECT_TRUE(trace.Saw("can't reverse copy signature"));
    const std::string longer = std::string(1, '\x01') + good;
    EXPECT_FALSE(tavro::CryptSignatureVerify(key, reinterpret_cast<const uint8_t*>(longer.data()),
                                             longer.size(), digest));
    EXPECT_FALSE(tavro::CryptSignatureVerify(key, reinterpret_cast<const uint8_t*>(good.data()),
                                             good.size() - 1, digest));
}

}  // namespace
