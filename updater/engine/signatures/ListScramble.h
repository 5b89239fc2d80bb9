// The scrambled form of server-list files: every byte XORed with a character of the
// built-in 38-character list key. The operation is its own inverse: the maker's signer
// scrambles with it and the updater descrambles a list that holds no "sign=".
#pragma once
#include <cstddef>

namespace tavro {

constexpr size_t kServerListKeyLength = 38;
extern const char kServerListKey[kServerListKeyLength + 1];

// In place. A counter starts at 0; for every byte it grows by 1 and the byte is XORed with
// the key character at position (counter mod 38) + 1, position 38 being the terminating
// zero (that byte stays as it is).
void ScrambleServerList(char* bytes, size_t size);

}  // namespace tavro
