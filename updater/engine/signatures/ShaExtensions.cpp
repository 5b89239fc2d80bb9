// The cpuid question behind the accelerated SHA block functions.
#include "ShaExtensions.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace tavro {

namespace {

bool AskProcessor()
{
#if defined(__x86_64__) || defined(__i386__)
    constexpr unsigned kSsse3 = 1u << 9, kSse41 = 1u << 19;  // leaf 1, ECX
    constexpr unsigned kSha = 1u << 29;                      // leaf 7, EBX
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    const bool ssse3 = c & kSsse3, sse41 = c & kSse41;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return ssse3 && sse41 && (b & kSha);
#else
    return false;
#endif
}

}  // namespace

bool ProcessorHasShaExtensions()
{
    static const bool available = AskProcessor();
    return available;
}

}  // namespace tavro
