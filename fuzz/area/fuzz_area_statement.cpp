// libFuzzer target: the update-area statement's reader and verification on hostile bytes,
// with the development area keys built in. The first byte picks the mode:
//   1      the rest is a statement body: it is signed here with the current area key's
//          private half (OpenSSL) and the signature line appended, so that the reader's
//          format checks are reached behind a valid signature; the verdict must be the one
//          of the reference reader below (written apart from the updater's, from the format
//          description), and an accepted statement must hold what the reference read;
//   other  the rest as fetched bytes: no crash, no sanitizer finding.
// Whatever the mode, a refusal leaves the statement empty and gives a one-line reason, and
// inputs of 14 bytes are also read as a UTC stamp, which must give back the same text.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "AreaStatement.h"

#ifndef TAVRO_FUZZ_KEYS
#error "TAVRO_FUZZ_KEYS: the development key set folder"
#endif

namespace {

constexpr uint8_t kSignMode = 1;
EVP_PKEY* g_areaKey = nullptr;
std::string g_keyId;  // of the current area key, computed here with OpenSSL

void Fail(const char* what)
{
    std::fprintf(stderr, "area statement: %s\n", what);
    __builtin_trap();
}

// --- The reference reader ----------------------------------------------------------------

struct Reference {
    uint64_t release = 0;
    size_t objects = 0;
};

bool AllOf(const std::string& s, const char* set)
{
    return !s.empty() && s.find_first_not_of(set) == std::string::npos;
}

bool StartsWith(const std::string& s, const std::string& prefix, std::string& rest)
{
    if (s.compare(0, prefix.size(), prefix) != 0) return false;
    rest = s.substr(prefix.size());
    return true;
}

bool LeapYear(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

bool ValidStamp(const std::string& s)
{
    if (s.size() != 14 || !AllOf(s, "0123456789")) return false;
    const int year = std::atoi(s.substr(0, 4).c_str()), month = std::atoi(s.substr(4, 2).c_str()),
              day = std::atoi(s.substr(6, 2).c_str());
    const int days[] = {31, LeapYear(year) ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return year >= 1970 && month >= 1 && month <= 12 && day >= 1 && day <= days[month - 1] &&
           std::atoi(s.substr(8, 2).c_str()) < 24 && std::atoi(s.substr(10, 2).c_str()) < 60 &&
           std::atoi(s.substr(12, 2).c_str()) < 60;
}

bool ValidNumber(const std::string& s, size_t maxDigits, bool zero)
{
    if (!AllOf(s, "0123456789") || s.size() > maxDigits) return false;
    return s[0] != '0' || (zero && s.size() == 1);
}

// Accepts the body when it is exactly the format of AreaStatement.h for the current key.
bool ReferenceRead(const std::string& body, Reference& out)
{
    if (body.empty() || body.back() != '\n') return false;
    std::vector<std::string> lines;
    for (size_t at = 0; at < body.size();) {
        const size_t end = body.find('\n', at);
        lines.push_back(body.substr(at, end - at));
        at = end + 1;
    }
    std::string v;
    if (lines.size() < 5 || lines[0] != "tavro-area 1") return false;
    if (!StartsWith(lines[1], "release ", v) || !ValidNumber(v, 18, false)) return false;
    out.release = std::strtoull(v.c_str(), nullptr, 10);
    if (!StartsWith(lines[2], "expires ", v) || !ValidStamp(v)) return false;
    if (!StartsWith(lines[3], "key ", v) || v != g_keyId) return false;
    std::set<std::string> names;
    bool list = false;
    for (size_t i = 4; i < lines.size(); ++i) {
        if (!StartsWith(lines[i], "object ", v)) return false;
        const size_t a = v.find(' '), b = a == std::string::npos ? a : v.find(' ', a + 1);
        if (b == std::string::npos) return false;
        const std::string size = v.substr(0, a), hash = v.substr(a + 1, b - a - 1),
                          name = v.substr(b + 1);
        if (!ValidNumber(size, 10, true) || std::strtoull(size.c_str(), nullptr, 10) > (1ull << 32))
            return false;
        if (hash.size() != 64 || !AllOf(hash, "0123456789abcdef")) return false;
        if (name.empty() || name.size() > 200 || name.find("..") != std::string::npos) return false;
        std::string lower;
        for (char c : name) {
            if (c < '!' || c > '~' || c == '/' || c == '\\' || c == ':' || c == '%') return false;
            lower += char(c >= 'A' && c <= 'Z' ? c + 32 : c);
        }
        if (!names.insert(lower).second) return false;
        list = list || lower == "tavro32.lst";
    }
    out.objects = lines.size() - 4;
    return list && out.objects <= 60000;
}

// --- Signing -----------------------------------------------------------------------------

std::string SignedStatement(const std::string& body)
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_PKEY_CTX* pctx = nullptr;
    size_t length = 0;
    std::vector<unsigned char> sig;
    if (ctx && EVP_DigestSignInit(ctx, &pctx, EVP_sha256(), nullptr, g_areaKey) == 1 &&
        EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) == 1 &&
        EVP_DigestSign(ctx, nullptr, &length, reinterpret_cast<const unsigned char*>(body.data()),
                       body.size()) == 1) {
        sig.resize(length);
        if (EVP_DigestSign(ctx, sig.data(), &length,
                           reinterpret_cast<const unsigned char*>(body.data()), body.size()) != 1)
            sig.clear();
    }
    EVP_MD_CTX_free(ctx);
    if (sig.empty()) Fail("OpenSSL could not sign");
    std::string text = body + "signature ";
    char hex[3];
    for (unsigned char b : sig) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        text += hex;
    }
    return text + "\n";
}

void CheckRefusalShape(const tvarea::AreaCheck& check, const tvarea::AreaStatement& statement)
{
    if (check) return;
    if (check.reason.empty() || check.reason.find('\n') != std::string::npos)
        Fail("a refusal without a one-line reason");
    if (!statement.objects.empty() || statement.release != 0 || !statement.keyId.empty())
        Fail("a refused statement was not left empty");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string path = std::string(TAVRO_FUZZ_KEYS) + "/area-key.pem";
    FILE* f = std::fopen(path.c_str(), "r");
    g_areaKey = f ? PEM_read_PrivateKey(f, nullptr, nullptr, nullptr) : nullptr;
    if (f) std::fclose(f);
    BIGNUM* n = nullptr;
    if (!g_areaKey || EVP_PKEY_get_bn_param(g_areaKey, "n", &n) != 1) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::abort();
    }
    std::vector<unsigned char> modulus(size_t(BN_num_bytes(n)));
    BN_bn2bin(n, modulus.data());
    BN_free(n);
    unsigned char digest[32];
    SHA256(modulus.data(), modulus.size(), digest);
    char hex[3];
    for (int i = 0; i < 8; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", digest[i]);
        g_keyId += hex;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    tvarea::AreaStatement statement;
    if (data[0] == kSignMode) {
        const tvarea::AreaCheck check = tvarea::VerifyAreaStatement(
            SignedStatement(rest), tvarea::BuiltInAreaKeys(), statement);
        CheckRefusalShape(check, statement);
        Reference reference;
        const bool expected = ReferenceRead(rest, reference);
        if (bool(check) != expected)
            Fail(expected ? "refused what the format allows" : "accepted what the format forbids");
        if (check && (statement.release != reference.release ||
                      statement.objects.size() != reference.objects))
            Fail("read other values than the reference");
    } else {
        const tvarea::AreaCheck check =
            tvarea::VerifyAreaStatement(rest, tvarea::BuiltInAreaKeys(), statement);
        CheckRefusalShape(check, statement);
    }
    int64_t seconds = 0;
    if (rest.size() == 14 && tvarea::ParseUtcStamp(rest, seconds) &&
        tvarea::UtcStamp(seconds) != rest)
        Fail("a UTC stamp does not round-trip");
    return 0;
}
