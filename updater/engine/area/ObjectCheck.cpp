// Object checks against an area statement: whole-file SHA-256 with a bounded read loop and
// the comparison with the signed size and digest.
#include "ObjectCheck.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "Sha256.h"
#include "UniqueHandle.h"

namespace tvarea {

namespace {

// Each fread asks for at most this many bytes, so hashing a file of any size holds only one 256
// KiB buffer.
constexpr size_t kReadBlock = 256 * 1024;

bool SameDigest(const uint8_t a[kSha256Size], const uint8_t b[kSha256Size])
{
    // Not secret: a plain comparison is enough.
    return std::memcmp(a, b, kSha256Size) == 0;
}

}  // namespace

// kUnreadable breaks out of the switch to the shared line below, and so does any value outside the
// enum.
std::string ObjectCheckResult::Describe(const std::string& name) const
{
    switch (verdict) {
        case ObjectVerdict::kMatches: return name + ": matches the signed statement";
        case ObjectVerdict::kNotNamed: return name + ": not named in the signed statement";
        case ObjectVerdict::kSizeDiffers: return name + ": size differs from the signed statement";
        case ObjectVerdict::kHashDiffers:
            return name + ": SHA-256 differs from the signed statement";
        case ObjectVerdict::kUnreadable: break;
    }
    // A kUnreadable result whose cause reports success, such as a default-made one, prints
    // "unknown" instead of a failure text.
    return name + ": cannot be read (" +
           (cause ? std::string("unknown") : cause.failure().Describe()) + ")";
}

tavro::WinStatus StreamSha256(std::FILE* file, const std::string& path, uint8_t digest[kSha256Size],
                              uint64_t& size)
{
    // Reset first, so a failed read leaves the caller with 0 and not a stale count.
    size = 0;
    // Rewinding makes the digest cover the whole stream, whatever position the caller left it at.
    std::rewind(file);
    std::vector<unsigned char> buffer(kReadBlock);
    tavro::Sha256 hash;
    for (;;) {
        const size_t got = std::fread(buffer.data(), 1, buffer.size(), file);
        // fread returns 0 both at end of file and on error; ferror tells them apart, so a read
        // error is never taken for a shorter file.
        if (got == 0) {
            if (std::ferror(file)) return tavro::LastFailure("fread", path);
            break;
        }
        hash.Update(buffer.data(), got);
        size += got;
    }
    // Reached only after every read succeeded, so a digest is never finished over a partial read.
    hash.Finish(digest);
    return tavro::WinStatus::Ok();
}

tavro::WinStatus FileSha256(const std::string& path, uint8_t digest[kSha256Size], uint64_t& size)
{
    size = 0;
    // The handle closes the file when the function returns, on both the failure and the success
    // path.
    const tavro::UniqueStdioFile file(std::fopen(path.c_str(), "rb"));
    if (!file) return tavro::LastFailure("fopen", path);
    return StreamSha256(file.get(), path, digest, size);
}

namespace {

// The verdict for a file or stream whose digest and size were computed (or not: `read`).
ObjectCheckResult Compare(const AreaObject& object, tavro::WinStatus read,
                          const uint8_t digest[kSha256Size], uint64_t size)
{
    ObjectCheckResult result;
    result.cause = std::move(read);
    // Checks run in order: a failed read wins over size, and size over digest. For example, 10
    // bytes read against a signed 12 gives kSizeDiffers, and the digest is never compared.
    if (!result.cause)
        result.verdict = ObjectVerdict::kUnreadable;
    else if (size != object.size)
        result.verdict = ObjectVerdict::kSizeDiffers;
    else
        result.verdict = SameDigest(digest, object.sha256) ? ObjectVerdict::kMatches
                                                           : ObjectVerdict::kHashDiffers;
    return result;
}

// The length of an open stream (its position is left at the end); nullopt when it cannot be
// told.
std::optional<uint64_t> StreamLength(std::FILE* file)
{
#ifdef _WIN32
    // Leaves the position at the end; StreamSha256 rewinds before it hashes.
    if (_fseeki64(file, 0, SEEK_END) != 0) return std::nullopt;
    const int64_t end = _ftelli64(file);
#else
    if (fseeko(file, 0, SEEK_END) != 0) return std::nullopt;
    const int64_t end = ftello(file);
#endif
    // A negative tell counts as an unknown length.
    if (end < 0) return std::nullopt;
    return uint64_t(end);
}

// The check of an open stream: its length first, then (only for the signed length) its bytes.
ObjectCheckResult CheckOpenStream(const AreaObject& object, std::FILE* file,
                                  const std::string& path)
{
    const std::optional<uint64_t> length = StreamLength(file);
    // An unknown length does not refuse the stream: the hash loop counts the size and Compare
    // checks it. A known wrong length returns kSizeDiffers without reading a byte, with cause left
    // at its default.
    if (length && *length != object.size) {
        ObjectCheckResult result;
        result.verdict = ObjectVerdict::kSizeDiffers;
        return result;
    }
    uint8_t digest[kSha256Size] = {};
    uint64_t size = 0;
    tavro::WinStatus read = StreamSha256(file, path, digest, size);
    return Compare(object, std::move(read), digest, size);
}

ObjectCheckResult NotNamed()
{
    ObjectCheckResult result;
    result.verdict = ObjectVerdict::kNotNamed;
    return result;
}

}  // namespace

ObjectCheckResult CheckObjectFile(const AreaStatement& statement, const std::string& name,
                                  const std::string& path)
{
    const AreaObject* object = statement.Find(name);
    // The name is looked up before the file is opened, so an unnamed object reports kNotNamed even
    // when its file is missing.
    if (!object) return NotNamed();
    const tavro::UniqueStdioFile file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        // The default verdict is already kUnreadable, so only the cause is set.
        ObjectCheckResult result;
        result.cause = tavro::LastFailure("fopen", path);
        return result;
    }
    return CheckOpenStream(*object, file.get(), path);
}

ObjectCheckResult CheckObjectStream(const AreaStatement& statement, const std::string& name,
                                    std::FILE* file, const std::string& path)
{
    const AreaObject* object = statement.Find(name);
    if (!object) return NotNamed();
    return CheckOpenStream(*object, file, path);
}

ObjectCheckResult CheckObjectBytes(const AreaStatement& statement, const std::string& name,
                                   const std::string& bytes)
{
    const AreaObject* object = statement.Find(name);
    if (!object) return NotNamed();
    uint8_t digest[kSha256Size] = {};
    // The hash is computed only when the sizes agree; otherwise the zeroed digest is never looked
    // at, because Compare stops at kSizeDiffers.
    if (bytes.size() == object->size) tavro::Sha256Digest(bytes.data(), bytes.size(), digest);
    // Bytes in memory cannot fail to read, so the cause is always Ok.
    return Compare(*object, tavro::WinStatus::Ok(), digest, bytes.size());
}

}  // namespace tvarea
