// Splay-tree prefix coder: tree set-up, semi-splaying, compression and expansion.
#include "SplayCoder.h"

namespace tvupd {
namespace {
// Node 0 is not a real node; it only serves as the root's parent, and every loop stops on reaching
// node 1, never on 0.
constexpr int kRoot = 1;
constexpr int kInternal = 256;  // nodes 1..256 are internal
// Symbol s sits at leaf s + 257, so byte 0 is node 257 and the end symbol 256 is node 513.
constexpr int kFirstLeaf = 257;
constexpr int kLastLeaf = 513;
}  // namespace

// The tree starts heap-shaped: node i has children 2i and 2i+1 and parent i/2. Leaves 257-511 are
// 8 deep and leaves 512-513 (symbols 255 and 256) are 9 deep, which gives a complete prefix code
// from the start.
SplayTree::SplayTree()
{
    up_[0] = up_[1] = 0;
    for (int i = 2; i <= kLastLeaf; ++i) up_[i] = static_cast<std::uint16_t>(i / 2);
    left_[0] = right_[0] = 0;
    for (int j = 1; j <= kInternal; ++j) {
        left_[j] = static_cast<std::uint16_t>(2 * j);
        right_[j] = static_cast<std::uint16_t>(2 * j + 1);
    }
}

// Semi-splay: a is swapped with its grandparent's other child, then the walk jumps to the
// grandparent. Traced from the start tree, symbol 0 (code 00000001) ends as right child of 64, 64
// of 16, 16 of 4 and 4 of the root, so its next code is 1111.
void SplayTree::Splay(int symbol)
{
    int a = symbol + kFirstLeaf;
    do {
        int c = up_[a];
        if (c != kRoot) {
            // The grandparent takes a in place of the parent's sibling.
            int d = up_[c];
            // b starts as the grandparent's left child; if that is the parent itself, the parent's
            // sibling is the right child instead.
            int b = left_[d];
            if (c == b) {
                b = right_[d];
                right_[d] = static_cast<std::uint16_t>(a);
            } else {
                left_[d] = static_cast<std::uint16_t>(a);
            }
            // The sibling fills the slot that a left, so every internal node keeps two children
            // and no leaf is lost.
            if (left_[c] == a)
                left_[c] = static_cast<std::uint16_t>(b);
            else
                right_[c] = static_cast<std::uint16_t>(b);
            up_[a] = static_cast<std::uint16_t>(d);
            up_[b] = static_cast<std::uint16_t>(c);
            a = d;
        } else {
            a = c;
        }
    } while (a != kRoot);
}

int SplayTree::Encode(int symbol, std::uint8_t* bits)
{
    std::uint8_t stack[kLastLeaf];
    int depth = 0;
    int a = symbol + kFirstLeaf;
    do {
        int c = up_[a];
        // A right child is coded 1, which matches the bit that Step follows to the right.
        stack[depth++] = right_[c] == a ? 1 : 0;
        a = c;
    } while (a != kRoot);
    for (int i = 0; i < depth; ++i) bits[i] = stack[depth - 1 - i];
    // The tree is splayed only after the bits are taken, the same order SplayExpand keeps, so both
    // sides hold the same tree for the next symbol.
    Splay(symbol);
    return depth;
}

std::string SplayCompress(const std::string& plain)
{
    SplayTree tree;
    std::string out;
    std::uint8_t bits[kLastLeaf];
    unsigned acc = 0;
    int filled = 0;
    auto emit = [&](int symbol) {
        int n = tree.Encode(symbol, bits);
        for (int i = 0; i < n; ++i) {
            acc = (acc << 1) | bits[i];
            if (++filled == 8) {
                out += static_cast<char>(acc);
                acc = 0;
                filled = 0;
            }
        }
    };
    for (unsigned char c : plain) emit(c);
    // An empty input still yields the 9-bit end code 000000001, stored as byte 0x00 and, after
    // padding, byte 0x80.
    emit(SplayTree::kEndSymbol);
    if (filled > 0) out += static_cast<char>(acc << (8 - filled));
    return out;
}

std::string SplayExpand(const std::uint8_t* data, std::size_t size)
{
    SplayTree tree;
    std::string out;
    int node = kRoot;
    for (std::size_t i = 0; i < size; ++i) {
        for (int bit = 7; bit >= 0; --bit) {
            node = tree.Step(node, (data[i] >> bit) & 1);
            if (node <= kInternal) continue;
            int symbol = node - kFirstLeaf;
            // The end symbol is not splayed, because nothing follows it. Any zero bits that pad
            // the last byte after it are never read.
            if (symbol == SplayTree::kEndSymbol) return out;
            out += static_cast<char>(symbol);
            tree.Splay(symbol);
            node = kRoot;
        }
    }
    // Data that ends without the end code loses any code that was only partly read.
    return out;
}

}  // namespace tvupd
