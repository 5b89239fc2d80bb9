// The program-signature check: image headers, the certificate-table walk and, per entry,
// the PKCS #7 signed data, the signer certificate against the pinned names and keys, the
// indirect-data content against the image hash and the signer's authenticated attributes.
// The table must end the file and each entry hold its DER data and at most the zero bytes
// that align it: bytes the image hash leaves out have nowhere to hide.
#include "FileSignature.h"

#include <cstring>

#include "Asn1Reader.h"
#include "MappedFile.h"
#include "RsaVerify.h"
#include "Sha1.h"
#include "SignatureOids.h"
#include "SignatureTrace.h"

namespace tavro {

namespace {

constexpr const char* kFileLabel = "TwProtLib!VerifyFileSignature: ";
constexpr const char* kEntryLabel = "TwProtLib!VerifyCertificateEntry: ";
constexpr const char* kCertLabel = "TwProtLib!CryptVerifyCertificate: ";
constexpr const char* kHashLabel = "TwProtLib!GetPEFileHash: ";
constexpr const char* kAttrLabel = "TwProtLib!VerifyAuthAttributes: ";
constexpr size_t kEntryHeaderSize = 8;  // WIN_CERTIFICATE: length, revision, type
// Entries start at multiples of 8 from the table start, and any padding between entries must be
// zero bytes.
constexpr size_t kEntryAlignment = 8;

uint16_t Le16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Compares whole encodings, header included, so a name with the same content but a different tag
// or length form does not match.
bool ItemBytesEqual(const AsnItem& item, const uint8_t* bytes, size_t size)
{
    return item.TotalLength() == size && std::memcmp(item.Begin(), bytes, size) == 0;
}

// AlgorithmIdentifier ::= SEQUENCE { OID, parameters OPTIONAL }: its OID.
bool GetAlgorithm(AsnParser& parser, AsnItem& oidItem)
{
    AsnItem alg;
    AsnParser inner;
    // Any parameters are left unread; the outer parser still moves past the whole
    // AlgorithmIdentifier.
    return AsnGetSequence(parser, alg) && AsnInitParser(inner, alg) && AsnGetObject(inner, oidItem);
}

bool IsOid(const AsnItem& item, const uint8_t* oidBytes, size_t size)
{
    // The anchor bytes are the OID's content octets only, without its tag and length.
    return AsnContentEquals(item, oidBytes, size);
}

// The parts of a certificate the check needs.
struct Certificate {
    // Every item points into the certificate's bytes, so a Certificate is valid only while those
    // bytes stay in memory.
    AsnItem tbs, serial, issuer, subject, signatureOid, signature;
    AsnItem innerAlgorithm, outerAlgorithm;  // the signature algorithm, signed and not
    AsnItem publicKeyOid, publicKeyBits;
};

bool ParseCertificate(const AsnItem& certItem, Certificate& c)
{
    // Certificate ::= SEQUENCE { tbsCertificate, signatureAlgorithm, signatureValue }, nothing
    // more.
    AsnParser cert, tbs, spki, outerAlg;
    AsnItem validity, spkiItem;
    // AsnGetItem peeks at the outer AlgorithmIdentifier without moving, so outerAlgorithm holds
    // the whole SEQUENCE and GetAlgorithm then consumes it. Any bytes after the signature fail the
    // parse.
    if (!AsnInitParser(cert, certItem) || !AsnGetSequence(cert, c.tbs) ||
        !AsnGetItem(cert, c.outerAlgorithm) || !GetAlgorithm(cert, c.signatureOid) ||
        !AsnGetBitString(cert, c.signature) || !cert.AtEnd() || !AsnInitParser(tbs, c.tbs))
        return false;
    // The optional [0] version is skipped. Its value is not checked.
    if (AsnCheckOptional(tbs, 0) && !AsnSkipType(tbs)) return false;
    // Fields after subjectPublicKeyInfo, such as extensions, are left unread.
    return AsnGetInteger(tbs, c.serial) && AsnGetSequence(tbs, c.innerAlgorithm) &&
           AsnGetSequence(tbs, c.issuer) && AsnGetSequence(tbs, validity) &&
           AsnGetSequence(tbs, c.subject) && AsnGetSequence(tbs, spkiItem) &&
           AsnInitParser(spki, spkiItem) && GetAlgorithm(spki, c.publicKeyOid) &&
           AsnGetBitString(spki, c.publicKeyBits);
}

// RSAPublicKey ::= SEQUENCE { modulus INTEGER, publicExponent INTEGER }
bool GetRsaKey(const Certificate& c, RsaPublicKey& key)
{
    if (!IsOid(c.publicKeyOid, oid::kRsaEncryption, sizeof oid::kRsaEncryption))
        return SignatureFail(kCertLabel, "encryption algorithm don't supported");
    AsnParser bits, inner;
    AsnItem seq, n, e;
    if (!AsnInitParser(bits, c.publicKeyBits) || !AsnGetSequence(bits, seq) ||
        !AsnInitParser(inner, seq) || !AsnGetInteger(inner, n) || !AsnGetInteger(inner, e))
        return SignatureFail(kCertLabel, "can't get public key");
    // The key points into the certificate's bytes; nothing is copied.
    key = RsaPublicKey{n.content, n.length, e.content, e.length};
    return true;
}

// The signer certificate against the pinned subject, issuers and issuer keys.
bool VerifySignerCertificate(const FileSignatureAnchors& anchors, const Certificate& c)
{
    // The subject must equal the pinned encoding byte for byte.
    if (!ItemBytesEqual(c.subject, anchors.subject, anchors.subjectSize))
        return SignatureFail(kCertLabel, "unknown subject name");
    if (!IsOid(c.signatureOid, oid::kSha1WithRsa, sizeof oid::kSha1WithRsa))
        return SignatureFail(kCertLabel, "certificate algorithm don't supported");
    // The algorithm outside the signed part must be the one the issuer signed.
    if (!ItemBytesEqual(c.innerAlgorithm, c.outerAlgorithm.Begin(), c.outerAlgorithm.TotalLength()))
        return SignatureFail(kCertLabel, "certificate algorithm don't supported");
    uint8_t hash[20];
    // The issuer's signature covers the whole tbsCertificate encoding, header included.
    Sha1Digest(c.tbs.Begin(), c.tbs.TotalLength(), hash);
    // The first pinned issuer whose name matches decides. A bad signature there fails at once, and
    // later issuers are not tried.
    for (const PinnedIssuer& issuer : anchors.issuers) {
        if (!ItemBytesEqual(c.issuer, issuer.name, issuer.nameSize)) continue;
        RsaPublicKey key{issuer.modulus, issuer.modulusSize, issuer.exponent, issuer.exponentSize};
        if (!CryptSignatureVerify(key, c.signature.content, c.signature.length, hash))
            return SignatureFail(kCertLabel, "invalid certificate signature");
        return true;
    }
    return SignatureFail(kCertLabel, "unknown issuer name");
}

// Hashes the image at most once, on the first Get, so several table entries share one digest. data
// and layout must outlive the object.
struct ImageHash {
    const uint8_t* data;
    size_t size;
    const ImageSignatureLayout& layout;
    bool done = false;
    uint8_t digest[20] = {};
    const uint8_t* Get()
    {
        if (!done) {
            ComputeImageHash(data, size, layout, digest);
            done = true;
        }
        return digest;
    }
};

// The indirect-data content against the image hash, the messageDigest attribute against
// the content, and the value the signer signed: the SHA-1 of the attributes as a SET.
bool VerifyAuthAttributes(const AsnItem& contentInfo, const AsnItem& attributes, ImageHash& image,
                          uint8_t signedHash[20])
{
    AsnParser ci, wrapper, spc, digestInfo;
    AsnItem type, explicitContent, spcItem, data, digestInfoItem, digestOid, digest;
    // The content of the SignedData must be indirect data.
    if (!AsnInitParser(ci, contentInfo) || !AsnGetObject(ci, type) ||
        !IsOid(type, oid::kIndirectData, sizeof oid::kIndirectData))
        return SignatureFail(kAttrLabel, "inderect data context not present");
    // The path is [0] EXPLICIT, then the indirect-data SEQUENCE, whose second element is a
    // DigestInfo holding the algorithm and the octet-string digest.
    if (!AsnGetSpecificType(ci, 0, explicitContent) || !AsnInitParser(wrapper, explicitContent) ||
        !AsnGetSequence(wrapper, spcItem) || !AsnInitParser(spc, spcItem) ||
        !AsnGetSequence(spc, data) || !AsnGetSequence(spc, digestInfoItem) ||
        !AsnInitParser(digestInfo, digestInfoItem) || !GetAlgorithm(digestInfo, digestOid))
        return SignatureFail(kAttrLabel, "inderect data context not present");
    if (!IsOid(digestOid, oid::kSha1, sizeof oid::kSha1))
        return SignatureFail(kHashLabel, "hashing algorithm don't supported");
    // The image is hashed here, on first use, only after the certificate has already passed.
    if (!AsnGetOctetString(digestInfo, digest) || !AsnContentEquals(digest, image.Get(), 20))
        return SignatureFail(kAttrLabel, "invalid indirect content hash value");

    uint8_t contentHash[20];
    // The messageDigest attribute covers the content octets of the indirect-data SEQUENCE, without
    // its tag and length bytes.
    Sha1Digest(spcItem.content, spcItem.length, contentHash);
    AsnParser attrs;
    AsnInitParser(attrs, attributes);
    bool found = false;
    // Other attributes are skipped. The first messageDigest attribute decides, and only the first
    // value in its SET is read.
    while (!attrs.AtEnd()) {
        AsnItem attribute, attrType, values, value;
        AsnParser a, v;
        if (!AsnGetSequence(attrs, attribute) || !AsnInitParser(a, attribute) ||
            !AsnGetObject(a, attrType) || !AsnGetSet(a, values))
            return SignatureFail(kAttrLabel, "can't get ASN item");
        if (!IsOid(attrType, oid::kMessageDigest, sizeof oid::kMessageDigest)) continue;
        if (!AsnInitParser(v, values) || !AsnGetOctetString(v, value))
            return SignatureFail(kAttrLabel, "message digest not found");
        if (!AsnContentEquals(value, contentHash, 20))
            return SignatureFail(kAttrLabel, "invalid message digest hash value");
        found = true;
        break;
    }
    if (!found) return SignatureFail(kAttrLabel, "message digest not found");

    // The attributes are signed as a DER SET: the implicit [0] tag becomes the SET tag.
    Sha1 h;
    const uint8_t setTag = 0x31;
    h.Update(&setTag, 1);
    // The length bytes are kept as they are. For example, A0 82 01 23 … is hashed as 31 82 01 23
    // …. This needs a one-byte tag, which [0] always has.
    h.Update(attributes.Begin() + 1, attributes.TotalLength() - 1);
    h.Finish(signedHash);
    return true;
}

// After the DER data of an entry of `length` bytes (header included) come fewer than
// kEntryAlignment bytes, all zero, and only as many as align the entry's end.
bool OnlyAlignmentAfter(const uint8_t* entry, size_t length, size_t derSize)
{
    // Example: DER of 1001 bytes gives used 1009 and aligned 1016. Length must then be 1009 or
    // 1016, and bytes 1009 to 1015 must be zero. DER of 1000 bytes allows only a length of 1008.
    const size_t used = kEntryHeaderSize + derSize;
    if (used > length || length - used >= kEntryAlignment) return false;
    const size_t aligned = (used + kEntryAlignment - 1) / kEntryAlignment * kEntryAlignment;
    if (length != used && length != aligned) return false;
    for (size_t i = used; i < length; ++i)
        if (entry[i] != 0) return false;
    return true;
}

// One certificate-table entry: 8-byte header, then the DER ContentInfo.
bool VerifyEntry(const FileSignatureAnchors& anchors, const uint8_t* entry, size_t length,
                 ImageHash& image)
{
    // Requires revision 0x0200 and certificate type 2 (PKCS #7 signed data). Reading offsets 4 to
    // 7 is within bounds only because CertificateEntriesWellFormed already required length ≥ 8.
    if (Le16(entry + 4) != 0x0200 || Le16(entry + 6) != 2)
        return SignatureFail(kEntryLabel, "invalid certificate revision or type");

    AsnParser top, ci, wrapper, sd;
    AsnItem contentInfo, type, explicitContent, signedData, version, digestAlgorithms, innerContent;
    // The DER starts after the 8-byte header and is bounded by the entry's own length.
    if (!AsnInitParser(top, entry + kEntryHeaderSize, length - kEntryHeaderSize) ||
        !AsnGetSequence(top, contentInfo) || !AsnInitParser(ci, contentInfo) ||
        !AsnGetObject(ci, type))
        return SignatureFail(kEntryLabel, "can't get signed data");

    if (!IsOid(type, oid::kSignedData, sizeof oid::kSignedData))
        return SignatureFail(kEntryLabel, "don't signed data content");
    if (!AsnGetSpecificType(ci, 0, explicitContent) || !AsnInitParser(wrapper, explicitContent) ||
        !AsnGetSequence(wrapper, signedData) || !AsnInitParser(sd, signedData) ||
        !AsnGetInteger(sd, version) || !AsnGetSet(sd, digestAlgorithms) ||
        !AsnGetSequence(sd, innerContent))
        return SignatureFail(kEntryLabel, "can't get signed data");
    AsnItem certificates{};
    bool haveCertificates = AsnCheckOptional(sd, 0);
    if (haveCertificates && !AsnGetSpecificType(sd, 0, certificates))
        return SignatureFail(kEntryLabel, "can't get signed data");
    // The optional [1] element is skipped without being read.
    if (AsnCheckOptional(sd, 1) && !AsnSkipType(sd))
        return SignatureFail(kEntryLabel, "can't get signed data");

    // The first SignerInfo.
    AsnItem signerInfos, signerInfo, siVersion, issuerSerial, issuer, serial, digestOid,
        attributes{}, encOid, encDigest;
    AsnParser infos, si, is;
    // Only the first SignerInfo is checked; others in the set are ignored.
    if (!AsnGetSet(sd, signerInfos) || !AsnInitParser(infos, signerInfos) ||
        !AsnGetSequence(infos, signerInfo) || !AsnInitParser(si, signerInfo) ||
        !AsnGetInteger(si, siVersion) || !AsnGetSequence(si, issuerSerial) ||
        !AsnInitParser(is, issuerSerial) || !AsnGetSequence(is, issuer) ||
        !AsnGetInteger(is, serial) || !GetAlgorithm(si, digestOid))
        return SignatureFail(kEntryLabel, "can't get signer info");
    if (!IsOid(digestOid, oid::kSha1, sizeof oid::kSha1))
        return SignatureFail(kEntryLabel, "hashing algorithm don't supported");
    bool haveAttributes = AsnCheckOptional(si, 0);
    if (haveAttributes && !AsnGetSpecificType(si, 0, attributes))
        return SignatureFail(kEntryLabel, "can't get signer info");
    // The digestEncryptionAlgorithm OID is read here and checked only after the attributes pass.
    if (!GetAlgorithm(si, encOid) || !AsnGetOctetString(si, encDigest))
        return SignatureFail(kEntryLabel, "can't get signer info");

    // The signer certificate: issuer name and serial number as in the SignerInfo.
    Certificate signer{};
    bool foundSigner = false;
    AsnParser certs;
    if (haveCertificates) AsnInitParser(certs, certificates);
    while (haveCertificates && !certs.AtEnd()) {
        AsnItem certItem;
        // An item that is not a SEQUENCE ends the search. A SEQUENCE that does not parse as a
        // certificate is skipped.
        if (!AsnGetSequence(certs, certItem)) break;
        Certificate c{};
        if (!ParseCertificate(certItem, c)) continue;
        // Issuer names are compared as whole encodings, and serial numbers by content bytes.
        if (c.issuer.TotalLength() == issuer.TotalLength() &&
            std::memcmp(c.issuer.Begin(), issuer.Begin(), issuer.TotalLength()) == 0 &&
            AsnContentEquals(c.serial, serial.content, serial.length)) {
            signer = c;
            foundSigner = true;
            break;
        }
    }
    if (!foundSigner) return SignatureFail(kEntryLabel, "can't find signer certificate");
    if (!VerifySignerCertificate(anchors, signer)) return false;

    uint8_t signedHash[20];
    // Without authenticated attributes there is no value tied to the image hash, so the entry
    // fails.
    if (!haveAttributes) return SignatureFail(kAttrLabel, "message digest not found");
    if (!VerifyAuthAttributes(innerContent, attributes, image, signedHash))
        return SignatureFail(kEntryLabel, "can't verify and calculate auth attribute hash");

    if (!IsOid(encOid, oid::kRsaEncryption, sizeof oid::kRsaEncryption))
        return SignatureFail(kEntryLabel, "encryption algorithm don't supported");
    RsaPublicKey signerKey;
    if (!GetRsaKey(signer, signerKey)) return false;
    // The signer's key must sign the SHA-1 of the attributes SET built by VerifyAuthAttributes.
    if (!CryptSignatureVerify(signerKey, encDigest.content, encDigest.length, signedHash))
        return SignatureFail(kEntryLabel, "invalid signature");
    return true;
}

}  // namespace

// Reads the PE header offset at byte 60, then the optional header 24 bytes past the "PE\0\0"
// signature. For example, with the header at 0x80 in a PE32 file: optional header 0x98, checksum
// 0xD8, directory count 0xF4, security entry 0x118.
bool FindCertificateTable(const uint8_t* data, size_t size, ImageSignatureLayout& layout)
{
    if (data == nullptr || size < 64 || data[0] != 'M' || data[1] != 'Z')
        return SignatureFail(kFileLabel, "can't get image nt headers");
    uint64_t pe = Le32(data + 60);
    // The signature, the 20-byte COFF header and the 2-byte magic must all lie in the file.
    if (pe + 24 + 2 > size || std::memcmp(data + pe, "PE\0\0", 4) != 0)
        return SignatureFail(kFileLabel, "can't get image nt headers");
    uint64_t optional = pe + 24;
    uint16_t optionalSize = Le16(data + pe + 20);
    uint16_t magic = Le16(data + optional);
    uint64_t countOffset;
    // 0x10B is PE32 and 0x20B is PE32+. Their directory counts sit at different offsets.
    if (magic == 0x10B)
        countOffset = optional + 92;
    else if (magic == 0x20B)
        countOffset = optional + 108;
    else
        return SignatureFail(kFileLabel, "invalid optional header magic");
    uint64_t directories = countOffset + 4;
    // The security directory is entry 4, each entry being 8 bytes of offset and size.
    uint64_t security = directories + 4 * 8;
    // The count and the first five directory entries lie inside the optional header and
    // the file.
    if (security + 8 > size || security + 8 > optional + optionalSize)
        return SignatureFail(kFileLabel, "can't get image nt headers");
    // With fewer than five directories the security entry is absent.
    if (Le32(data + countOffset) < 5)
        return SignatureFail(kFileLabel, "security directory not present");
    uint64_t tableOffset = Le32(data + security), tableSize = Le32(data + security + 4);
    if (tableOffset == 0 || tableSize == 0)
        return SignatureFail(kFileLabel, "security directory not present");
    // A table that starts after the security entry keeps the hash ranges of ComputeImageHash in
    // increasing order.
    if (tableOffset + tableSize > size || tableOffset < security + 8)
        return SignatureFail(kFileLabel, "invalid security directory size");
    // The 4-byte checksum sits 64 bytes into the optional header in both formats.
    layout.checksumOffset = size_t(optional + 64);
    layout.securityEntryOffset = size_t(security);
    layout.tableOffset = size_t(tableOffset);
    layout.tableSize = size_t(tableSize);
    return true;
}

// Hashes the file minus three holes: the 4-byte checksum, the 8-byte security entry and the
// certificate table. It relies on checksum + 4 ≤ security entry and security entry + 8 ≤ table,
// which FindCertificateTable ensures.
void ComputeImageHash(const uint8_t* data, size_t size, const ImageSignatureLayout& layout,
                      uint8_t digest[20])
{
    Sha1 h;
    h.Update(data, layout.checksumOffset);
    h.Update(data + layout.checksumOffset + 4,
             layout.securityEntryOffset - (layout.checksumOffset + 4));
    h.Update(data + layout.securityEntryOffset + 8,
             layout.tableOffset - (layout.securityEntryOffset + 8));
    size_t after = layout.tableOffset + layout.tableSize;
    h.Update(data + after, size - after);
    h.Finish(digest);
}

// Accepts exactly one DER certificate with nothing after it, checked against the same pins as a
// signer.
bool VerifySigningCertificate(const FileSignatureAnchors& anchors, const uint8_t* der, size_t size)
{
    AsnParser top;
    AsnItem item;
    Certificate c{};
    if (!AsnInitParser(top, der, size) || !AsnGetSequence(top, item) || !top.AtEnd() ||
        !ParseCertificate(item, c))
        return SignatureFail(kCertLabel, "can't get certificate");
    return VerifySignerCertificate(anchors, c);
}

namespace {

// The entries tile the table (each rounded up to kEntryAlignment, the last one may end at
// the table's end unrounded), and each holds one DER element and its alignment, nothing more.
bool CertificateEntriesWellFormed(const uint8_t* data, const ImageSignatureLayout& layout)
{
    // Walks the table with the same steps VerifyImageSignature takes later.
    size_t pos = layout.tableOffset, end = layout.tableOffset + layout.tableSize;
    while (pos < end) {
        size_t rest = end - pos;
        // Fewer than 12 bytes left cannot hold another entry.
        if (rest < 12) return SignatureFail(kFileLabel, "invalid certificate size");
        uint64_t length = Le32(data + pos);
        // Example: length 1009 rounds to 1016. A length of 0 rounds to 0 and fails next.
        uint64_t rounded = (length + kEntryAlignment - 1) & ~uint64_t(kEntryAlignment - 1);
        // An entry shorter than its own header cannot hold a signature either.
        if (rounded == 0 || rounded > rest || length < kEntryHeaderSize)
            return SignatureFail(kFileLabel, "invalid certificate size");
        AsnParser top;
        AsnItem der;
        if (!AsnInitParser(top, data + pos + kEntryHeaderSize, size_t(length) - kEntryHeaderSize) ||
            !AsnGetItem(top, der))
            return SignatureFail(kEntryLabel, "can't get signed data");
        // Only the DER item's own length counts, so bytes after it must be alignment zeros.
        if (!OnlyAlignmentAfter(data + pos, size_t(length), der.TotalLength()))
            return SignatureFail(kEntryLabel, "invalid certificate padding");
        // Bytes between an unrounded length and the next entry are alignment too.
        for (size_t i = size_t(length); i < size_t(rounded); ++i)
            if (data[pos + i] != 0)
                return SignatureFail(kEntryLabel, "invalid certificate padding");
        // Each step adds at least 8, since rounded is a nonzero multiple of 8, so the walk ends.
        pos += size_t(rounded);
    }
    return true;
}

}  // namespace

bool VerifyImageSignature(const FileSignatureAnchors& anchors, const uint8_t* data, size_t size)
{
    ImageSignatureLayout layout;
    if (!FindCertificateTable(data, size, layout)) return false;
    // Entry lengths are trusted in the loop below only because they were all checked here.
    if (!CertificateEntriesWellFormed(data, layout)) return false;
    // Nothing may follow the table: it ends the signed file.
    if (layout.tableOffset + layout.tableSize != size)
        return SignatureFail(kFileLabel, "certificate table is not at the end of the file");
    // The hash is shared: it is computed once, the first time an entry's signer certificate
    // passes.
    ImageHash image{data, size, layout};
    size_t pos = layout.tableOffset, end = layout.tableOffset + layout.tableSize;
    while (pos < end) {
        uint64_t length = Le32(data + pos);
        // The first entry that verifies makes the file pass. A failing entry leaves its reasons in
        // the trace, and the walk goes on.
        if (VerifyEntry(anchors, data + pos, size_t(length), image)) return true;
        pos += size_t((length + kEntryAlignment - 1) & ~uint64_t(kEntryAlignment - 1));
    }
    return SignatureFail(kFileLabel, "no certificate entry verifies");
}

bool VerifyFileSignatureWith(const FileSignatureAnchors& anchors, const wchar_t* path)
{
    MappedFile file;
    const char* reason = nullptr;
    // Open fills reason when it fails.
    if (!file.Open(path, reason)) return SignatureFail(kFileLabel, reason);
    // The check runs while the file stays mapped, which all item pointers into the file rely on.
    return VerifyImageSignature(anchors, file.Data(), file.Size());
}

bool VerifyFileSignature(const wchar_t* path)
{
    // Same check with the built-in pins.
    return VerifyFileSignatureWith(BuiltInFileAnchors(), path);
}

}  // namespace tavro
