// The records of one scan: the request ScanMail hands to the runner (ScanRequest with its
// FindingSink) and the per-scan context the engine carries back to every host service
// (ScanContext). The engine relies only on the context's first word, the stop flag.
#pragma once

#include <windows.h>

#include <cstdint>

#include "CallGate.h"
#include "EngineContract.h"

namespace tavro {

class EngineBlockLedger;
class EnginePool;
class LogBatch;
class ServiceLog;
struct EngineSlot;
class KeptBlocks;
struct ServiceConfig;
struct TrackedFile;
struct TrackedName;

enum ScanStatus : LONG { SCAN_RUNNING = 0, SCAN_DONE = 1, SCAN_FAULT = 2 };

// How a scan ended (RunScan).
enum class ScanOutcome {
    Done,     // the scan ran to its end; results filled
    Fatal,    // no engine, heap or thread, or the engine faulted; no results
    Stopped,  // the time limit or the stop event ended it; results filled as far as they got
};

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

// Where the names of findings go. Per category: one sink pointer per category that records a
// name, in the order of the category table (FindingCategory.h). Single: every name goes to
// the first sink and the last category is kept.
typedef int (*FindingCallback)(void* sink, const char* name);

enum FindingSinkMode : int { SINK_SINGLE = 0, SINK_PER_CATEGORY = 1 };
constexpr int kFindingSinkSlots = 8;

struct FindingSink {
    int mode = SINK_PER_CATEGORY;
    int lastCategory = 0;  // single mode only
    void* sinks[kFindingSinkSlots] = {};
    FindingCallback callback = nullptr;
};

struct ScanRequest {
    HANDLE stopEvent = nullptr;
    uint32_t options = 0;
    const char* path = nullptr;
    // The message file as the caller opened it (OpenAsCaller); every open of path by the
    // engine reads through it. Null: the engine opens path itself (tests of the runner).
    HANDLE messageFile = nullptr;
    uint32_t bytesScanned = 0;
    uint32_t resultFlags = 0;
    FindingSink sink;
};

// A stopped scan's time to end by itself before its thread is killed.
constexpr DWORD kStopGraceMs = 5000;

// What a scan works with besides its own records: the settings, the log and the pool; the
// gate of the calls in flight (none: every call is taken) and the grace of a stopped scan
// (shorter only in tests that kill many scans).
struct CallerIdentity;
struct ScanEnvironment {
    ServiceConfig* config;
    ServiceLog* log;
    EnginePool* pool;
    CallGate* gate = nullptr;
    DWORD stopGraceMs = kStopGraceMs;
    // How ScanMail acts as its caller; null: COM's impersonation (ComCallerIdentity).
    const CallerIdentity* caller = nullptr;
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
    // Where blocks the engine allocates in the process heap (no scan heap yet) are recorded.
    tavro::EngineBlockLedger* ledger;
    // Where the scan thread's log lines gather until the runner commits them.
    tavro::LogBatch* logBatch;
    // The scan heap's kept large blocks (the slot's); null: no block is kept.
    tavro::KeptBlocks* keptBlocks;
    // The request's message file as its caller opened it, or null.
    HANDLE messageFile;
};
