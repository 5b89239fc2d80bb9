// The check of one fetched or about-to-be-placed file against the signed statement of its
// area: the statement must name it, and its size and SHA-256 must be the named ones. Used on
// every transferred object before any parser (LZMA, patch, announcement, update list) reads
// it, and on every final file before it is placed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "AreaStatement.h"
#include "WinResult.h"

namespace tvarea {

enum class ObjectVerdict {
    kMatches,
    kNotNamed,     // the statement has no object of that name
    kSizeDiffers,  // the file's size is not the signed size
    kHashDiffers,  // same size, other bytes
    kUnreadable,   // the file could not be read (cause carried)
};

struct ObjectCheckResult {
    ObjectVerdict verdict = ObjectVerdict::kUnreadable;
    tavro::WinStatus cause;  // the read failure, for kUnreadable
    explicit operator bool() const { return verdict == ObjectVerdict::kMatches; }
    // One line for the log: "<name>: <what differs>".
    std::string Describe(const std::string& name) const;
};

// SHA-256 of a whole file; the size read is returned too.
tavro::WinStatus FileSha256(const std::string& path, uint8_t digest[kSha256Size], uint64_t& size);

// SHA-256 of an open stream from its start to its end (the stream is rewound first); `path`
// only names it in a failure.
tavro::WinStatus StreamSha256(std::FILE* file, const std::string& path, uint8_t digest[kSha256Size],
                              uint64_t& size);

// Compares the file at `path` with the statement's object `name` (ASCII case ignored).
// The size is compared before a byte is hashed.
ObjectCheckResult CheckObjectFile(const AreaStatement& statement, const std::string& name,
                                  const std::string& path);

// The same for a stream the caller holds open (rewound, then read to its end), so that the
// bytes checked are the bytes the caller goes on to read.
ObjectCheckResult CheckObjectStream(const AreaStatement& statement, const std::string& name,
                                    std::FILE* file, const std::string& path);

// The same for bytes held in memory.
ObjectCheckResult CheckObjectBytes(const AreaStatement& statement, const std::string& name,
                                   const std::string& bytes);

}  // namespace tvarea
