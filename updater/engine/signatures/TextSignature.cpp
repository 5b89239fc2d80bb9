// The two text-signature wrappers: where the signed region ends, where the value is read
// and how it is decoded, around the DSA core.
#include "TextSignature.h"

#include <cstring>

#include "DsaVerify.h"
#include "Sha1.h"

namespace tavro {

namespace {

constexpr char kMarker[] = "sign=";
constexpr size_t kMarkerLength = 5;
constexpr size_t kValueLength = 80;

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

void TextSignatureHash(const void* region, size_t size, uint32_t state[5])
{
    Sha1 h;
    h.Update(region, size);
    h.Finish(state);
}

void HexToSignature(const char* hex, size_t length, uint8_t sig[40])
{
    std::memset(sig, 0, 40);
    for (size_t i = 0; i < length && i / 2 < 40; i += 2) {
        int hi = HexDigit(hex[i]);
        int lo = i + 1 < length ? HexDigit(hex[i + 1]) : -1;
        if (hi < 0)
            sig[i / 2] = 0;
        else if (lo < 0)
            sig[i / 2] = uint8_t(hi);
        else
            sig[i / 2] = uint8_t(hi * 16 + lo);
    }
}

bool VerifyTextSignatureWith(const DsaKeyTables& key, const char* text)
{
    if (text == nullptr) return false;
    const char* mark = std::strstr(text, kMarker);
    if (mark == nullptr || mark == text) return false;
    const char* value = mark + kMarkerLength;
    size_t length = std::strcspn(value, "\r\n");
    if (length != kValueLength) return false;

    uint8_t sig[40];
    HexToSignature(value, length, sig);
    uint32_t state[5];
    TextSignatureHash(text, size_t(mark - text), state);
    return DsaVerifyCore(key, state, sig) == kDsaValid;
}

std::string VerifyListSignatureWith(const DsaKeyTables& key, const std::string& text)
{
    size_t mark = text.find(kMarker);
    size_t regionSize = mark == std::string::npos ? text.size() : mark;
    size_t eq = text.rfind('=');
    if (eq == std::string::npos) return std::string();
    size_t length = text.size() - (eq + 1);
    if (length > kValueLength) length = kValueLength;
    if (length == 0 || length % 2 != 0) return std::string();

    uint8_t sig[40];
    HexToSignature(text.data() + eq + 1, length, sig);
    uint32_t state[5];
    TextSignatureHash(text.data(), regionSize, state);
    if (DsaVerifyCore(key, state, sig) != kDsaValid) return std::string();
    return text.substr(0, regionSize);
}

bool VerifyTextSignature(const char* text)
{
    return VerifyTextSignatureWith(BuiltInTextKey(), text);
}

std::string VerifyListSignature(const std::string& text)
{
    return VerifyListSignatureWith(BuiltInTextKey(), text);
}

}  // namespace tavro
