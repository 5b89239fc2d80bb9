// Area statements on the maker's side: OpenSSL signs, the updater's own statement code reads
// back and checks, so that tvsign and tvpublish answer as clients will.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "AreaSigner.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "ObjectCheck.h"
#include "OpensslOwned.h"
#include "TextSigner.h"

namespace tvsign {

namespace {

// 18 digits stay below 10^18, so stoull in ParseRelease cannot overflow uint64_t.
constexpr size_t kMaxReleaseDigits = 18;
constexpr const char* kHexDigits = "0123456789abcdef";

// Reads a PEM private key with no passphrase callback and refuses any key that is not RSA; Owned
// frees the file and the key.
Owned<EVP_PKEY> ReadPrivateKey(const std::string& keyFile, std::string& error)
{
    Owned<FILE> f(std::fopen(keyFile.c_str(), "r"));
    Owned<EVP_PKEY> key(f ? PEM_read_PrivateKey(f.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
        error = "can't read the RSA area key " + keyFile;
        return nullptr;
    }
    return key;
}

// The big-endian modulus of an RSA key.
std::vector<uint8_t> Modulus(EVP_PKEY* key)
{
    BIGNUM* n = nullptr;
    if (EVP_PKEY_get_bn_param(key, "n", &n) != 1) return {};
    // BN_num_bytes gives the length without leading zero bytes; on failure the result is empty.
    std::vector<uint8_t> out(size_t(BN_num_bytes(n)));
    BN_bn2bin(n, out.data());
    BN_free(n);
    return out;
}

std::string KeyIdOfKey(EVP_PKEY* key)
{
    const std::vector<uint8_t> modulus = Modulus(key);
    // The view points into modulus, which lives until the call returns; an empty modulus gives an
    // empty key id.
    const tavro::RsaPublicKey pub{modulus.data(), modulus.size(), nullptr, 0};
    return modulus.empty() ? std::string() : tvarea::KeyIdOf(pub);
}

// RSA PKCS#1 v1.5 over SHA-256. The first DigestSign call only reports the size, the second signs,
// and the signature is written as two lower-case hex digits per byte, e.g. 0x0F as "0f".
bool Sign(EVP_PKEY* key, const std::string& body, std::string& signatureHex, std::string& error)
{
    struct MdFree {
        void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
    };
    std::unique_ptr<EVP_MD_CTX, MdFree> ctx(EVP_MD_CTX_new());
    // Freed together with ctx, never on its own.
    EVP_PKEY_CTX* pctx = nullptr;  // owned by ctx
    size_t length = 0;
    if (!ctx || EVP_DigestSignInit(ctx.get(), &pctx, EVP_sha256(), nullptr, key) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &length,
                       reinterpret_cast<const unsigned char*>(body.data()), body.size()) != 1) {
        error = "RSA/SHA-256 signing failed";
        return false;
    }
    std::vector<unsigned char> signature(length);
    if (EVP_DigestSign(ctx.get(), signature.data(), &length,
                       reinterpret_cast<const unsigned char*>(body.data()), body.size()) != 1) {
        error = "RSA/SHA-256 signing failed";
        return false;
    }
    signatureHex.clear();
    for (size_t i = 0; i < length; ++i) {
        signatureHex += kHexDigits[signature[i] >> 4];
        signatureHex += kHexDigits[signature[i] & 15];
    }
    return true;
}

// The regular files of a folder (not its subfolders), the statement left out, sorted.
bool ListAreaFiles(const std::string& area, std::vector<std::string>& names, std::string& error)
{
    struct DirClose {
        void operator()(DIR* d) const { closedir(d); }
    };
    std::unique_ptr<DIR, DirClose> dir(opendir(area.c_str()));
    if (!dir) {
        error = "can't read the folder " + area;
        return false;
    }
    names.clear();
    while (const dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        struct stat st;
        if (name == tvarea::kStatementName || lstat((area + "/" + name).c_str(), &st) != 0 ||
            !S_ISREG(st.st_mode))
            continue;
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return true;
}

}  // namespace

bool AreaKeyIdOfFile(const std::string& keyFile, std::string& keyId, std::string& error)
{
    Owned<EVP_PKEY> key = ReadPrivateKey(keyFile, error);
    if (!key) return false;
    keyId = KeyIdOfKey(key.get());
    // False also when the modulus cannot be read.
    return !keyId.empty();
}

bool SignAreaBody(const std::string& keyFile, const std::string& body, std::string& signatureHex,
                  std::string& error)
{
    Owned<EVP_PKEY> key = ReadPrivateKey(keyFile, error);
    // The body is signed exactly as given; keyId is not changed.
    return key && Sign(key.get(), body, signatureHex, error);
}

bool SignAreaStatement(const std::string& keyFile, tvarea::AreaStatement& statement,
                       std::string& text, std::string& error)
{
    Owned<EVP_PKEY> key = ReadPrivateKey(keyFile, error);
    if (!key) return false;
    // The key id is set before the body is built, so the signature covers it.
    statement.keyId = KeyIdOfKey(key.get());
    const std::string body = tvarea::StatementBody(statement);
    std::string signatureHex;
    if (!Sign(key.get(), body, signatureHex, error)) return false;
    text = body + "signature " + signatureHex + "\n";
    return true;
}

bool SignAreaFolder(const AreaSignRequest& request, tvarea::AreaStatement& signedStatement,
                    std::string& error)
{
    Owned<EVP_PKEY> key = ReadPrivateKey(request.keyFile, error);
    if (!key) return false;
    // Checked before any file is hashed.
    if (EVP_PKEY_get_bits(key.get()) < int(tvarea::kMinAreaKeyBits)) {
        error = request.keyFile + ": an area key needs " + std::to_string(tvarea::kMinAreaKeyBits) +
                " bits or more";
        return false;
    }
    const int64_t now = int64_t(std::time(nullptr));
    tvarea::AreaStatement statement;
    // A zero release or expiry means "choose": the release becomes the current UTC stamp as a
    // number, and the expiry now plus the default lifetime.
    statement.release = request.release != 0 ? request.release : ReleaseOfTime(now);
    statement.expires = request.expires != 0 ? request.expires : now + kDefaultAreaLifetime;
    std::vector<std::string> names;
    if (!ListAreaFiles(request.area, names, error)) return false;
    for (const std::string& name : names) {
        tvarea::AreaObject object;
        object.name = name;
        const tavro::WinStatus read =
            tvarea::FileSha256(request.area + "/" + name, object.sha256, object.size);
        if (!read) {
            error = "can't read " + request.area + "/" + name;
            return false;
        }
        // One oversized file stops the signing; no statement is written.
        if (object.size > tvarea::kMaxObjectSize) {
            error = name + " is larger than an area object may be";
            return false;
        }
        statement.objects.push_back(object);
    }
    std::string text;
    if (!SignAreaStatement(request.keyFile, statement, text, error)) return false;
    // Read back with the updater's own reader: a name it refuses, a missing update list or a
    // statement too large are reported here, never published.
    tvarea::AreaStatement check;
    // The public half is rebuilt from the private key; without an exponent the vector stays empty.
    std::vector<uint8_t> modulus = Modulus(key.get());
    BIGNUM* e = nullptr;
    EVP_PKEY_get_bn_param(key.get(), "e", &e);
    std::vector<uint8_t> exponent(e ? size_t(BN_num_bytes(e)) : 0);
    if (e) BN_bn2bin(e, exponent.data());
    BN_free(e);
    const tvarea::AreaKeys own = {
        {{"signing", {modulus.data(), modulus.size(), exponent.data(), exponent.size()}},
         {"none", {nullptr, 0, nullptr, 0}}}};
    // Only the statement's signature and form are checked here, not its freshness.
    const tvarea::AreaCheck verdict = tvarea::VerifyAreaStatement(text, own, check);
    if (!verdict) {
        error = "the statement would be refused: " + verdict.reason;
        return false;
    }
    // The statement file is written only after the reader has accepted it.
    if (!WriteFile(request.area + "/" + tvarea::kStatementName, text)) {
        error = "can't write " + request.area + "/" + tvarea::kStatementName;
        return false;
    }
    signedStatement = statement;
    return true;
}

// Returns false either with error set, when no statement can be trusted, or with error empty and
// problems listing each missing, changed or unnamed file.
bool VerifyAreaFolder(const std::string& area, const tvarea::AreaKeys& keys, int64_t nowUtc,
                      tvarea::AreaStatement& statement, std::vector<std::string>& problems,
                      std::string& error)
{
    problems.clear();
    const std::string path = area + "/" + tvarea::kStatementName;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        error = "no " + std::string(tvarea::kStatementName) + " in " + area;
        return false;
    }
    std::string bytes;
    // The size is checked before reading, so an oversized statement is never loaded.
    if (uint64_t(st.st_size) > tvarea::kMaxStatementBytes) {
        error = "the statement is larger than the updater reads";
        return false;
    }
    if (!ReadFile(path, bytes)) {
        error = "can't read " + path;
        return false;
    }
    tvarea::AreaCheck check = tvarea::VerifyAreaStatement(bytes, keys, statement);
    // Freshness is checked only after the signature has been accepted.
    if (check) check = tvarea::CheckAreaFreshness(statement, nowUtc, 0);
    if (!check) {
        error = check.reason;
        return false;
    }
    for (const tvarea::AreaObject& object : statement.objects) {
        const std::string file = area + "/" + object.name;
        if (stat(file.c_str(), &st) != 0) {
            problems.push_back(object.name + ": missing");
            continue;
        }
        const tvarea::ObjectCheckResult result =
            tvarea::CheckObjectFile(statement, object.name, file);
        if (!result) problems.push_back(result.Describe(object.name));
    }
    std::vector<std::string> names;
    if (!ListAreaFiles(area, names, error)) return false;
    // Any regular file in the folder that the statement does not name counts as a problem.
    for (const std::string& name : names)
        if (!statement.Find(name)) problems.push_back(name + ": not named in the signed statement");
    return problems.empty();
}

uint64_t ReleaseOfTime(int64_t nowUtc)
{
    // The UTC stamp read as one number, so YYYYMMDDhhmmss becomes the release.
    return std::stoull(tvarea::UtcStamp(nowUtc));
}

bool ParseExpiryDate(const std::string& text, int64_t& seconds)
{
    // "YYYY-MM-DD" becomes "YYYYMMDD000000", midnight UTC; ParseUtcStamp judges the digits and
    // ranges.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    const std::string stamp = text.substr(0, 4) + text.substr(5, 2) + text.substr(8, 2) + "000000";
    return tvarea::ParseUtcStamp(stamp, seconds);
}

std::string DisplayTime(int64_t seconds)
{
    const std::string s = tvarea::UtcStamp(seconds);
    // A stamp that is not 14 characters cannot be split into fields.
    if (s.size() != 14) return "(out of range)";
    return s.substr(0, 4) + "-" + s.substr(4, 2) + "-" + s.substr(6, 2) + " " + s.substr(8, 2) +
           ":" + s.substr(10, 2) + ":" + s.substr(12, 2) + " UTC";
}

bool ParseRelease(const std::string& text, uint64_t& release)
{
    // 1 to 18 digits with no leading zero, so "0" is refused as well.
    if (text.empty() || text.size() > kMaxReleaseDigits || text[0] == '0') return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    release = std::stoull(text);
    return true;
}

}  // namespace tvsign
