// Splay-tree prefix code over 257 symbols (bytes 0-255 and the end symbol 256): a code tree of
// internal nodes 1-256 and leaves 257-513, semi-splayed towards the root after each symbol.
// Bits are stored most significant first. Language-file bodies use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tvupd {

class SplayTree {
public:
    static constexpr int kEndSymbol = 256;
    SplayTree();
    // Code bits of symbol (root first), then splays it; returns the bit count.
    int Encode(int symbol, std::uint8_t* bits);
    // Follows one bit from node; a result above 256 is a leaf (symbol = leaf - 257).
    int Step(int node, int bit) const { return bit ? right_[node] : left_[node]; }
    void Splay(int symbol);

private:
    std::uint16_t left_[257];
    std::uint16_t right_[257];
    std::uint16_t up_[514];
};

// The body of plain text followed by the end symbol, zero bits padding the last byte.
std::string SplayCompress(const std::string& plain);
// Decodes until the end symbol or the end of the data.
std::string SplayExpand(const std::uint8_t* data, std::size_t size);

}  // namespace tvupd
