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
constexpr const char* kLineEnds = "\r\n";

// Where the signature line of a text stands: the first marker, its value up to the line end,
// and nothing but line ends after it. False when there is no marker or other bytes follow.
struct SignatureLine {
    size_t mark = 0;
    size_t value = 0;
    size_t length = 0;
};

bool FindSignatureLine(const std::string& text, SignatureLine& line)
{
    line.mark = text.find(kMarker);
    if (line.mark == std::string::npos) return false;
    line.value = line.mark + kMarkerLength;
    size_t end = text.find_first_of(kLineEnds, line.value);
    if (end == std::string::npos) end = text.size();
    line.length = end - line.value;
    return text.find_first_not_of(kLineEnds, end) == std::string::npos;
}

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

bool VerifySignedTextWith(const DsaKeyTables& key, const std::string& text)
{
    SignatureLine line;
    if (!FindSignatureLine(text, line) || line.mark == 0 || line.length != kValueLength)
        return false;
    uint8_t sig[40];
    HexToSignature(text.data() + line.value, line.length, sig);
    uint32_t state[5];
    TextSignatureHash(text.data(), line.mark, state);
    return DsaVerifyCore(key, state, sig) == kDsaValid;
}

bool VerifyTextSignatureWith(const DsaKeyTables& key, const char* text)
{
    return text != nullptr && VerifySignedTextWith(key, std::string(text));
}

// The value of a list is read as a text's, but may be shorter than 80 digits (an even count).
std::string VerifyListSignatureWith(const DsaKeyTables& key, const std::string& text)
{
    SignatureLine line;
    if (!FindSignatureLine(text, line)) return std::string();
    size_t length = line.length > kValueLength ? kValueLength : line.length;
    if (length == 0 || length % 2 != 0) return std::string();

    uint8_t sig[40];
    HexToSignature(text.data() + line.value, length, sig);
    uint32_t state[5];
    TextSignatureHash(text.data(), line.mark, state);
    if (DsaVerifyCore(key, state, sig) != kDsaValid) return std::string();
    return text.substr(0, line.mark);
}

bool VerifyTextSignature(const char* text)
{
    return VerifyTextSignatureWith(BuiltInTextKey(), text);
}

bool VerifySignedText(const std::string& text)
{
    return VerifySignedTextWith(BuiltInTextKey(), text);
}

std::string VerifyListSignature(const std::string& text)
{
    return VerifyListSignatureWith(BuiltInTextKey(), text);
}

}  // namespace tavro
