// The update-area statement: its reader (hostile input: every size and count bounded before
// use, the first fault named with its line), the signature and freshness checks, the key id,
// the body writer for the maker side and the UTC stamps of its release and expiry lines.
#include "AreaStatement.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "Sha256.h"

namespace tvarea {

namespace {

// The header must match exactly. No other version or spacing is read.
constexpr const char* kHeaderLine = "tavro-area 1";
constexpr const char* kReleaseWord = "release";
constexpr const char* kExpiresWord = "expires";
constexpr const char* kKeyWord = "key";
constexpr const char* kObjectWord = "object";
constexpr const char* kSignatureWord = "signature";
// With at most 18 digits the value stays below 10^18, so the accumulation in ParseDecimal cannot
// overflow uint64_t.
constexpr size_t kMaxReleaseDigits = 18;
constexpr size_t kMaxSizeDigits = 10;  // kMaxObjectSize has 10 digits
// Four digits for the year, then two each for month, day, hour, minute and second.
constexpr size_t kStampDigits = 14;
constexpr int kFirstYear = 1970;
constexpr int kLastYear = 9999;
constexpr int64_t kSecondsPerDay = 86400;
constexpr const char* kHexDigits = "0123456789abcdef";

AreaCheck Refuse(AreaRefusal refusal, const std::string& reason)
{
    AreaCheck check;
    check.refusal = refusal;
    check.reason = reason;
    return check;
}

AreaCheck Malformed(size_t line, const std::string& what)
{
    return Refuse(AreaRefusal::kMalformed, "line " + std::to_string(line) + ": " + what);
}

// Folds only A to Z, independent of any locale, so name comparison is the same on every system.
char AsciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

std::string AsciiLowerCopy(const std::string& text)
{
    std::string out = text;
    for (char& c : out) c = AsciiLower(c);
    return out;
}

// An empty text counts as not digits, so empty fields fail every parser built on this.
bool IsDigits(const std::string& text)
{
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;  // upper case is not the statement's form
}

// Lower-case hex of exactly `bytes` bytes into out.
bool DecodeHex(const std::string& text, size_t bytes, uint8_t* out)
{
    // The length must be exact: 8 bytes need exactly 16 characters, and one character more or less
    // is refused before any decoding.
    if (text.size() != 2 * bytes) return false;
    for (size_t i = 0; i < bytes; ++i) {
        const int hi = HexValue(text[2 * i]), lo = HexValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i] = uint8_t(hi * 16 + lo);
    }
    return true;
}

std::string EncodeHex(const uint8_t* data, size_t size)
{
    std::string out;
    out.reserve(2 * size);
    for (size_t i = 0; i < size; ++i) {
        // The high nibble comes first, the inverse of DecodeHex.
        out += kHexDigits[data[i] >> 4];
        out += kHexDigits[data[i] & 15];
    }
    return out;
}

// A decimal number without leading zeros of at most maxDigits digits ("0" itself only when
// zeroAllowed).
bool ParseDecimal(const std::string& text, size_t maxDigits, bool zeroAllowed, uint64_t& value)
{
    // Leading zeros are refused, so "007" fails, and "0" passes only with zeroAllowed. For
    // example, release uses zeroAllowed false, so "release 0" is malformed, while an object size
    // of 0 is allowed.
    if (!IsDigits(text) || text.size() > maxDigits) return false;
    if (text[0] == '0' && (text.size() > 1 || !zeroAllowed)) return false;
    value = 0;
    for (char c : text) value = value * 10 + uint64_t(c - '0');
    return true;
}

// "WORD VALUE" with a single space: the value, or false.
bool WordValue(const std::string& line, const char* word, std::string& value)
{
    const size_t length = std::strlen(word);
    // The length test also refuses an empty value, so "release " alone fails. The value may still
    // hold further spaces, and the caller splits it.
    if (line.size() <= length + 1 || line.compare(0, length, word) != 0 || line[length] != ' ')
        return false;
    value = line.substr(length + 1);
    return true;
}

// Names as the format allows them (see the header); the reason when not.
bool ValidName(const std::string& name, std::string& why)
{
    if (name.empty() || name.size() > kMaxObjectName) {
        why = "name of 0 or more than " + std::to_string(kMaxObjectName) + " bytes";
        return false;
    }
    for (char c : name) {
        // Rejects control characters, space, DEL and every byte of 0x80 or above: these are
        // negative when char is signed and above '~' when it is unsigned.
        if (c <= ' ' || c > '~') {
            why = "name with a space or a character that is not printable ASCII";
            return false;
        }
        if (c == '/' || c == '\\' || c == ':' || c == '%') {
            why = std::string("name with '") + c + "'";
            return false;
        }
    }
    // ".." is refused anywhere in the name, not only as a whole name.
    if (name.find("..") != std::string::npos) {
        why = "name with \"..\"";
        return false;
    }
    return true;
}

// "object SIZE SHA256 NAME".
bool ParseObjectLine(const std::string& line, AreaObject& object, std::string& why)
{
    std::string rest;
    if (!WordValue(line, kObjectWord, rest)) {
        why = "expected \"object SIZE SHA256 NAME\" or the signature line";
        return false;
    }
    // Only the first two spaces split the fields. The name is everything after them, so a space
    // inside it reaches ValidName and is refused there.
    const size_t sizeEnd = rest.find(' ');
    const size_t hashEnd = sizeEnd == std::string::npos ? sizeEnd : rest.find(' ', sizeEnd + 1);
    if (hashEnd == std::string::npos) {
        why = "expected \"object SIZE SHA256 NAME\"";
        return false;
    }
    uint64_t size = 0;
    // Zero is allowed for an empty object. Ten digits could reach 9999999999, so the explicit
    // bound to 4 GiB is still needed.
    if (!ParseDecimal(rest.substr(0, sizeEnd), kMaxSizeDigits, true, size) ||
        size > kMaxObjectSize) {
        why = "size not a decimal number up to " + std::to_string(kMaxObjectSize) +
              " without leading zeros";
        return false;
    }
    if (!DecodeHex(rest.substr(sizeEnd + 1, hashEnd - sizeEnd - 1), kSha256Size, object.sha256)) {
        why = "SHA-256 not 64 lower-case hex digits";
        return false;
    }
    object.size = size;
    object.name = rest.substr(hashEnd + 1);
    return ValidName(object.name, why);
}

// Skips leading zero bytes, then drops the leading zero bits of the top byte. For example, 384
// bytes with top byte 0x80 give 3072 bits, and top byte 0x40 gives 3071. An all-zero modulus gives
// 0.
size_t ModulusBits(const tavro::RsaPublicKey& key)
{
    size_t at = 0;
    while (at < key.modulusSize && key.modulus[at] == 0) ++at;
    if (at == key.modulusSize) return 0;
    size_t bits = (key.modulusSize - at) * 8;
    for (uint8_t top = key.modulus[at]; (top & 0x80) == 0; top = uint8_t(top << 1)) --bits;
    return bits;
}

// Rounds up to whole bytes: 3071 bits still need 384 bytes.
size_t SignificantBytes(const tavro::RsaPublicKey& key)
{
    return (ModulusBits(key) + 7) / 8;
}

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian calendar).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Counts years from March, so a leap day falls at the end of the year. For 1970-01-01: y
    // becomes 1969, era 4, yoe 369 and doy 306, so doe is 135080. Then 4·146097 + 135080 equals
    // the subtracted 719468, which gives day 0.
    y -= m <= 2;
    // Floors toward minus infinity, so years before 0 fall into the era below; 146097 is the
    // number of days in 400 Gregorian years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // doy is counted from March 1, so January (m = 1) is month 10 and gets (153·10+2)/5 = 306 days
    // before it.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // Removes the extra leap days of the 4-, 100- and 400-year cycles, so that dividing by 365
    // gives the year within the era.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // mp counts months from March, so January and February belong to the following civil year.
    y = int64_t(yoe) + era * 400 + (m <= 2);
}

unsigned DaysInMonth(int64_t y, unsigned m)
{
    static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // m must be 1 to 12. ParseUtcStamp tests the month range before it calls this.
    return m == 2 && leap ? 29 : kDays[m - 1];
}

// The reader proper: bytes already bounded in size. Fills `out` or names the fault.
AreaCheck Parse(const std::string& bytes, AreaStatement& out, size_t& signedLength,
                std::string& signatureHex)
{
    size_t at = 0, lineNumber = 0;
    std::unordered_set<std::string> names;
    // The next line without its LF; false at the end of the bytes or without an LF.
    std::string line;
    AreaCheck fault;
    // lineNumber grows even when reading fails, so the fault names the line that is missing or
    // broken.
    auto next = [&]() {
        ++lineNumber;
        if (at >= bytes.size()) {
            fault = Malformed(lineNumber, "missing (the statement ends early)");
            return false;
        }
        const size_t end = bytes.find('\n', at);
        if (end == std::string::npos) {
            fault = Malformed(lineNumber, "no LF at its end");
            return false;
        }
        line.assign(bytes, at, end - at);
        at = end + 1;
        // A line ending CR LF leaves the CR in the line, and that is refused rather than stripped.
        if (line.find('\r') != std::string::npos) {
            fault = Malformed(lineNumber, "CR in the line (lines end with LF alone)");
            return false;
        }
        return true;
    };

    if (!next()) return fault;
    if (line != kHeaderLine)
        return Malformed(lineNumber, std::string("expected \"") + kHeaderLine + "\"");

    std::string value;
    if (!next()) return fault;
    if (!WordValue(line, kReleaseWord, value) ||
        !ParseDecimal(value, kMaxReleaseDigits, false, out.release))
        return Malformed(lineNumber,
                         "expected \"release N\", 1 to 18 digits without leading zeros");

    if (!next()) return fault;
    if (!WordValue(line, kExpiresWord, value) || !ParseUtcStamp(value, out.expires))
        return Malformed(lineNumber, "expected \"expires YYYYMMDDhhmmss\", a valid UTC time");

    if (!next()) return fault;
    // keyId is decoded only to check its form. The statement keeps the hex text, which FindKey
    // compares with KeyIdOf.
    uint8_t keyId[kKeyIdSize];
    if (!WordValue(line, kKeyWord, value) || !DecodeHex(value, kKeyIdSize, keyId))
        return Malformed(lineNumber, "expected \"key\" and 16 lower-case hex digits");
    out.keyId = value;

    for (;;) {
        // The offset is taken before reading, so signedLength ends up as the start of the
        // signature line: every earlier byte, the last object's LF included.
        const size_t lineStart = at;
        if (!next()) return fault;
        // Any line that starts with "signature " ends the object list. Its hex is checked later,
        // against the named key's length.
        if (WordValue(line, kSignatureWord, signatureHex)) {
            signedLength = lineStart;
            break;
        }
        if (out.objects.size() >= kMaxObjects)
            return Malformed(lineNumber, "more than " + std::to_string(kMaxObjects) + " objects");
        AreaObject object;
        std::string why;
        if (!ParseObjectLine(line, object, why)) return Malformed(lineNumber, why);
        // Names are compared lower-cased: "A.lzma" after "a.LZMA" is refused as a second naming.
        if (!names.insert(AsciiLowerCopy(object.name)).second)
            return Malformed(lineNumber, "name " + object.name + " named twice (case ignored)");
        out.objects.push_back(std::move(object));
    }
    // The signature line itself needed its LF to be read at all. Any byte after that LF is
    // refused.
    if (at != bytes.size()) return Malformed(lineNumber + 1, "text after the signature line");
    if (out.objects.empty()) return Malformed(lineNumber, "no object before the signature line");
    // Find ignores case, so "TAVRO32.LST" also meets this rule.
    if (!out.Find(kUpdateListName))
        return Malformed(lineNumber,
                         std::string("the update list ") + kUpdateListName + " is not named");
    return AreaCheck();
}

// The trusted key the statement names, or a refusal.
AreaCheck FindKey(const AreaKeys& keys, const std::string& keyId, const AreaKey*& found)
{
    // Absent keys (null or zero length) are skipped. If both keys had the same id, the later one
    // would win.
    found = nullptr;
    for (const AreaKey& candidate : keys.keys) {
        if (candidate.key.modulus == nullptr || candidate.key.modulusSize == 0) continue;
        if (KeyIdOf(candidate.key) == keyId) found = &candidate;
    }
    if (!found)
        return Refuse(AreaRefusal::kUnknownKey, "key " + keyId + " is not a trusted area key");
    // The size rule is checked on the key the statement names, so a short trusted key still
    // refuses the statement.
    const size_t bits = ModulusBits(found->key);
    if (bits < kMinAreaKeyBits || bits > kMaxAreaKeyBits)
        return Refuse(AreaRefusal::kUnknownKey,
                      std::string("the ") + found->label + " area key has " + std::to_string(bits) +
                          " bits, not " + std::to_string(kMinAreaKeyBits) + " to " +
                          std::to_string(kMaxAreaKeyBits));
    return AreaCheck();
}

AreaCheck VerifyParsed(const std::string& bytes, const AreaKeys& keys, AreaStatement& statement)
{
    // The size is bounded before any parsing, so Parse never works on more than 8 MiB.
    if (bytes.size() > kMaxStatementBytes)
        return Refuse(AreaRefusal::kTooLarge, "statement of " + std::to_string(bytes.size()) +
                                                  " bytes, more than " +
                                                  std::to_string(kMaxStatementBytes));
    size_t signedLength = 0;
    std::string signatureHex;
    AreaCheck check = Parse(bytes, statement, signedLength, signatureHex);
    if (!check) return check;
    const AreaKey* key = nullptr;
    check = FindKey(keys, statement.keyId, key);
    if (!check) return check;
    // The signature must be exactly the modulus's significant length: a 3072-bit key needs 384
    // bytes, which is 768 hex digits.
    const size_t modulusBytes = SignificantBytes(key->key);
    std::vector<uint8_t> signature(modulusBytes);
    if (!DecodeHex(signatureHex, modulusBytes, signature.data()))
        return Refuse(AreaRefusal::kBadSignature,
                      "the signature is not " + std::to_string(2 * modulusBytes) +
                          " lower-case hex digits (the " + key->label + " key's length)");
    uint8_t digest[kSha256Size];
    // Only bytes [0, signedLength) are hashed, so the signature line itself is never covered.
    tavro::Sha256Digest(bytes.data(), signedLength, digest);
    if (!tavro::RsaSha256SignatureVerify(key->key, signature.data(), signature.size(), digest))
        return Refuse(
            AreaRefusal::kBadSignature,
            std::string("the signature does not verify with the ") + key->label + " area key");
    return AreaCheck();
}

}  // namespace

// A linear scan. The size test skips the lower-casing for names of a different length.
const AreaObject* AreaStatement::Find(const std::string& name) const
{
    const std::string wanted = AsciiLowerCopy(name);
    for (const AreaObject& object : objects)
        if (object.name.size() == wanted.size() && AsciiLowerCopy(object.name) == wanted)
            return &object;
    return nullptr;
}

AreaCheck VerifyAreaStatement(const std::string& bytes, const AreaKeys& keys, AreaStatement& out)
{
    // Parsing fills a local statement, so a partly read statement never reaches out.
    out = AreaStatement();
    AreaStatement statement;
    AreaCheck check;
    // An allocation failure while reading a large statement becomes a malformed refusal instead of
    // an exception.
    try {
        check = VerifyParsed(bytes, keys, statement);
    } catch (const std::bad_alloc&) {
        check = Refuse(AreaRefusal::kMalformed, "out of memory while reading the statement");
    }
    if (check) out = std::move(statement);
    return check;
}

AreaCheck CheckAreaFreshness(const AreaStatement& statement, int64_t nowUtc,
                             uint64_t lastInstalledRelease)
{
    // The test is strictly greater, so at the exact expiry second the statement is still fresh.
    if (nowUtc > statement.expires)
        return Refuse(AreaRefusal::kExpired,
                      "the statement expired at " + UtcStamp(statement.expires) + " UTC");
    // An equal release passes. A lastInstalledRelease of 0 accepts every release, since release is
    // never below 0.
    if (statement.release < lastInstalledRelease)
        return Refuse(AreaRefusal::kRolledBack, "release " + std::to_string(statement.release) +
                                                    " is older than the installed release " +
                                                    std::to_string(lastInstalledRelease));
    return AreaCheck();
}

// Leading zero bytes are stripped as in ModulusBits, so a padded and an unpadded modulus give the
// same id. Only the first 8 digest bytes are kept, which is 16 hex digits.
std::string KeyIdOf(const tavro::RsaPublicKey& key)
{
    size_t at = 0;
    while (at < key.modulusSize && key.modulus[at] == 0) ++at;
    uint8_t digest[kSha256Size];
    tavro::Sha256Digest(key.modulus + at, key.modulusSize - at, digest);
    return EncodeHex(digest, kKeyIdSize);
}

// Ends with the LF of the last object line. The signer signs this text and appends the signature
// line. Names and sizes are written without checks, and an expiry outside 1970 to 9999 writes an
// empty stamp that the reader refuses.
std::string StatementBody(const AreaStatement& statement)
{
    std::string body = std::string(kHeaderLine) + "\n";
    body += std::string(kReleaseWord) + " " + std::to_string(statement.release) + "\n";
    body += std::string(kExpiresWord) + " " + UtcStamp(statement.expires) + "\n";
    body += std::string(kKeyWord) + " " + statement.keyId + "\n";
    for (const AreaObject& object : statement.objects)
        body += std::string(kObjectWord) + " " + std::to_string(object.size) + " " +
                EncodeHex(object.sha256, kSha256Size) + " " + object.name + "\n";
    return body;
}

std::string UtcStamp(int64_t seconds)
{
    // Outside 1970..9999 there is no stamp: the empty text, which no reader accepts.
    if (seconds < 0 || seconds >= DaysFromCivil(kLastYear + 1, 1, 1) * kSecondsPerDay) return "";
    int64_t year;
    unsigned month, day;
    // seconds is non-negative here, so plain division and remainder split it into day and time of
    // day without needing a floor correction.
    CivilFromDays(seconds / kSecondsPerDay, year, month, day);
    const int64_t inDay = seconds % kSecondsPerDay;
    char text[kStampDigits + 1];
    // The range test above keeps the year to four digits, so the 14 digits plus the terminator fit
    // the buffer exactly.
    std::snprintf(text, sizeof text, "%04d%02u%02u%02d%02d%02d", int(year), month, day,
                  int(inDay / 3600), int(inDay / 60 % 60), int(inDay % 60));
    return text;
}

bool ParseUtcStamp(const std::string& text, int64_t& seconds)
{
    // Length and digits are tested first, so std::stoi only ever sees short digit strings and
    // cannot throw.
    if (text.size() != kStampDigits || !IsDigits(text)) return false;
    auto field = [&](size_t at, size_t length) { return std::stoi(text.substr(at, length)); };
    const int year = field(0, 4);
    const unsigned month = unsigned(field(4, 2)), day = unsigned(field(6, 2));
    const int hour = field(8, 2), minute = field(10, 2), second = field(12, 2);
    // Calendar validity is checked per field. For example, 20270229000000 is refused because 2027
    // has no February 29, and 20280229000000 passes.
    if (year < kFirstYear || year > kLastYear || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month) || hour > 23 || minute > 59 || second > 59)
        return false;
    // For example, "19700102000100" gives 1·86400 + 60 = 86460.
    seconds = DaysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
    return true;
}

}  // namespace tvarea
