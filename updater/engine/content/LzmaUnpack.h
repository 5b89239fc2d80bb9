// Unpacking of the LZMA-alone container (5 property bytes, 8 size bytes, LZMA stream) in which
// compressed copies and patches are published.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

enum LzmaUnpackResult {
    kLzmaOk = 0,
    kLzmaCorrupt = 1,           // corrupt data, or the stream ends before the declared size
    kLzmaTruncatedHeader = -1,  // fewer than 13 header bytes
    kLzmaNoMemory = -2,
    kLzmaBadProperties = -3,
    kLzmaTooLarge = -4,  // declared or produced size, or dictionary, above its bound
};

// The most one container may unpack to. The sizes and dictionary of a container come from an
// update server: they bound nothing until checked against these.
constexpr uint64_t kLzmaMaxUnpackedSize = uint64_t(256) << 20;
// The largest dictionary a container may declare (no container that unpacks within
// kLzmaMaxUnpackedSize needs more).
constexpr uint32_t kLzmaMaxDictionarySize = uint32_t(256) << 20;

// Decodes the container read from in (positioned at its start) and appends the plain bytes to
// out. The output grows as it is decoded, never ahead of the data; a container that declares
// or produces more than maxSize bytes is refused with kLzmaTooLarge. On any failure out holds
// what it held before. Returns one of LzmaUnpackResult.
int UnpackLzmaStream(std::FILE* in, std::string& out, uint64_t maxSize = kLzmaMaxUnpackedSize);
