// Key-set generation and anchor-source emission with OpenSSL.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "KeySet.h"

#include "OpensslOwned.h"
#include "TextSigner.h"

#include <openssl/bn.h>
#include <openssl/dsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace tvsign {

namespace {

// RSA size for every certificate key made here: both authorities, the update signer and the test
// certificates. WriteAnchorsSource later demands exactly 2048-bit issuer moduli, so a different
// value here makes anchor emission refuse the key set.
constexpr int kCertificateKeyBits = 2048;
// Size of both generated area keys. AreaKeysSource also uses it as its lower bound.
constexpr int kAreaKeyBits = 3072;
// Used only for the test-material key written to kAreaWeakKeyFile. It never goes into the anchor
// file, where AreaKeysSource would refuse it for being below kAreaKeyBits.
constexpr int kWeakAreaKeyBits = 2048;  // test material: an area key below the minimum

// Returns null if any keygen step fails. The context is freed on every path because `ctx` owns it,
// and the caller owns the returned key.
Owned<EVP_PKEY> NewRsaKey(int bits = kCertificateKeyBits)
{
    Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* key = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits) <= 0 ||
        EVP_PKEY_keygen(ctx.get(), &key) <= 0)
        return nullptr;
    return Owned<EVP_PKEY>(key);
}

// DSA with 512-bit p and 160-bit q (the older FIPS 186-2 sizes, which the current key
// generator refuses: x and y are therefore made here from the generated parameters).
Owned<EVP_PKEY> NewTextKey()
{
    // Only the domain parameters come from the generator here. The key pair is computed by hand
    // below.
    Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr));
    EVP_PKEY* params = nullptr;
    if (!ctx || EVP_PKEY_paramgen_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_dsa_paramgen_bits(ctx.get(), 512) <= 0 ||
        EVP_PKEY_CTX_set_dsa_paramgen_q_bits(ctx.get(), 160) <= 0 ||
        EVP_PKEY_CTX_set_dsa_paramgen_type(ctx.get(), "fips186_2") <= 0 ||
        EVP_PKEY_paramgen(ctx.get(), &params) <= 0)
        return nullptr;
    // `owner` frees the parameter key on every return below. `pd`, `p`, `q` and `g` are borrowed
    // from it, so they must not be used after `owner` goes; that is why they are duplicated before
    // being stored.
    Owned<EVP_PKEY> owner(params);
    const DSA* pd = EVP_PKEY_get0_DSA(params);
    const BIGNUM *p, *q, *g;
    DSA_get0_pqg(pd, &p, &q, &g);
    Owned<DSA> dsa(DSA_new());
    Owned<BIGNUM> x(BN_new()), y(BN_new());
    Owned<BN_CTX> bc(BN_CTX_new());
    // Draws x uniformly from [0, q) and retries on zero, so the private value always lies in [1,
    // q-1].
    do {
        if (!BN_priv_rand_range(x.get(), q)) return nullptr;
    } while (BN_is_zero(x.get()));
    // The public value y = g^x mod p.
    if (!BN_mod_exp(y.get(), g, x.get(), p, bc.get())) return nullptr;
    // The set0 calls take ownership of what they are given, and p, q and g still belong to
    // `params`, so copies are passed.
    if (!DSA_set0_pqg(dsa.get(), BN_dup(p), BN_dup(q), BN_dup(g))) return nullptr;
    // release() hands y and x to the DSA object. Note that DSA_set0_key takes the public value
    // first and the private value second.
    if (!DSA_set0_key(dsa.get(), y.release(), x.release())) return nullptr;
    Owned<EVP_PKEY> key(EVP_PKEY_new());
    // set1 takes its own reference, so the DSA object stays alive in `key` after `dsa` drops its
    // reference on return.
    if (!EVP_PKEY_set1_DSA(key.get(), dsa.get())) return nullptr;
    return key;
}

// Builds one extension from a config-style value string, with issuer and subject set in the
// context, and appends it at the end (-1). The certificate keeps its own copy, so the built
// extension is freed here.
bool AddExt(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    // With no config database, value strings cannot refer to config sections.
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) return false;
    bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// A certificate for `key` with the name O=org, CN=cn, issued by issuerCert/issuerKey (self
// when null), signed with SHA-1 and RSA.
Owned<X509> NewCert(EVP_PKEY* key, const char* org, const char* cn, X509* issuerCert,
                    EVP_PKEY* issuerKey, bool authority)
{
    // The version field is zero-based, so 2 marks an X.509 v3 certificate, which the extensions
    // below need.
    Owned<X509> cert(X509_new());
    X509_set_version(cert.get(), 2);
    Owned<BIGNUM> serial(BN_new());
    // 63 random bits with the top bit set give a positive serial in [2^62, 2^63), always 63 bits
    // long.
    BN_rand(serial.get(), 63, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY);
    BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get()));
    // Valid from one day before now until 20 × 365 days ahead (leap days not counted), so a
    // verifier whose clock lags by up to a day still accepts a fresh certificate.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24L * 3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 20L * 365 * 24 * 3600);
    X509_NAME* name = X509_get_subject_name(cert.get());
    // Length -1 means strlen, and loc -1 appends. O therefore always precedes CN, and that order
    // is part of the DER that NameDer later emits for comparison.
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(org),
                               -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn),
                               -1, -1, 0);
    // When self-issued, the issuer name is the certificate's own subject name.
    X509_set_issuer_name(cert.get(), issuerCert ? X509_get_subject_name(issuerCert) : name);
    X509_set_pubkey(cert.get(), key);
    X509* issuer = issuerCert ? issuerCert : cert.get();
    // Authorities get a critical CA:TRUE plus certificate and CRL signing. Other certificates get
    // CA:FALSE, digital signature and the code-signing extended usage. The first failing extension
    // stops the chain.
    bool ok = authority
                  ? AddExt(cert.get(), issuer, NID_basic_constraints, "critical,CA:TRUE") &&
                        AddExt(cert.get(), issuer, NID_key_usage, "critical,keyCertSign,cRLSign")
                  : AddExt(cert.get(), issuer, NID_basic_constraints, "CA:FALSE") &&
                        AddExt(cert.get(), issuer, NID_key_usage, "critical,digitalSignature") &&
                        AddExt(cert.get(), issuer, NID_ext_key_usage, "codeSigning");
    // Signs with the issuer's key, or with the certificate's own key when self-signed.
    if (!ok || !X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha1())) return nullptr;
    return cert;
}

// Opens path for writing a private key: created here with owner-only access from the start
// (an existing file is never reused, so a key is never written into a file others may read).
Owned<FILE> CreatePrivateFile(const std::string& path)
{
    // O_EXCL fails if the path already exists, and O_NOFOLLOW refuses a symlink as the last
    // component. The mode applies from creation (less the umask), so the key is never readable by
    // others even briefly.
    const int fd =
        open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateKeyMode);
    if (fd < 0) return nullptr;
    Owned<FILE> f(fdopen(fd, "w"));
    // If fdopen fails, nothing owns the descriptor, so it is closed here. On success the FILE owns
    // it.
    if (!f) close(fd);
    return f;
}

// Writes, in this order, an unencrypted private key, a public key and then the certificates, all
// into one file. Private-key files go through CreatePrivateFile; anything else is opened with "w",
// which truncates an existing file.
bool WritePem(const std::string& path, EVP_PKEY* privateKey, EVP_PKEY* publicKey,
              std::vector<X509*> certs, std::string& error)
{
    Owned<FILE> f(privateKey ? CreatePrivateFile(path)
                             : Owned<FILE>(std::fopen(path.c_str(), "w")));
    bool ok = bool(f);
    if (ok && privateKey)
        ok = PEM_write_PrivateKey(f.get(), privateKey, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    if (ok && publicKey) ok = PEM_write_PUBKEY(f.get(), publicKey) == 1;
    for (X509* c : certs)
        if (ok) ok = PEM_write_X509(f.get(), c) == 1;
    // The flush surfaces buffered write errors, because the result of the close done by Owned is
    // never checked.
    if (ok) ok = std::fflush(f.get()) == 0;
    // The extra note is added only when a private-key file could not be opened. A leftover file
    // from an earlier run is one case, since O_EXCL refuses it.
    if (!ok)
        error = "can't write " + path +
                (f || !privateKey ? ""
                                  : " (a private key file is "
                                    "only ever created new)");
    return ok;
}

// The anchor file: the text key, the certificates, then the area keys (current, next), all
// public.
bool WriteAnchorFile(const std::string& path, EVP_PKEY* textKey, std::vector<X509*> certs,
                     std::vector<EVP_PKEY*> areaKeys, std::string& error)
{
    // The public text key and the certificates go in first. The file is then reopened for
    // appending the area keys, giving the order WriteAnchorsSource reads back: key, three
    // certificates, two keys.
    if (!WritePem(path, nullptr, textKey, certs, error)) return false;
    Owned<FILE> f(std::fopen(path.c_str(), "a"));
    bool ok = bool(f);
    for (EVP_PKEY* key : areaKeys)
        if (ok) ok = PEM_write_PUBKEY(f.get(), key) == 1;
    if (ok) ok = std::fflush(f.get()) == 0;
    if (!ok) error = "can't write " + path;
    return ok;
}

// Renders `v` as `words` little-endian 32-bit words, lowest first, each as "0x%08Xu,", eight per
// line. Example: 2^32 + 2 with words = 2 gives "0x00000002u, 0x00000001u, ".
std::string HexWords(const BIGNUM* v, int words)
{
    std::vector<unsigned char> le(size_t(words) * 4);
    BN_bn2lebinpad(v, le.data(), int(le.size()));
    std::string out;
    char buf[16];
    for (int i = 0; i < words; ++i) {
        uint32_t w = uint32_t(le[4 * i]) | uint32_t(le[4 * i + 1]) << 8 |
                     uint32_t(le[4 * i + 2]) << 16 | uint32_t(le[4 * i + 3]) << 24;
        std::snprintf(buf, sizeof buf, "0x%08Xu,", w);
        out += buf;
        out += (i % 8 == 7) ? "\n" : " ";
    }
    return out;
}

// Each byte becomes "0x%02X,". A newline follows every 16th byte and a space follows the others,
// so the text always ends with a separator.
std::string HexBytes(const unsigned char* p, size_t n)
{
    std::string out;
    char buf[8];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "0x%02X,", p[i]);
        out += buf;
        out += (i % 16 == 15) ? "\n" : " ";
    }
    return out;
}

// i2d allocates the buffer when `der` starts null. On failure the result is an empty vector, and
// OPENSSL_free takes the null pointer.
std::vector<unsigned char> NameDer(X509_NAME* name)
{
    unsigned char* der = nullptr;
    int len = i2d_X509_NAME(name, &der);
    std::vector<unsigned char> out;
    if (len > 0) out.assign(der, der + len);
    OPENSSL_free(der);
    return out;
}

// The big-endian bytes of an RSA public key's modulus and exponent.
bool RsaPublicParts(EVP_PKEY* key, std::vector<unsigned char>& modulus,
                    std::vector<unsigned char>& exponent)
{
    // The parameter getters allocate copies, which are freed on both paths. BN_free accepts a null
    // left by a failed getter.
    BIGNUM *n = nullptr, *e = nullptr;
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA || EVP_PKEY_get_bn_param(key, "n", &n) != 1 ||
        EVP_PKEY_get_bn_param(key, "e", &e) != 1) {
        BN_free(n);
        BN_free(e);
        return false;
    }
    // BN_num_bytes gives the minimal length with no leading zero byte. For example, a 3072-bit
    // modulus gives 384 bytes and the exponent 65537 gives 3.
    modulus.assign(size_t(BN_num_bytes(n)), 0);
    exponent.assign(size_t(BN_num_bytes(e)), 0);
    BN_bn2bin(n, modulus.data());
    BN_bn2bin(e, exponent.data());
    BN_free(n);
    BN_free(e);
    return true;
}

// The generated definition of tvarea::BuiltInAreaKeys(): each key present must be RSA of
// kAreaKeyBits to 8192 bits (a smaller one could never verify in the updater); an absent one
// is built in with size 0.
bool AreaKeysSource(const std::string& anchorsPem, EVP_PKEY* current, EVP_PKEY* next,
                    std::string& out, std::string& error)
{
    constexpr int kMaxAreaKeyBits = 8192;
    // Index 0 is always the current key and index 1 the next key, both in the table and in the
    // array names.
    const char* labels[2] = {"current", "next"};
    EVP_PKEY* keys[2] = {current, next};
    std::string entries;
    // Array definitions go into `out` at once. Table entries collect separately in `entries` and
    // are appended last, so every array is declared before the table names it.
    out = "\nnamespace tvarea {\n\nnamespace {\n\n";
    for (int i = 0; i < 2; ++i) {
        const std::string id = i == 0 ? "Current" : "Next";
        if (!keys[i]) {
            // An absent key keeps its label, with null pointers and zero sizes, so the table
            // always has two entries.
            entries += std::string("    {\"") + labels[i] + "\", {nullptr, 0, nullptr, 0}},\n";
            continue;
        }
        std::vector<unsigned char> n, e;
        // The bounds compare byte length times eight. A 3072-bit modulus (384 bytes, 3072) passes;
        // a 2048-bit one (256 bytes, 2048) fails.
        if (!RsaPublicParts(keys[i], n, e) || n.size() * 8 < size_t(kAreaKeyBits) ||
            n.size() * 8 > size_t(kMaxAreaKeyBits)) {
            error =
                anchorsPem + ": the " + labels[i] + " area key must be RSA of 3072 to 8192 bits";
            return false;
        }
        out +=
            "const uint8_t kArea" + id + "Modulus[] = {\n" + HexBytes(n.data(), n.size()) + "};\n";
        out +=
            "const uint8_t kArea" + id + "Exponent[] = {" + HexBytes(e.data(), e.size()) + "};\n";
        entries += std::string("    {\"") + labels[i] + "\", {kArea" + id +
                   "Modulus, sizeof kArea" + id + "Modulus, kArea" + id + "Exponent, sizeof kArea" +
                   id + "Exponent}},\n";
    }
    // The returned text opens its own tvarea namespace, so it can be appended after the tavro part
    // of the generated file.
    out += "\nconst AreaKeys kAreaKeys = {{\n" + entries +
           "}};\n\n}  // namespace\n\n"
           "const AreaKeys& BuiltInAreaKeys() { return kAreaKeys; }\n\n}  // namespace tvarea\n";
    return true;
}

}  // namespace

bool GenerateKeySet(const std::string& dir, bool testMaterial, std::string& error)
{
    // The mkdir result is ignored, so an existing folder is accepted. Only the anchor-file probe
    // below refuses a folder holding a complete set.
    mkdir(dir.c_str(), 0700);
    std::string probe = dir + "/" + kAnchorsFile;
    if (FILE* f = std::fopen(probe.c_str(), "r")) {
        std::fclose(f);
        error = dir + " already holds a key set";
        return false;
    }
    const char* org = "Ostrel Development";
    // All keys are made before any file is written, so a generation failure leaves nothing behind
    // but the folder.
    Owned<EVP_PKEY> text = NewTextKey();
    Owned<EVP_PKEY> k1 = NewRsaKey(), k2 = NewRsaKey(), ks = NewRsaKey();
    Owned<EVP_PKEY> area = NewRsaKey(kAreaKeyBits), areaNext = NewRsaKey(kAreaKeyBits);
    if (!text || !k1 || !k2 || !ks || !area || !areaNext) {
        error = "key generation failed";
        return false;
    }
    // Two self-signed authorities with the same organization and distinct common names.
    Owned<X509> c1 = NewCert(k1.get(), org, "Ostrel Development Code Signing Authority 1", nullptr,
                             nullptr, true);
    Owned<X509> c2 = NewCert(k2.get(), org, "Ostrel Development Code Signing Authority 2", nullptr,
                             nullptr, true);
    if (!c1 || !c2) {
        error = "certificate generation failed";
        return false;
    }
    // The update signer is issued by authority 1 only. Its chain file therefore holds the signer
    // certificate followed by c1.
    Owned<X509> cs =
        NewCert(ks.get(), org, "Ostrel Development Update Signer", c1.get(), k1.get(), false);
    if (!cs) {
        error = "certificate generation failed";
        return false;
    }
    auto path = [&](const char* name) { return dir + "/" + name; };
    // The && chain stops at the first failed write, with `error` already set by WritePem. A
    // private file that already exists fails here because it is only ever created new.
    bool ok = WritePem(path(kTextKeyFile), text.get(), nullptr, {}, error) &&
              WritePem(path(kTextPublicFile), nullptr, text.get(), {}, error) &&
              WritePem(path("issuer1.key"), k1.get(), nullptr, {}, error) &&
              WritePem(path("issuer2.key"), k2.get(), nullptr, {}, error) &&
              WritePem(path("issuer1.crt"), nullptr, nullptr, {c1.get()}, error) &&
              WritePem(path("issuer2.crt"), nullptr, nullptr, {c2.get()}, error) &&
              WritePem(path(kSignerKeyFile), ks.get(), nullptr, {}, error) &&
              WritePem(path(kSignerChainFile), nullptr, nullptr, {cs.get(), c1.get()}, error) &&
              WritePem(path(kAreaKeyFile), area.get(), nullptr, {}, error) &&
              WritePem(path(kAreaNextKeyFile), areaNext.get(), nullptr, {}, error);
    if (ok && testMaterial) {
        // Test material: a valid but undersized area key, written only as a private key file.
        Owned<EVP_PKEY> weak = NewRsaKey(kWeakAreaKeyBits);
        ok = weak && WritePem(path(kAreaWeakKeyFile), weak.get(), nullptr, {}, error);
        if (!ok && error.empty()) error = "key generation failed";
    }
    if (ok && testMaterial) {
        // Test material. `rs` is the same signer key under a self-signed authority not in the
        // anchors. `os` is a different key and organization under authority 1. `s2` is the signer
        // key under authority 2. Each chain file pairs a leaf with its issuer.
        Owned<EVP_PKEY> kr = NewRsaKey(), ko = NewRsaKey();
        Owned<X509> cr = NewCert(kr.get(), "Unpinned Authority", "Unpinned Code Signing Authority",
                                 nullptr, nullptr, true);
        // `rs` is made only if `cr` was, and a null from either is caught by the check on `ok`
        // below.
        Owned<X509> rs = cr ? NewCert(ks.get(), org, "Ostrel Development Update Signer", cr.get(),
                                      kr.get(), false)
                            : nullptr;
        Owned<X509> os = NewCert(ko.get(), "Other Publisher", "Other Publisher Code Signing",
                                 c1.get(), k1.get(), false);
        Owned<X509> s2 =
            NewCert(ks.get(), org, "Ostrel Development Update Signer", c2.get(), k2.get(), false);
        ok = rs && os && s2 &&
             WritePem(path("rogue-chain.pem"), nullptr, nullptr, {rs.get(), cr.get()}, error) &&
             WritePem(path("other.key"), ko.get(), nullptr, {}, error) &&
             WritePem(path("other-chain.pem"), nullptr, nullptr, {os.get(), c1.get()}, error) &&
             WritePem(path("signer2-chain.pem"), nullptr, nullptr, {s2.get(), c2.get()}, error);
        // WritePem always sets `error` when it fails. An empty `error` therefore means a
        // certificate could not be made.
        if (!ok && error.empty()) error = "test certificate generation failed";
    }
    // The anchor file last: its presence marks a complete key set.
    return ok && WriteAnchorFile(path(kAnchorsFile), text.get(), {cs.get(), c1.get(), c2.get()},
                                 {area.get(), areaNext.get()}, error);
}

// Reads the anchor file strictly in the order WriteAnchorFile writes it: text public key, signer
// certificate, issuer 1, issuer 2, then up to two area public keys.
bool WriteAnchorsSource(const std::string& anchorsPem, const std::string& outCpp,
                        std::string& error)
{
    Owned<FILE> in(std::fopen(anchorsPem.c_str(), "r"));
    if (!in) {
        error = "can't open " + anchorsPem;
        return false;
    }
    Owned<EVP_PKEY> text(PEM_read_PUBKEY(in.get(), nullptr, nullptr, nullptr));
    Owned<X509> signer(PEM_read_X509(in.get(), nullptr, nullptr, nullptr));
    Owned<X509> issuer[2] = {Owned<X509>(PEM_read_X509(in.get(), nullptr, nullptr, nullptr)),
                             Owned<X509>(PEM_read_X509(in.get(), nullptr, nullptr, nullptr))};
    if (!text || !signer || !issuer[0] || !issuer[1]) {
        error = anchorsPem + ": expected a public key and three certificates";
        return false;
    }
    // The area keys follow; an anchor file without them builds an updater without them.
    Owned<EVP_PKEY> areaKeys[2] = {
        Owned<EVP_PKEY>(PEM_read_PUBKEY(in.get(), nullptr, nullptr, nullptr)),
        Owned<EVP_PKEY>(PEM_read_PUBKEY(in.get(), nullptr, nullptr, nullptr))};
    // Area keys are checked before the DSA key, so their problems are reported first. A file with
    // only one area key yields a zero-size "next" entry.
    std::string areaSource;
    if (!AreaKeysSource(anchorsPem, areaKeys[0].get(), areaKeys[1].get(), areaSource, error))
        return false;
    // get0 returns null when the key is not DSA.
    const DSA* dsa = EVP_PKEY_get0_DSA(text.get());
    if (!dsa) {
        error = anchorsPem + ": the text-signature key is not a DSA key";
        return false;
    }
    const BIGNUM *p, *q, *g, *y;
    DSA_get0_pqg(dsa, &p, &q, &g);
    DSA_get0_key(dsa, &y, nullptr);
    // The emitted arrays have fixed sizes: 16 words for p and 5 for q. The sizes must therefore
    // match exactly.
    if (BN_num_bits(p) != 512 || BN_num_bits(q) != 160) {
        error = anchorsPem + ": the text-signature key needs a 512-bit p and a 160-bit q";
        return false;
    }

    // Montgomery forms for R = 2^512: g^((2j+1) 2^(40k)) R and y^(2^(40k)) R mod p.
    Owned<BN_CTX> bc(BN_CTX_new());
    // `r` is set to 2^512, the R of the Montgomery forms.
    Owned<BIGNUM> r(BN_new()), t(BN_new()), base(BN_new()), e(BN_new());
    BN_set_bit(r.get(), 512);
    std::string gTable, yTable;
    // For k = 0..3 and j = 0..15 this stores g^((2j+1)·2^(40k))·R mod p, each value 16 words, 64
    // entries in all, matching kGTable[4 * 16 * 16]. Only odd multiples are stored. Example: k =
    // 1, j = 2 stores g^(5·2^40)·R.
    for (int k = 0; k < 4; ++k) {
        for (int j = 0; j < 16; ++j) {
            BN_set_word(e.get(), 2 * j + 1);
            BN_lshift(e.get(), e.get(), 40 * k);
            BN_mod_exp(t.get(), g, e.get(), p, bc.get());
            BN_mod_mul(t.get(), t.get(), r.get(), p, bc.get());
            gTable += HexWords(t.get(), 16);
        }
        // One y entry per k, y^(2^(40k))·R mod p, giving the four entries of kYTable.
        BN_set_word(e.get(), 1);
        BN_lshift(e.get(), e.get(), 40 * k);
        BN_mod_exp(t.get(), y, e.get(), p, bc.get());
        BN_mod_mul(t.get(), t.get(), r.get(), p, bc.get());
        yTable += HexWords(t.get(), 16);
    }

    // The generated file is built in memory first and written in one step at the end.
    std::string out = "// Generated from " + anchorsPem +
                      " at build time: the updater's built-in trust anchors.\n"
                      "#include \"AreaStatement.h\"\n"
                      "#include \"SignatureAnchors.h\"\n\nnamespace tavro {\n\nnamespace {\n\n";
    // 16 words hold the 512-bit p and 5 words hold the 160-bit q, lowest word first.
    out += "const uint32_t kP[16] = {\n" + HexWords(p, 16) + "};\n";
    out += "const uint32_t kQ[5] = {\n" + HexWords(q, 5) + "};\n";
    out += "const uint32_t kGTable[4 * 16 * 16] = {\n" + gTable + "};\n";
    out += "const uint32_t kYTable[4 * 16] = {\n" + yTable + "};\n\n";

    // Only the signer's subject name, as DER, is emitted; its key is not.
    std::vector<unsigned char> subject = NameDer(X509_get_subject_name(signer.get()));
    out += "const uint8_t kSubject[] = {\n" + HexBytes(subject.data(), subject.size()) + "};\n";
    for (int i = 0; i < 2; ++i) {
        std::vector<unsigned char> name = NameDer(X509_get_subject_name(issuer[i].get()));
        EVP_PKEY* pub = X509_get0_pubkey(issuer[i].get());
        const RSA* rsa = pub ? EVP_PKEY_get0_RSA(pub) : nullptr;
        const BIGNUM *n = nullptr, *ex = nullptr;
        if (rsa) RSA_get0_key(rsa, &n, &ex, nullptr);
        // Each issuer needs exactly a 2048-bit modulus and an exponent of at most 3 bytes, because
        // both are emitted into fixed-size arrays.
        if (!n || BN_num_bits(n) != 2048 || BN_num_bytes(ex) > 3) {
            error = anchorsPem +
                    ": each issuer needs an RSA key with a 2048-bit modulus and a 3-byte exponent";
            return false;
        }
        unsigned char mod[256], exp[3];
        // Big-endian with left zero padding. An exponent of 3 becomes 00 00 03; 65537 becomes 01
        // 00 01.
        BN_bn2binpad(n, mod, 256);
        BN_bn2binpad(ex, exp, 3);
        std::string idx = std::to_string(i + 1);
        out += "const uint8_t kIssuer" + idx + "Name[] = {\n" + HexBytes(name.data(), name.size()) +
               "};\n";
        out += "const uint8_t kIssuer" + idx + "Modulus[256] = {\n" + HexBytes(mod, 256) + "};\n";
        out += "const uint8_t kIssuer" + idx + "Exponent[3] = {" + HexBytes(exp, 3) + "};\n";
    }
    // The tavro namespace is closed here, and the tvarea source follows it in the same file.
    out +=
        "\nconst DsaKeyTables kTextKey = {kP, kQ, kGTable, kYTable};\n"
        "const FileSignatureAnchors kFileAnchors = {\n"
        "    kSubject, sizeof kSubject,\n"
        "    {{kIssuer1Name, sizeof kIssuer1Name, kIssuer1Modulus, 256, kIssuer1Exponent, 3},\n"
        "     {kIssuer2Name, sizeof kIssuer2Name, kIssuer2Modulus, 256, kIssuer2Exponent, 3}}};\n\n"
        "}  // namespace\n\n"
        "const DsaKeyTables& BuiltInTextKey() { return kTextKey; }\n"
        "const FileSignatureAnchors& BuiltInFileAnchors() { return kFileAnchors; }\n\n"
        "}  // namespace tavro\n";
    out += areaSource;

    // Writes to a temporary name and renames it over the target. A failure therefore never leaves
    // a partly written outCpp, though a failed write can leave the .tmp file.
    std::string tmp = outCpp + ".tmp";
    {
        // The scope closes the file before the rename.
        Owned<FILE> f(std::fopen(tmp.c_str(), "w"));
        if (!f || std::fwrite(out.data(), 1, out.size(), f.get()) != out.size() ||
            std::fflush(f.get()) != 0) {
            error = "can't write " + outCpp;
            return false;
        }
    }
    if (std::rename(tmp.c_str(), outCpp.c_str()) != 0) {
        error = "can't write " + outCpp;
        return false;
    }
    return true;
}

// Writes raw RSA blocks over a SHA-1 DigestInfo of a fixed five-byte message: one well-formed
// block and many malformed ones. Each is run through the private key without padding into
// NAME.sig, and the modulus goes to modulus.bin.
bool WriteRsaTestBlocks(const std::string& keyFile, const std::string& outDir, std::string& error)
{
    Owned<FILE> f(std::fopen(keyFile.c_str(), "r"));
    Owned<EVP_PKEY> key(f ? PEM_read_PrivateKey(f.get(), nullptr, nullptr, nullptr) : nullptr);
    const RSA* rsa = key ? EVP_PKEY_get0_RSA(key.get()) : nullptr;
    if (!rsa) {
        error = "can't read the RSA key " + keyFile;
        return false;
    }
    // The block size is the modulus size in bytes, 256 for a 2048-bit key.
    const int size = RSA_size(rsa);
    unsigned char digest[20];
    SHA1(reinterpret_cast<const unsigned char*>("tavro"), 5, digest);
    // DigestInfo for SHA-1: SEQUENCE { SEQUENCE { OID, NULL }, OCTET STRING (20) }.
    const unsigned char prefix[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E,
                                    0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};
    std::vector<unsigned char> info(prefix, prefix + sizeof prefix);
    info.insert(info.end(), digest, digest + 20);

    // 00 01 FF.. 00 info, with the padding length chosen to fill the block.
    auto block = [&](const std::vector<unsigned char>& tail, unsigned char fill) {
        // The whole block is filled with `fill`, starts with 00 01, ends with `tail`, and has one
        // 00 just before the tail. With 256 bytes and the 35-byte info, bytes 2..219 are FF, byte
        // 220 is 00 and bytes 221..255 hold the info.
        std::vector<unsigned char> b(size_t(size), fill);
        b[0] = 0x00;
        b[1] = 0x01;
        std::copy(tail.begin(), tail.end(), b.end() - long(tail.size()));
        b[b.size() - tail.size() - 1] = 0x00;
        return b;
    };
    std::vector<std::pair<std::string, std::vector<unsigned char>>> blocks;
    blocks.push_back({"good", block(info, 0xFF)});
    std::vector<unsigned char> b = block(info, 0xFF);
    // Byte 5 lies inside the FF run.
    b[5] = 0xFE;
    blocks.push_back({"padding-not-ff", b});
    std::vector<unsigned char> trailing = info;
    // One extra byte after the digest. The tail grows by one, so the padding shrinks by one.
    trailing.push_back(0x00);
    blocks.push_back({"trailing-byte", block(trailing, 0xFF)});
    b = std::vector<unsigned char>(size_t(size), 0x00);
    b[1] = 0x01;
    // Bytes 2..8 are FF, byte 9 stays 00 and the info sits at bytes 10..44. The remaining bytes
    // stay zero, so here the info does not end the block.
    for (int i = 2; i < 9; ++i) b[size_t(i)] = 0xFF;  // seven padding bytes only
    std::copy(info.begin(), info.end(), b.begin() + 10);
    blocks.push_back({"short-padding", b});
    b = block(info, 0xFF);
    // The block-type byte is changed from 01 to 02.
    b[1] = 0x02;
    blocks.push_back({"block-type-2", b});
    b = block(info, 0xFF);
    // Flips the lowest bit of the last digest byte.
    b[b.size() - 1] ^= 0x01;
    blocks.push_back({"other-digest", b});

    // The algorithm sequence in other forms. DER of SEQUENCE { SEQUENCE { OID, extra... },
    // OCTET STRING digest } with the lengths made to fit.
    auto infoWith = [&](const std::vector<unsigned char>& extra) {
        // All lengths use the one-byte short form, which holds only while the encoding stays under
        // 128 bytes. Example: with no extra, alg is 30 07 plus the OID, the body is 31 bytes, and
        // the result is 30 1F followed by the body, 33 bytes in all.
        const unsigned char oid[] = {0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A};
        std::vector<unsigned char> alg = {0x30,
                                          static_cast<unsigned char>(sizeof oid + extra.size())};
        alg.insert(alg.end(), oid, oid + sizeof oid);
        alg.insert(alg.end(), extra.begin(), extra.end());
        std::vector<unsigned char> body = alg;
        body.push_back(0x04);
        body.push_back(20);
        body.insert(body.end(), digest, digest + 20);
        std::vector<unsigned char> out = {0x30, static_cast<unsigned char>(body.size())};
        out.insert(out.end(), body.begin(), body.end());
        return out;
    };
    blocks.push_back({"params-absent", block(infoWith({}), 0xFF)});
    // Garbage where the parameters stand: room a forger with a small exponent can fill.
    std::vector<unsigned char> garbage = {0x04, 0x10};
    for (int i = 0; i < 16; ++i) garbage.push_back(static_cast<unsigned char>(0xA5 ^ i));
    blocks.push_back({"params-garbage", block(infoWith(garbage), 0xFF)});
    // Two NULLs in a row, then a one-byte INTEGER 0 in place of the NULL.
    blocks.push_back({"params-null-then-more", block(infoWith({0x05, 0x00, 0x05, 0x00}), 0xFF)});
    blocks.push_back({"params-not-null", block(infoWith({0x02, 0x01, 0x00}), 0xFF)});
    // The well-formed DigestInfo with a long-form length, which DER forbids.
    std::vector<unsigned char> longForm = {0x30, 0x81};
    // Keeps the original length byte 0x21 as the value of a one-byte long-form length: 30 81 21
    // ..., 36 bytes.
    longForm.insert(longForm.end(), info.begin() + 1, info.end());
    blocks.push_back({"long-form-length", block(longForm, 0xFF)});

    for (const auto& entry : blocks) {
        std::vector<unsigned char> sig(static_cast<size_t>(size));
        // With no padding the block is used exactly as built. Its leading 00 keeps it below the
        // modulus. Success returns the full block size.
        if (RSA_private_encrypt(size, entry.second.data(), sig.data(), const_cast<RSA*>(rsa),
                                RSA_NO_PADDING) != size) {
            error = "RSA private operation failed";
            return false;
        }
        Owned<FILE> out(std::fopen((outDir + "/" + entry.first + ".sig").c_str(), "wb"));
        if (!out || std::fwrite(sig.data(), 1, sig.size(), out.get()) != sig.size()) {
            error = "can't write into " + outDir;
            return false;
        }
    }
    const BIGNUM* n = nullptr;
    RSA_get0_key(rsa, &n, nullptr, nullptr);
    // Minimal big-endian bytes of the modulus.
    std::vector<unsigned char> mod(size_t(BN_num_bytes(n)));
    BN_bn2bin(n, mod.data());
    Owned<FILE> out(std::fopen((outDir + "/modulus.bin").c_str(), "wb"));
    if (!out || std::fwrite(mod.data(), 1, mod.size(), out.get()) != mod.size()) {
        error = "can't write into " + outDir;
        return false;
    }
    return true;
}

// The same scheme over a SHA-256 DigestInfo of the same message. Its files are named with the
// prefix "sha256-".
bool WriteRsaSha256TestBlocks(const std::string& keyFile, const std::string& outDir,
                              std::string& error)
{
    Owned<FILE> f(std::fopen(keyFile.c_str(), "r"));
    Owned<EVP_PKEY> key(f ? PEM_read_PrivateKey(f.get(), nullptr, nullptr, nullptr) : nullptr);
    const RSA* rsa = key ? EVP_PKEY_get0_RSA(key.get()) : nullptr;
    if (!rsa) {
        error = "can't read the RSA key " + keyFile;
        return false;
    }
    const size_t size = size_t(RSA_size(rsa));
    constexpr size_t kDigestSize = 32;
    unsigned char digest[kDigestSize];
    SHA256(reinterpret_cast<const unsigned char*>("tavro"), 5, digest);
    const std::vector<unsigned char> oid = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                            0x65, 0x03, 0x04, 0x02, 0x01};
    // DigestInfo: SEQUENCE { SEQUENCE { OID, params }, OCTET STRING digest }, lengths fitted.
    auto info = [&](const std::vector<unsigned char>& params, const unsigned char* d, size_t n) {
        // Builds SEQUENCE { SEQUENCE { oid, params }, OCTET STRING of n bytes }, with short-form
        // lengths fitted to the parts.
        std::vector<unsigned char> alg = {0x30,
                                          static_cast<unsigned char>(oid.size() + params.size())};
        alg.insert(alg.end(), oid.begin(), oid.end());
        alg.insert(alg.end(), params.begin(), params.end());
        std::vector<unsigned char> body = alg;
        body.push_back(0x04);
        body.push_back(static_cast<unsigned char>(n));
        body.insert(body.end(), d, d + n);
        std::vector<unsigned char> out = {0x30, static_cast<unsigned char>(body.size())};
        out.insert(out.end(), body.begin(), body.end());
        return out;
    };
    // The well-formed tail uses NULL parameters. It is 51 bytes: a 15-byte algorithm sequence, 2 +
    // 32 digest bytes, and the outer 2-byte header.
    const std::vector<unsigned char> good = info({0x05, 0x00}, digest, kDigestSize);
    // 00 01 FF.. 00 tail, the padding filling the block.
    auto block = [&](const std::vector<unsigned char>& tail) {
        // Same layout as the SHA-1 variant but always filled with FF. With 384 bytes, bytes 2..331
        // are FF, byte 332 is 00 and the 51-byte tail fills 333..383.
        std::vector<unsigned char> b(size, 0xFF);
        b[0] = 0x00;
        b[1] = 0x01;
        std::copy(tail.begin(), tail.end(), b.end() - long(tail.size()));
        b[b.size() - tail.size() - 1] = 0x00;
        return b;
    };
    std::vector<std::pair<std::string, std::vector<unsigned char>>> blocks;
    blocks.push_back({"good", block(good)});
    std::vector<unsigned char> b = block(good);
    // Byte 7 lies inside the FF run.
    b[7] = 0xFE;
    blocks.push_back({"padding-not-ff", b});
    b = block(good);
    b[1] = 0x02;
    blocks.push_back({"block-type-2", b});
    b = block(good);
    b.back() ^= 0x01;
    blocks.push_back({"other-digest", b});
    blocks.push_back({"params-absent", block(info({}, digest, kDigestSize))});
    std::vector<unsigned char> garbage = {0x04, 0x10};
    for (int i = 0; i < 16; ++i) garbage.push_back(static_cast<unsigned char>(0xA5 ^ i));
    blocks.push_back({"params-garbage", block(info(garbage, digest, kDigestSize))});
    std::vector<unsigned char> trailing = good;
    trailing.push_back(0x00);
    blocks.push_back({"trailing-byte", block(trailing)});
    // The SHA-1 DigestInfo holding the first 20 bytes of the SHA-256 digest.
    const unsigned char sha1Info[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E,
                                      0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};
    // The SHA-1 header is followed by the first 20 bytes of the SHA-256 digest, making a 35-byte
    // tail.
    std::vector<unsigned char> sha1(sha1Info, sha1Info + sizeof sha1Info);
    sha1.insert(sha1.end(), digest, digest + 20);
    blocks.push_back({"sha1-info", block(sha1)});

    for (const auto& entry : blocks) {
        std::vector<unsigned char> sig(size);
        if (RSA_private_encrypt(int(size), entry.second.data(), sig.data(), const_cast<RSA*>(rsa),
                                RSA_NO_PADDING) != int(size)) {
            error = "RSA private operation failed";
            return false;
        }
        if (!WriteFile(outDir + "/sha256-" + entry.first + ".sig",
                       std::string(sig.begin(), sig.end()))) {
            error = "can't write into " + outDir;
            return false;
        }
    }
    const BIGNUM* n = nullptr;
    RSA_get0_key(rsa, &n, nullptr, nullptr);
    std::vector<unsigned char> mod(size_t(BN_num_bytes(n)));
    BN_bn2bin(n, mod.data());
    if (!WriteFile(outDir + "/sha256-modulus.bin", std::string(mod.begin(), mod.end()))) {
        error = "can't write into " + outDir;
        return false;
    }
    return true;
}

// Copies the issuer 1 certificate and swaps in a freshly generated key as `forger`.
// X509_set_pubkey does not re-sign, so the names and old signature remain. A signer certificate
// for the real signer key is then issued under that copy, and only the signer certificate is
// written.
bool WriteForgedIssuerChain(const std::string& keyDir, const std::string& outPem,
                            std::string& error)
{
    Owned<FILE> cf(std::fopen((keyDir + "/issuer1.crt").c_str(), "r"));
    Owned<X509> issuer(cf ? PEM_read_X509(cf.get(), nullptr, nullptr, nullptr) : nullptr);
    Owned<FILE> kf(std::fopen((keyDir + "/" + kSignerKeyFile).c_str(), "r"));
    Owned<EVP_PKEY> signer(kf ? PEM_read_PrivateKey(kf.get(), nullptr, nullptr, nullptr) : nullptr);
    Owned<EVP_PKEY> forger = NewRsaKey();
    if (!issuer || !signer || !forger) {
        error = "can't read the key set in " + keyDir;
        return false;
    }
    // The issuer's certificate with the forger's key: its subject name is the pinned one.
    Owned<X509> fakeIssuer(X509_dup(issuer.get()));
    if (!fakeIssuer || X509_set_pubkey(fakeIssuer.get(), forger.get()) != 1) {
        error = "certificate generation failed";
        return false;
    }
    Owned<X509> cert =
        NewCert(signer.get(), "Ostrel Development", "Ostrel Development Update Signer",
                fakeIssuer.get(), forger.get(), false);
    if (!cert) {
        error = "certificate generation failed";
        return false;
    }
    return WritePem(outPem, nullptr, nullptr, {cert.get()}, error);
}

namespace {

// Little-endian read of four bytes. The caller must ensure at + 4 fits in `d`.
uint32_t GetLe32(const std::string& d, size_t at)
{
    return uint32_t(uint8_t(d[at])) | uint32_t(uint8_t(d[at + 1])) << 8 |
           uint32_t(uint8_t(d[at + 2])) << 16 | uint32_t(uint8_t(d[at + 3])) << 24;
}
void PutLe32(std::string& d, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) d[at + size_t(i)] = char(v >> (8 * i));
}

// Deleter for the unique_ptr holding the parsed PKCS #7 structure.
struct Pkcs7Free {
    void operator()(PKCS7* p) const { PKCS7_free(p); }
};

// Offset of the security directory entry of a PE image, or 0.
size_t SecurityEntryOffset(const std::string& image)
{
    // Needs at least 64 bytes and an "MZ" start, because the header offset is read at byte 60.
    if (image.size() < 64 || image.compare(0, 2, "MZ") != 0) return 0;
    const size_t pe = GetLe32(image, 60);
    // The "PE\0\0" signature must be present at the offset found, and two bytes at pe + 24 must be
    // readable for the magic.
    if (pe + 24 + 2 > image.size() || image.compare(pe, 4, std::string("PE\0\0", 4)) != 0) return 0;
    const size_t optional = pe + 24;
    const unsigned magic = uint8_t(image[optional]) | uint8_t(image[optional + 1]) << 8;
    // A magic of 0x20B puts the 8-byte entry (offset, size) 144 bytes into the optional header;
    // any other value puts it 128 bytes in.
    const size_t entry = optional + (magic == 0x20B ? 144 : 128);
    return entry + 8 <= image.size() ? entry : 0;
}

}  // namespace

// Replaces the message-digest attribute of the first signer with a wrong value, or removes it. Any
// other `change` leaves the attributes alone. The attributes are then re-signed with the key, the
// certificate table is rebuilt as a single entry, and the image is written to outPe.
bool WriteResignedAttributes(const std::string& inPe, DigestAttribute change,
                             const std::string& keyFile, const std::string& outPe,
                             std::string& error)
{
    std::string image;
    Owned<FILE> kf(std::fopen(keyFile.c_str(), "r"));
    Owned<EVP_PKEY> key(kf ? PEM_read_PrivateKey(kf.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!ReadFile(inPe, image) || !key) {
        error = "can't read " + inPe + " or " + keyFile;
        return false;
    }
    const size_t entry = SecurityEntryOffset(image);
    const size_t table = entry ? GetLe32(image, entry) : 0;
    const size_t tableSize = entry ? GetLe32(image, entry + 4) : 0;
    // The table must be non-empty in its offset, end exactly at the end of the file and hold at
    // least its 8-byte header.
    if (!table || table + tableSize != image.size() || tableSize < 8) {
        error = inPe + ": no certificate table at the end of the file";
        return false;
    }
    // The entry's length field includes its 8-byte header, so the DER starts 8 bytes in.
    const size_t derSize = GetLe32(image, table) - 8;
    const auto* der = reinterpret_cast<const unsigned char*>(image.data() + table + 8);
    std::unique_ptr<PKCS7, Pkcs7Free> p7(d2i_PKCS7(nullptr, &der, long(derSize)));
    STACK_OF(PKCS7_SIGNER_INFO)* infos = p7 ? PKCS7_get_signer_info(p7.get()) : nullptr;
    // Only the first signer is looked at or changed.
    PKCS7_SIGNER_INFO* si = infos ? sk_PKCS7_SIGNER_INFO_value(infos, 0) : nullptr;
    if (!si) {
        error = inPe + ": no signer in the certificate table";
        return false;
    }
    if (change == DigestAttribute::kWrong) {
        unsigned char wrong[20];
        std::memset(wrong, 0x5A, sizeof wrong);
        ASN1_OCTET_STRING* value = ASN1_OCTET_STRING_new();
        // Adds a 20-byte value of 0x5A bytes under the message-digest NID. On success the
        // attribute owns `value`; on failure it is freed here.
        if (!value || !ASN1_OCTET_STRING_set(value, wrong, sizeof wrong) ||
            !PKCS7_add_signed_attribute(si, NID_pkcs9_messageDigest, V_ASN1_OCTET_STRING, value)) {
            ASN1_OCTET_STRING_free(value);
            error = "can't replace the message digest";
            return false;
        }
    } else if (change == DigestAttribute::kMissing) {
        // Looks the attribute up in the signed attributes and removes it. The removed attribute is
        // returned to the caller and freed here.
        const int at = X509at_get_attr_by_NID(si->auth_attr, NID_pkcs9_messageDigest, -1);
        if (at < 0) {
            error = inPe + ": no message digest attribute";
            return false;
        }
        X509_ATTRIBUTE_free(X509at_delete_attr(si->auth_attr, at));
    }
    // Signed again with the signer's key: the signature over the attributes is valid.
    EVP_PKEY_up_ref(key.get());
    EVP_PKEY_free(si->pkey);
    si->pkey = key.get();
    unsigned char* out = nullptr;
    int outSize = 0;
    // Signs the signer info's current authenticated attributes with the key stored above. i2d
    // allocates `out`, which is freed after copying.
    if (PKCS7_SIGNER_INFO_sign(si) != 1 || (outSize = i2d_PKCS7(p7.get(), &out)) <= 0) {
        error = "can't sign the attributes again";
        return false;
    }
    // A table of one entry: length, revision 0200, type 2 (PKCS #7), padded to 8 bytes.
    std::string newTable(8, '\0');
    PutLe32(newTable, 0, uint32_t(8 + outSize));
    newTable[4] = 0x00;
    newTable[5] = 0x02;
    newTable[6] = 0x02;
    newTable.append(reinterpret_cast<const char*>(out), size_t(outSize));
    OPENSSL_free(out);
    // Rounds the table up to a multiple of 8 with zeros, for example 1509 bytes to 1512. The
    // entry's own length field excludes this padding.
    newTable.resize((newTable.size() + 7) & ~size_t(7), '\0');
    // The old table is cut off and the new one appended at the same offset. Only the size in the
    // directory entry changes.
    image.resize(table);
    image += newTable;
    PutLe32(image, entry + 4, uint32_t(newTable.size()));
    if (!WriteFile(outPe, image)) {
        error = "can't write " + outPe;
        return false;
    }
    return true;
}

}  // namespace tvsign
