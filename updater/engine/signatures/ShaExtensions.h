// Whether the processor has the x86 SHA extensions (with the SSSE3 and SSE4.1 they need), asked
// once of cpuid; false on other processors. The SHA-1 and SHA-256 block functions use it.
#pragma once

namespace tavro {

bool ProcessorHasShaExtensions();

}  // namespace tavro
