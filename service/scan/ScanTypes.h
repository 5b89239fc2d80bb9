// The records of one scan: the request ScanMail hands to the runner (ScanRequest with its
// FindingSink) and the per-scan context the engine carries back to every host service
// (ScanContext). The engine relies only on the context's first word, the stop flag.
#pragma once

#include <windows.h>

#include <cstdint>

#include "EngineContract.h"

namespace tavro {

class EnginePool;
class ServiceLog;
struct EngineSlot;
struct ServiceConfig;
struct TrackedFile;
struct TrackedName;

enum ScanStatus : LONG { SCAN_RUNNING = 0, SCAN_DONE = 1, SCAN_FAULT = 2 };

// Option word bits of a scan.
enum ScanOption : uint32_t {
    OPTION_HEURISTIC = 0x01,
    OPTION_REPORT_PACKERS = 0x02,
    OPTION_UNPACK_ARCHIVES = 0x04,
    OPTION_ADWARE = 0x08,
    OPTION_DIALERS = 0x10,
    OPTION_JOKES = 0x20,
    OPTION_RISKWARE = 0x40,
    OPTION_HACKTOOLS = 0x80,
    OPTION_CURE = 0x8000,
};

// Where the names of findings go. Mode 1: one sink pointer per category, in the order of
// the categories 1, 2, 4, 5, 6, 7, 8, 9.
typedef int (*FindingCallback)(void* sink, const char* name);

struct FindingSink {
    int mode = 1;
    int lastCategory = 0;  // mode 0 only
    void* sinks[8] = {};
    FindingCallback callback = nullptr;
};

// Sink index of a category code, or -1 for a code that records no name.
int SinkIndexOfCategory(int category);

struct ScanRequest {
    HANDLE stopEvent = nullptr;
    uint32_t options = 0;
    const char* path = nullptr;
    uint32_t bytesScanned = 0;
    uint32_t resultFlags = 0;
    FindingSink sink;
};

// What a scan works with besides its own records: the settings, the log and the pool.
struct ScanEnvironment {
    ServiceConfig* config;
    ServiceLog* log;
    EnginePool* pool;
};

}  // namespace tavro

// The context of the engine contract, completed here.
struct ScanContext {
    volatile LONG stopFlag;  // first word: the engine polls it
    volatile LONG status;
    HANDLE heap;  // private scan heap; null outside a scan (process heap used)
    tavro::EngineSlot* slot;
    const char* tempFolder;
    tavro::TrackedFile* openFiles;
    tavro::TrackedName* tempFiles;
    uint32_t options;
    char path[MAX_PATH];
    uint32_t bytesScanned;
    int level;
    uint32_t resultFlags;
    tavro::FindingSink* sink;
    // Not part of the engine's view:
    tavro::ScanEnvironment* env;
    int lastCategory;  // category of the last finding (question 1 of the host)
    HANDLE finished;   // set by the scan thread once it no longer touches the context
};

namespace tavro {

// A context for work outside a scan (loading and unloading instances): no heap, no sink.
void InitContext(ScanContext& context, ScanEnvironment* env);

}  // namespace tavro
