// Binary patches of the update area: "BSDIFF40" (control, difference and extra blocks,
// stored uncompressed inside the LZMA container) and the older two-block formats "BSDIFF30"
// and "QSUFDIFF". Every 8-byte number is sign-and-magnitude with a 31-bit magnitude.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

enum BinaryPatchResult {
    kPatchOk = 0,
    kPatchNoArgument = -1,
    kPatchReadError = -2,
    kPatchCorrupt = -3,
    kPatchOldUnreadable = -4,
    kPatchNoMemory = -5,
};

constexpr size_t kPatchHeaderSize = 32;

// Reads one patch number: magnitude from the low 31 bits of the first four bytes (bytes 4 to 6
// are ignored), sign from bit 7 of byte 7.
int64_t ReadPatchNumber(const unsigned char* p);
// Writes one patch number in the same form; |value| must not exceed 2^31 - 1.
void WritePatchNumber(int64_t value, unsigned char* p);

// Rebuilds the new file from oldFile (open for binary reading) and the decompressed patch;
// the new bytes replace the content of out. Returns one of BinaryPatchResult.
int ApplyBinaryPatch(std::FILE* oldFile, const std::string& patch, std::string& out);
