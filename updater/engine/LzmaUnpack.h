// Unpacking of the LZMA-alone container (5 property bytes, 8 size bytes, LZMA stream) in which
// compressed copies and patches are published.
#pragma once

#include <cstdio>
#include <string>

enum LzmaUnpackResult {
    kLzmaOk = 0,
    kLzmaCorrupt = 1,           // corrupt data, or the stream ends before the declared size
    kLzmaTruncatedHeader = -1,  // fewer than 13 header bytes
    kLzmaNoMemory = -2,
    kLzmaBadProperties = -3,
};

// Decodes the container read from in (positioned at its start) and appends the plain bytes to
// out. Returns one of LzmaUnpackResult.
int UnpackLzmaStream(std::FILE* in, std::string& out);
