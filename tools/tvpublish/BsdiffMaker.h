// The patch generator of the publisher: "BSDIFF40" patches with uncompressed blocks (the
// whole patch is put into an LZMA container when published), built on the suffix array of
// the old file from libdivsufsort.
#pragma once

#include <string>

// Writes the patch that turns oldData into newData. False when a file is too large for the
// 31-bit patch fields or memory runs out.
bool MakeBsdiff40(const std::string& oldData, const std::string& newData, std::string& patch);
