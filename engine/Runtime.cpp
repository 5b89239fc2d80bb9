// The few C run-time functions the compiler may call on its own (block copies and fills),
// for the engine library, which links no run time.
#include "EngineCore.h"

#include <stddef.h>

extern "C" {

void* memcpy(void* to, const void* from, size_t size)
{
    EngineCopy(to, from, size);
    return to;
}

void* memmove(void* to, const void* from, size_t size)
{
    unsigned char* t = static_cast<unsigned char*>(to);
    const unsigned char* f = static_cast<const unsigned char*>(from);
    if (t < f) {
        while (size--) *t++ = *f++;
    } else {
        while (size--) t[size] = f[size];
    }
    return to;
}

void* memset(void* to, int value, size_t size)
{
    unsigned char* t = static_cast<unsigned char*>(to);
    const uint64_t word = 0x0101010101010101ull * static_cast<unsigned char>(value);
    size_t i = 0;
    for (; size - i >= 8; i += 8) EngineStore64(t + i, word);
    for (; i < size; ++i) t[i] = static_cast<unsigned char>(value);
    return to;
}

int memcmp(const void* a, const void* b, size_t size)
{
    const unsigned char* x = static_cast<const unsigned char*>(a);
    const unsigned char* y = static_cast<const unsigned char*>(b);
    for (size_t i = 0; i < size; ++i)
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    return 0;
}

}  // extern "C"
