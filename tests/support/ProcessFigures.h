// Memory figures of the running process, for the tests and benchmarks that measure what
// killed threads leave behind (Windows builds).
#pragma once

#include <windows.h>

namespace tvtest {

// Committed private memory of this process: the system's figure, or the sum of the committed
// private regions of the address space where the run time gives none.
SIZE_T PrivateBytes();

// What the run time itself keeps of `threads` busy threads killed with TerminateThread, nothing
// else involved: the growth of PrivateBytes in bytes (0 when it shrank).
SIZE_T BytesKeptByTerminatedThreads(int threads);

}  // namespace tvtest
