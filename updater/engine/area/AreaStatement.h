// The signed statement of an update area ("tavro32.area", beside the update list): the
// publisher's word on which objects the area holds. It names a release number that only
// grows, an expiry time and, for every object an updater may fetch (the update list, its
// ".lzma" copy, plain files, their ".lzma" copies and patches, the announcement, the
// timestamp file), the object's name, size and SHA-256. It is signed with RSA (3072 bits or
// more, PKCS #1 v1.5 over SHA-256) by one of the two area keys built into the updater.
//
// The file is ASCII text, lines ended by LF alone, in this order:
//
//   tavro-area 1
//   release 20261214213000              decimal, 1 to 18 digits, no leading zero
//   expires 20270113213000              UTC as YYYYMMDDhhmmss
//   key 0123456789abcdef                key id: the first 8 bytes of the SHA-256 of the
//                                       key's big-endian modulus (no leading zero bytes), hex
//   object 1048576 <64 hex> tvrtoday.vdb
//   object ...                          one line per object: size, SHA-256, name
//   signature <hex, exactly the modulus length in bytes>
//
// Hex is lower case. The signature covers every byte before the "signature" line (the LF
// ending the last object line included); the signature line ends with one LF and nothing may
// follow it. Names are 1 to kMaxObjectName bytes of printable ASCII without spaces, '/', '\\',
// ':', '%' or "..", unique without regard to ASCII case; the update list "tavro32.lst" must be
// among them. Anything else makes the statement invalid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "RsaVerify.h"

namespace tvarea {

constexpr const char* kStatementName = "tavro32.area";
constexpr const char* kUpdateListName = "tavro32.lst";
constexpr size_t kMaxStatementBytes = 8u << 20;  // about 60 000 objects
constexpr size_t kMaxObjects = 60000;
constexpr size_t kMaxObjectName = 200;
constexpr uint64_t kMaxObjectSize = uint64_t(4) << 30;  // 4 GiB
constexpr size_t kMinAreaKeyBits = 3072;
constexpr size_t kMaxAreaKeyBits = 8192;
constexpr size_t kSha256Size = 32;
constexpr size_t kKeyIdSize = 8;

struct AreaObject {
    std::string name;
    uint64_t size = 0;
    uint8_t sha256[kSha256Size] = {};
};

struct AreaStatement {
    uint64_t release = 0;
    int64_t expires = 0;  // seconds since 1970-01-01 UTC
    std::string keyId;    // 16 lower-case hex digits
    std::vector<AreaObject> objects;

    // The object of that name, compared without regard to ASCII case; null when absent.
    const AreaObject* Find(const std::string& name) const;
};

// One area key the updater trusts.
struct AreaKey {
    const char* label;  // "current" or "next", for log lines
    tavro::RsaPublicKey key;
};

// The updater's two built-in area keys (current and next), generated at build time from the
// anchor file like the other anchors; a key of zero length is absent.
struct AreaKeys {
    AreaKey keys[2];
};
const AreaKeys& BuiltInAreaKeys();

enum class AreaRefusal {
    kNone,
    kTooLarge,      // more than kMaxStatementBytes
    kMalformed,     // not the format above (reason says which line)
    kUnknownKey,    // key id of neither trusted key, or a trusted key under 3072 bits
    kBadSignature,  // the signature does not verify with the named key
    kExpired,       // CheckAreaFreshness: past its expiry
    kRolledBack,    // CheckAreaFreshness: release below the last one installed
};

struct AreaCheck {
    AreaRefusal refusal = AreaRefusal::kNone;
    std::string reason;  // one line, for the log; empty when accepted
    explicit operator bool() const { return refusal == AreaRefusal::kNone; }
};

// Parses and verifies the statement's exact bytes as fetched. On success `out` holds it;
// on failure `out` is left empty.
AreaCheck VerifyAreaStatement(const std::string& bytes, const AreaKeys& keys, AreaStatement& out);

// The freshness rules on a verified statement: expired when nowUtc (seconds since 1970) is
// past `expires`; rolled back when `release` is below lastInstalledRelease (0: none yet).
AreaCheck CheckAreaFreshness(const AreaStatement& statement, int64_t nowUtc,
                             uint64_t lastInstalledRelease);

// The key id of a public key (see above), 16 lower-case hex digits.
std::string KeyIdOf(const tavro::RsaPublicKey& key);

// Maker side and tests: the statement text up to and without the signature line, in the
// exact form VerifyAreaStatement reads (objects in the given order).
std::string StatementBody(const AreaStatement& statement);

// "YYYYMMDDhhmmss" (UTC) of seconds since 1970, and back; false for a malformed text or a
// date outside 1970..9999.
std::string UtcStamp(int64_t seconds);
bool ParseUtcStamp(const std::string& text, int64_t& seconds);

}  // namespace tvarea
