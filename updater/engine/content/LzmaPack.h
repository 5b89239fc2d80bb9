// Making LZMA-alone containers with the LZMA SDK encoder: used by the publisher and by tests,
// never by the updater itself.
#pragma once

#include <string>

struct LzmaPackOptions {
    int level = 7;  // 0..9
    unsigned dictSize = 1u << 23;
    bool knownSize = true;   // false: size field all FF and an end marker
    bool endMarker = false;  // with knownSize: also write an end marker
};

// Compresses data into a complete container (13-byte header and stream). False on failure.
bool PackLzma(const std::string& data, std::string& container, const LzmaPackOptions& options = {});
