// File identity of the updater: the standard reflected CRC-32 (polynomial EDB88320, initial
// value FFFFFFFF, final complement), over memory blocks and over whole files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Continues a CRC over a block. Start with crc = 0; the value returned is the finished CRC of
// everything fed so far (the pre- and post-complement are applied inside).
uint32_t Crc32Update(uint32_t crc, const void* data, size_t size);

// CRC-32 of the whole file at path (opened for reading, others may read but not write).
// Returns false when the file cannot be opened or read.
bool FileCrc32(const std::string& path, uint32_t& crc);
