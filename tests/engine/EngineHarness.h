// Drives real engine instances for the tests: maps tavro32.dll with the image loader, enters
// it through TAVRO_InitDll with the tests' host services, loads bases, and walks a scanned
// file and its containers with the archive commands the way the service's scan runner does.
#pragma once

#include "EngineContract.h"
#include "PE_Lib.h"
#include "TempFolder.h"
#include "TestHostServices.h"

#include <string>
#include <vector>

std::string EngineDllPath();
std::string SampleBase(const char* name);  // path of a sample base file
std::string TestBase(const char* name);    // path of a test-only base file

using tvtest::TempFolder;

class EngineInstance {
public:
    // Maps a fresh copy of the engine and enters it; shared bases from an earlier instance.
    EngineInstance(PE_Lib& lib, void* sharedBases = nullptr);
    ~EngineInstance();  // CMD_SHUTDOWN, then unmap
    EngineInstance(const EngineInstance&) = delete;
    EngineInstance& operator=(const EngineInstance&) = delete;

    bool Ready() const { return proc_ != nullptr; }
    int Handle() const { return handle_; }
    tvEngineValue Call(TestScanContext& context, int command, tvEngineValue a1 = 0,
                       tvEngineValue a2 = 0, tvEngineValue a3 = 0, tvEngineValue a4 = 0);
    tvEngineValue LoadBase(const std::string& path);
    // Loads the main and daily sample bases and finishes: the shared-bases handle.
    void* LoadSampleBases();
    void UnloadBases();
    // The context used outside scans (loading and unloading; process heap).
    TestScanContext& LoadContext() { return loadContext_; }

private:
    PE_Lib& lib_;
    int handle_ = 0;
    EngineProc proc_ = nullptr;
    TestScanContext loadContext_;
};

struct Finding {
    std::string path;  // item path inside the file, levels joined by '\'
    std::string name;
    int category;
};

struct ScanOutcome {
    tvEngineValue flags = 0;  // all results ORed, without the end bit
    std::vector<Finding> findings;
    std::vector<std::string> items;           // every item listed, as paths
    std::vector<EngineItem> records;          // the item records as listed
    std::vector<std::string> containerTypes;  // type names in the order the containers opened
};

// Scans one file with CMD_SCAN_FILE and walks every container found (unpack flag 1).
ScanOutcome ScanFile(EngineInstance& engine, TestScanContext& context, const std::string& path);
