// The scanning service's settings: every value of the registry key
// HKEY_LOCAL_MACHINE\SOFTWARE\TavroCom\Config, their defaults, type and range rules,
// and the write-back of the whole set after an incomplete first read.
#pragma once

#include <windows.h>

#include <cstdint>

#include "WinResult.h"

namespace tavro {

constexpr size_t kConfigPathChars = 261;  // 260 characters and the terminating NUL

struct ServiceConfig {
    // Values of the key, in the order in which they are read and written.
    uint32_t CheckArchives = 1;
    uint32_t EnableHeuristic = 1;
    uint32_t CheckAdware = 1;
    uint32_t CheckDialers = 1;
    uint32_t CheckRiskware = 1;
    uint32_t CheckHacktools = 1;
    uint32_t CheckJokes = 1;
    uint32_t ActionInfected = 1;
    uint32_t ActionSuspicious = 1;
    uint32_t ActionFailed = 1;
    uint32_t ActionNotChecked = 0;
    uint32_t EnableLog = 1;
    uint32_t EnableLogScanInfo = 1;
    uint32_t MaxLogSize = 524288;
    char EnginePath[kConfigPathChars] = {};
    char BasesPath[kConfigPathChars] = {};
    uint32_t MaxLoadEngines = 32;
    uint32_t PreloadEngines = 1;
    uint32_t FreeEngineTimeout = 420000;
    char UpdateFlagFile[kConfigPathChars] = {};
    uint32_t UpdatePeriod = 60000;
    uint32_t ScanTimeout = 300000;
    uint32_t MaxFileSizeToExtract = 31457280;
    uint32_t MaxCompressionRatio = 0xFFFFFFFFu;
    uint32_t MaxArchiveLevel = 64;

    // Derived: folder of the running program and the system temporary folder, both ending
    // with a backslash; the service's ready and stop events (lent: the service host owns and
    // closes them).
    char ProgramFolder[kConfigPathChars] = {};
    char TempFolder[kConfigPathChars] = {};
    HANDLE ReadyEvent = nullptr;
    HANDLE StopEvent = nullptr;

    // Where the values live; tests point this at a key of their own.
    HKEY Root = HKEY_LOCAL_MACHINE;
    char KeyPath[kConfigPathChars] = "SOFTWARE\\TavroCom\\Config";

    // Sets every value to its default. The program folder defaults to the folder of the
    // running executable; a non-null programFolder replaces it.
    void SetDefaults(const char* programFolder = nullptr);

    // Reads the key. Returns true when every value was present with its listed type.
    bool Read();

    // Creates or opens the key and writes every value, then flushes the key. A failure names
    // the key or the first value that could not be written.
    WinStatus WriteBack() const;

    // Start-up: defaults, first read, write-back when that read was incomplete.
    void LoadInitial(const char* programFolder = nullptr);

    // The option word of a scan built from the check flags (bit 0x02 always set).
    uint32_t ScanOptions() const;
};

// Appends a backslash to a folder path when it does not end with one (within 260 chars).
void EnsureTrailingBackslash(char* path, size_t capacity);

}  // namespace tavro
