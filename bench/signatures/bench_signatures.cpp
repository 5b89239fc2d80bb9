// Signature checks against OpenSSL and osslsigncode, side by side on the same input:
// DSA text-signature verification, RSA signature verification (SHA-1, and SHA-256 with the
// 3072-bit area key), SHA-1 and SHA-256 throughput, and the whole code-signature check of a
// 10 MB program. Prints times and ratios (ours / peer); for SHA-256 also the throughput ratio.
//   bench_signatures KEYDIR SIGNED-10MB-PROGRAM
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/bn.h>
#include <openssl/dsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "FileSignature.h"
#include "RsaVerify.h"
#include "Sha1.h"
#include "Sha256.h"
#include "TextSignature.h"
#include "UniqueHandle.h"

namespace {

using Clock = std::chrono::steady_clock;

// Best of five rounds of `iterations` calls, in microseconds per call.
double Measure(int iterations, const std::function<void()>& f)
{
    // Starts far above any real time, so the first round always sets best. Keeping the minimum of
    // the five rounds discards rounds slowed by outside noise.
    double best = 1e300;
    for (int round = 0; round < 5; ++round) {
        auto t0 = Clock::now();
        for (int i = 0; i < iterations; ++i) f();
        double us =
            std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / iterations;
        if (us < best) best = us;
    }
    return best;
}

void Report(const char* what, double ours, double peer, const char* peerName)
{
    // The ratio is ours divided by peer, so below 1 means ours is faster: 50 us against 100 us
    // prints 0.50.
    std::printf("%-44s ours %10.2f us   %-22s %10.2f us   ratio %.2f\n", what, ours, peerName, peer,
                ours / peer);
}

EVP_PKEY* ReadKey(const std::string& path)
{
    const tavro::UniqueStdioFile f(std::fopen(path.c_str(), "r"));
    if (!f) return nullptr;
    // Returns null if the PEM does not parse; the caller owns the returned key and frees it with
    // EVP_PKEY_free.
    return PEM_read_PrivateKey(f.get(), nullptr, nullptr, nullptr);
}

// Each timed call stores its result here; because the variable is volatile, the compiler cannot
// drop the calls as unused.
volatile int g_sink;

}  // namespace

int main(int argc, char** argv)
{
    // Exits with 2 for a wrong argument count and with 1 for every later failure.
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_signatures KEYDIR SIGNED-PROGRAM\n");
        return 2;
    }
    const std::string keys = argv[1], program = argv[2];
    EVP_PKEY* dsaKey = ReadKey(keys + "/text-key.pem");
    EVP_PKEY* rsaKey = ReadKey(keys + "/signer.key");
    if (!dsaKey || !rsaKey) {
        std::fprintf(stderr, "can't read the keys in %s\n", keys.c_str());
        return 1;
    }

    // DSA: one signed text, verified whole by ours; OpenSSL hashes the same region and
    // verifies the same (r, s) for the same H.
    std::string region;
    for (int i = 0; i < 6; ++i)
        region += "srv" + std::to_string(i) + "=http://update" + std::to_string(i) + ".example/\n";
    // digest is reused below as the SHA-1 input to the RSA signature.
    unsigned char digest[20], h[20];
    SHA1(reinterpret_cast<const unsigned char*>(region.data()), region.size(), digest);
    // Reverses the order of the five 4-byte words of the SHA-1 digest while keeping the bytes
    // inside each word: h[0..3] = digest[16..19], ..., h[16..19] = digest[0..3]. OpenSSL signs
    // this H, and the VerifyTextSignature check below stops the run unless ours derives the same
    // value from the region.
    for (int i = 0; i < 5; ++i) std::memcpy(h + 4 * i, digest + 4 * (4 - i), 4);
    EVP_PKEY_CTX* sctx = EVP_PKEY_CTX_new(dsaKey, nullptr);
    unsigned char der[128];
    size_t derLength = sizeof der;
    EVP_PKEY_sign_init(sctx);
    EVP_PKEY_sign(sctx, der, &derLength, h, 20);
    const unsigned char* p = der;
    // Parses the DER signature into r and s. der and derLength stay untouched, because the OpenSSL
    // side verifies the DER form.
    DSA_SIG* sig = d2i_DSA_SIG(nullptr, &p, long(derLength));
    const BIGNUM *r, *s;
    DSA_SIG_get0(sig, &r, &s);
    unsigned char rs[40];
    // Writes r and then s as 20 little-endian bytes each, zero-padded, so rs is always 40 bytes;
    // for example r = 1 gives rs[0] = 0x01 and rs[1..19] = 0.
    BN_bn2lebinpad(r, rs, 20);
    BN_bn2lebinpad(s, rs + 20, 20);
    std::string text = region + "sign=";
    // Two hex digits plus the terminating NUL; the loop appends 80 uppercase hex digits after
    // "sign=".
    char hex[3];
    for (unsigned char b : rs) {
        std::snprintf(hex, sizeof hex, "%02X", b);
        text += hex;
    }
    text += "\n";
    if (!tavro::VerifyTextSignature(text.c_str())) {
        std::fprintf(stderr, "the benchmark text does not verify (wrong key set?)\n");
        return 1;
    }
    EVP_PKEY_CTX* vctx = EVP_PKEY_CTX_new(dsaKey, nullptr);
    EVP_PKEY_verify_init(vctx);
    double ours = Measure(2000, [&] { g_sink = tavro::VerifyTextSignature(text.c_str()); });
    // Hashes the region inside the timed call, as ours must, so both sides pay for the SHA-1; the
    // result d is not used.
    double peer = Measure(2000, [&] {
        unsigned char d[20];
        SHA1(reinterpret_cast<const unsigned char*>(region.data()), region.size(), d);
        g_sink = EVP_PKEY_verify(vctx, der, derLength, h, 20);
    });
    Report("DSA text signature (512/160), with SHA-1", ours, peer, "OpenSSL DSA verify");

    // RSA 2048 with e = 65537: a SHA-1 DigestInfo signed by OpenSSL.
    EVP_PKEY_CTX* rctx = EVP_PKEY_CTX_new(rsaKey, nullptr);
    unsigned char rsaSig[512];
    size_t rsaLength = sizeof rsaSig;
    EVP_PKEY_sign_init(rctx);
    EVP_PKEY_CTX_set_rsa_padding(rctx, RSA_PKCS1_PADDING);
    EVP_PKEY_CTX_set_signature_md(rctx, EVP_sha1());
    // With PKCS #1 padding and SHA-1 set, OpenSSL wraps the 20-byte digest in a DigestInfo before
    // signing; rsaLength becomes the real signature length, 256 bytes for a 2048-bit key.
    EVP_PKEY_sign(rctx, rsaSig, &rsaLength, digest, 20);
    const RSA* rsa = EVP_PKEY_get0_RSA(rsaKey);
    const BIGNUM *n, *e;
    RSA_get0_key(rsa, &n, &e, nullptr);
    // BN_num_bytes and BN_bn2bin give the minimal big-endian bytes with no padding, so e = 65537
    // becomes the three bytes 01 00 01.
    std::vector<unsigned char> mod(BN_num_bytes(n)), ex(BN_num_bytes(e));
    BN_bn2bin(n, mod.data());
    BN_bn2bin(e, ex.data());
    tavro::RsaPublicKey pub{mod.data(), mod.size(), ex.data(), ex.size()};
    // Confirms that ours accepts the signature before anything is timed, so the timing never
    // measures a rejecting path.
    if (!tavro::CryptSignatureVerify(pub, rsaSig, rsaLength, digest)) {
        std::fprintf(stderr, "the RSA signature does not verify with our code\n");
        return 1;
    }
    EVP_PKEY_CTX* rvctx = EVP_PKEY_CTX_new(rsaKey, nullptr);
    EVP_PKEY_verify_init(rvctx);
    EVP_PKEY_CTX_set_rsa_padding(rvctx, RSA_PKCS1_PADDING);
    EVP_PKEY_CTX_set_signature_md(rvctx, EVP_sha1());
    ours = Measure(2000,
                   [&] { g_sink = tavro::CryptSignatureVerify(pub, rsaSig, rsaLength, digest); });
    peer = Measure(2000, [&] { g_sink = EVP_PKEY_verify(rvctx, rsaSig, rsaLength, digest, 20); });
    Report("RSA 2048 signature (PKCS #1 v1.5, SHA-1)", ours, peer, "OpenSSL RSA verify");

    // SHA-1 over 16 MB.
    std::vector<unsigned char> data(16 << 20);
    // Fills the buffer with a fixed pattern, so every run hashes the same bytes.
    for (size_t i = 0; i < data.size(); ++i) data[i] = (unsigned char)(i * 2654435761u >> 13);
    ours = Measure(3, [&] {
        unsigned char d[20];
        tavro::Sha1Digest(data.data(), data.size(), d);
        g_sink = d[0];
    });
    peer = Measure(3, [&] {
        unsigned char d[20];
        SHA1(data.data(), data.size(), d);
        g_sink = d[0];
    });
    Report("SHA-1 of 16 MB", ours, peer, "OpenSSL SHA1");
    // Converts microseconds per call to MB/s: 16 / 40000 us * 1e6 = 400 MB/s.
    std::printf("%-44s ours %10.0f MB/s  %-22s %10.0f MB/s\n", "SHA-1 throughput",
                16.0 / ours * 1e6, "OpenSSL", 16.0 / peer * 1e6);

    // SHA-256 over 64 MiB, the hash of every object of an update area.
    std::vector<unsigned char> big(64 << 20);
    for (size_t i = 0; i < big.size(); ++i) big[i] = (unsigned char)(i * 2654435761u >> 13);
    ours = Measure(3, [&] {
        unsigned char d[32];
        tavro::Sha256Digest(big.data(), big.size(), d);
        g_sink = d[0];
    });
    peer = Measure(3, [&] {
        unsigned char d[32];
        SHA256(big.data(), big.size(), d);
        g_sink = d[0];
    });
    Report("SHA-256 of 64 MiB", ours, peer, "OpenSSL SHA256");
    // The factor 1.048576 turns 64 MiB into 67.1 decimal MB. The throughput ratio is peer over
    // ours, the inverse of the time ratio, so above 1 means ours is faster.
    std::printf("%-44s ours %10.0f MB/s  %-22s %10.0f MB/s   throughput ratio %.2f\n",
                "SHA-256 throughput", 64.0 * 1.048576 / ours * 1e6, "OpenSSL",
                64.0 * 1.048576 / peer * 1e6, peer / ours);

    // RSA 3072 over SHA-256 with the current area key, signed by OpenSSL (EVP, PKCS #1 v1.5).
    EVP_PKEY* areaKey = ReadKey(keys + "/area-key.pem");
    if (!areaKey) {
        std::fprintf(stderr, "can't read the area key in %s\n", keys.c_str());
        return 1;
    }
    unsigned char digest256[32];
    // Signs the digest of a fixed 5-byte string; only the verify cost is measured, not the
    // content.
    SHA256(reinterpret_cast<const unsigned char*>("tavro"), 5, digest256);
    EVP_PKEY_CTX* actx = EVP_PKEY_CTX_new(areaKey, nullptr);
    unsigned char areaSig[512];
    size_t areaLength = sizeof areaSig;
    EVP_PKEY_sign_init(actx);
    EVP_PKEY_CTX_set_rsa_padding(actx, RSA_PKCS1_PADDING);
    EVP_PKEY_CTX_set_signature_md(actx, EVP_sha256());
    EVP_PKEY_sign(actx, areaSig, &areaLength, digest256, 32);
    const RSA* areaRsa = EVP_PKEY_get0_RSA(areaKey);
    // Reuses n and e, which now point into areaKey; the vectors copy the bytes before areaKey is
    // freed.
    RSA_get0_key(areaRsa, &n, &e, nullptr);
    std::vector<unsigned char> areaMod(BN_num_bytes(n)), areaEx(BN_num_bytes(e));
    BN_bn2bin(n, areaMod.data());
    BN_bn2bin(e, areaEx.data());
    const tavro::RsaPublicKey areaPub{areaMod.data(), areaMod.size(), areaEx.data(), areaEx.size()};
    if (!tavro::RsaSha256SignatureVerify(areaPub, areaSig, areaLength, digest256)) {
        std::fprintf(stderr, "the RSA/SHA-256 signature does not verify with our code\n");
        return 1;
    }
    EVP_PKEY_CTX* avctx = EVP_PKEY_CTX_new(areaKey, nullptr);
    EVP_PKEY_verify_init(avctx);
    EVP_PKEY_CTX_set_rsa_padding(avctx, RSA_PKCS1_PADDING);
    EVP_PKEY_CTX_set_signature_md(avctx, EVP_sha256());
    ours = Measure(500, [&] {
        g_sink = tavro::RsaSha256SignatureVerify(areaPub, areaSig, areaLength, digest256);
    });
    peer =
        Measure(500, [&] { g_sink = EVP_PKEY_verify(avctx, areaSig, areaLength, digest256, 32); });
    Report("RSA 3072 signature (PKCS #1 v1.5, SHA-256)", ours, peer, "OpenSSL RSA verify");
    EVP_PKEY_CTX_free(actx);
    EVP_PKEY_CTX_free(avctx);
    EVP_PKEY_free(areaKey);

    // The whole check of a signed 10 MB program against osslsigncode's own check of it.
    std::wstring wide(program.begin(), program.end());
    if (!tavro::VerifyFileSignature(wide.c_str())) {
        std::fprintf(stderr, "%s does not verify with our code\n", program.c_str());
        return 1;
    }
    ours = Measure(3, [&] { g_sink = tavro::VerifyFileSignature(wide.c_str()); });
    // Both paths are inside single quotes, and all output is discarded; only the exit status
    // counts.
    std::string command = "osslsigncode verify -CAfile '" + keys + "/issuer1.crt' -in '" + program +
                          "' > /dev/null 2>&1";
    // Any nonzero status from std::system counts as failure, whether osslsigncode rejected the
    // file or could not run.
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "osslsigncode does not verify %s\n", program.c_str());
        return 1;
    }
    // Each call starts a shell and a new osslsigncode process, so the peer time includes process
    // start-up; hence one call per round.
    peer = Measure(1, [&] { g_sink = std::system(command.c_str()); });
    Report("code signature of a 10 MB program", ours, peer, "osslsigncode verify");

    // The area-key contexts were already freed after their section; these are the remaining
    // contexts, the parsed DSA signature and the first two keys.
    EVP_PKEY_CTX_free(sctx);
    EVP_PKEY_CTX_free(vctx);
    EVP_PKEY_CTX_free(rctx);
    EVP_PKEY_CTX_free(rvctx);
    DSA_SIG_free(sig);
    EVP_PKEY_free(dsaKey);
    EVP_PKEY_free(rsaKey);
    return 0;
}
