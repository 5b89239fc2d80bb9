// A raw deflate decoder (stored, fixed Huffman and dynamic Huffman blocks) into a caller's
// buffer of known size. No allocation and no library dependencies, so the engine (built
// without a run time) can use it.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum InflateStatus {
    INFLATE_OK = 0,         // the stream ended; *produced bytes were written
    INFLATE_OVERFLOW = 1,   // the stream holds more data than the output buffer
    INFLATE_TRUNCATED = 2,  // the input ended before the stream did
    INFLATE_BAD_DATA = 3,   // invalid block type, code lengths, codes or distances
    INFLATE_STOPPED = 4,    // the stop check asked to end early
};

// Decodes in[0..inSize) into out[0..outSize). When stop is given it is called between
// blocks and every 64 KB of output; a non-zero answer ends the decoding.
InflateStatus Inflate(const unsigned char* in, size_t inSize, unsigned char* out, size_t outSize,
                      size_t* produced, int (*stop)(void*) = nullptr, void* stopArg = nullptr);
