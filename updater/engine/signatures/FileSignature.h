// Code signatures of programs: the PE certificate table holds PKCS #7 signed data whose
// signer certificate must carry the pinned subject and be issued by one of the two pinned
// authorities, over the image's hash (checksum field, security directory entry and the
// table itself left out). No certificate store or network is consulted.
#pragma once
#include <cstddef>
#include <cstdint>

#include "SignatureAnchors.h"

namespace tavro {

// True when the file at `path` carries a valid signature by the built-in anchors.
bool VerifyFileSignature(const wchar_t* path);
bool VerifyFileSignatureWith(const FileSignatureAnchors& anchors, const wchar_t* path);
// The same check on an image in memory. Every offset and length read from the image is
// checked against `size` before use.
bool VerifyImageSignature(const FileSignatureAnchors& anchors, const uint8_t* data, size_t size);
// The check of the signing certificate alone: der (exactly one DER certificate) carries the
// pinned subject, is signed with SHA-1 and RSA (the same algorithm named inside and outside
// the signed part) by one of the pinned issuers under its pinned name.
bool VerifySigningCertificate(const FileSignatureAnchors& anchors, const uint8_t* der, size_t size);

// Where the image hash skips: offsets of the checksum field and the security directory
// entry, and the certificate table's place. False (with a trace) for a malformed image or
// one without a table.
struct ImageSignatureLayout {
    size_t checksumOffset;
    size_t securityEntryOffset;
    size_t tableOffset;
    size_t tableSize;
};
bool FindCertificateTable(const uint8_t* data, size_t size, ImageSignatureLayout& layout);
// SHA-1 over the image in file order, leaving out the three parts of the layout.
void ComputeImageHash(const uint8_t* data, size_t size, const ImageSignatureLayout& layout,
                      uint8_t digest[20]);

}  // namespace tavro
