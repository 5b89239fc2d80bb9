// The built-in list key and the server-list scrambling.
#include "ListScramble.h"

namespace tavro {

const char kServerListKey[kServerListKeyLength + 1] = "ujzde8gxd6ncf10epf91dhodzdoc9is0j8ht9l";
static_assert(sizeof kServerListKey == kServerListKeyLength + 1, "the list key has 38 characters");

void ScrambleServerList(char* bytes, size_t size)
{
    size_t counter = 0;
    for (size_t i = 0; i < size; ++i) {
        ++counter;
        bytes[i] = char(bytes[i] ^ kServerListKey[counter % kServerListKeyLength + 1]);
    }
}

}  // namespace tavro
