// Byte helpers shared by the engine's scanning core.
#include "EngineCore.h"

void EngineCopy(void* to, const void* from, size_t size)
{
    unsigned char* t = static_cast<unsigned char*>(to);
    const unsigned char* f = static_cast<const unsigned char*>(from);
    for (size_t i = 0; i < size; ++i) t[i] = f[i];
}

bool EngineEqual(const void* a, const void* b, size_t size)
{
    const unsigned char* x = static_cast<const unsigned char*>(a);
    const unsigned char* y = static_cast<const unsigned char*>(b);
    for (size_t i = 0; i < size; ++i)
        if (x[i] != y[i]) return false;
    return true;
}

size_t EngineStrLen(const char* s, size_t max)
{
    size_t n = 0;
    while (n < max && s[n]) ++n;
    return n;
}

void EngineStrCopy(char* to, size_t size, const char* from, size_t fromLength)
{
    if (fromLength > size - 1) fromLength = size - 1;
    EngineCopy(to, from, fromLength);
    to[fromLength] = 0;
}

void BlobRelease(Blob& blob)
{
    EngineFree(blob.owned);
    blob.data = nullptr;
    blob.size = 0;
    blob.owned = nullptr;
}
