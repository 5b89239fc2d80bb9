// The trust anchors built into the updater. The values are generated at build time from a
// public anchor file (the development key set of the build folder, or the maker's own file
// named at configure time) and compiled in; this header only declares them.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tavro {

// Text-signature key in precomputed form. Numbers are 32-bit words, least significant
// first; table values are in Montgomery form for R = 2^512 modulo p.
struct DsaKeyTables {
    const uint32_t* p;       // 16 words, exactly 512 bits
    const uint32_t* q;       // 5 words, exactly 160 bits
    const uint32_t* gTable;  // [4][16][16]: g^((2j+1) * 2^(40k)) for piece k, odd power j
    const uint32_t* yTable;  // [4][16]: y^(2^(40k))
};

struct PinnedIssuer {
    const uint8_t* name;  // DER-encoded issuer name
    size_t nameSize;
    const uint8_t* modulus;  // big-endian
    size_t modulusSize;
    const uint8_t* exponent;  // big-endian
    size_t exponentSize;
};

struct FileSignatureAnchors {
    const uint8_t* subject;  // DER-encoded subject name of the signing certificate
    size_t subjectSize;
    PinnedIssuer issuers[2];
};

const DsaKeyTables& BuiltInTextKey();
const FileSignatureAnchors& BuiltInFileAnchors();

}  // namespace tavro
