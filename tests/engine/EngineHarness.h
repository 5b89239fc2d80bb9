// Drives real engine instances for the tests: maps tavro32.dll with the image loader, enters
// it through TAVRO_InitDll with the service's own host-services table (the one the scan
// runner hands an engine), loads bases, and walks a scanned file and its containers with the
// archive commands the way the service's scan runner does. The tests' stand-in table is used
// only where a test wants a host that fails on purpose.
#pragma once

#include "EngineBlockLedger.h"
#include "EngineContract.h"
#include "HostServices.h"
#include "KeptBlocks.h"
#include "PE_Lib.h"
#include "ScanTypes.h"
#include "TempFolder.h"
#include "TestHostServices.h"
#include "UniqueHandle.h"

#include <string>
#include <vector>

std::string EngineDllPath();
std::string SampleBase(const char* name);  // path of a sample base file
std::string TestBase(const char* name);    // path of a test-only base file

using tvtest::TempFolder;

// A scan context of the service's own kind for the service's host table. Without a scan heap
// the engine's blocks come from the process heap and are recorded in a ledger (as outside a
// scan in the service), so a test can count them; with a scan heap they are counted by walking
// that heap. Files and temporary files the engine leaves are the host table's own records.
class HostedContext {
public:
    // Process heap; blocks recorded in the given ledger, or in one of the context's own.
    explicit HostedContext(tavro::EngineBlockLedger* ledger = nullptr);
    // A private scan heap of at most maxHeapBytes (0: growable), as the runner makes for a scan;
    // temporary files go to tempFolder (empty: the host's default, the current folder); with
    // keepBlocks the heap holds back freed large blocks for later ones, as a slot's does.
    struct ScanHeap {
        SIZE_T maxHeapBytes = 0;
        std::string tempFolder;
        bool keepBlocks = false;
    };
    explicit HostedContext(const ScanHeap& scan);
    // Closes the files the engine left open and deletes its temporary files (HostCleanup).
    ~HostedContext();
    HostedContext(const HostedContext&) = delete;
    HostedContext& operator=(const HostedContext&) = delete;

    ScanContext* get() { return &context_; }
    void RequestStop() { context_.stopFlag = 1; }
    // Blocks held now: the engine's blocks recorded in the ledger, or every block allocated in
    // the scan heap (the engine's, the host's records of files it has open, and kept blocks).
    long LiveBlocks();
    int OpenFiles() const { return tavro::TrackedOpenFiles(&context_); }
    int TempFiles() const { return tavro::TrackedTempFiles(&context_); }
    // What HostCleanup would do at the end of a scan, now.
    void Cleanup() { tavro::HostCleanup(&context_); }

private:
    ScanContext context_;
    tavro::EngineBlockLedger ownLedger_;
    tavro::EngineBlockLedger* ledger_;
    tavro::UniqueHeap heap_;
    tavro::KeptBlocks kept_;  // of heap_
    std::string tempFolder_;
};

// Which host-services table an instance is entered with.
enum class HostTable {
    Service,         // the service's own table (tavro::HostServiceTable)
    FailingStandIn,  // the tests' table: read-only files, injectable allocation failures
};

class EngineInstance {
public:
    // Maps a fresh copy of the engine and enters it; shared bases from an earlier instance.
    // Blocks made outside scans are recorded in ledger (instances sharing bases pass one
    // ledger, which must outlive them); null: the instance's own.
    explicit EngineInstance(PE_Lib& lib, void* sharedBases = nullptr,
                            tavro::EngineBlockLedger* ledger = nullptr,
                            HostTable table = HostTable::Service);
    ~EngineInstance();  // CMD_SHUTDOWN, then unmap
    EngineInstance(const EngineInstance&) = delete;
    EngineInstance& operator=(const EngineInstance&) = delete;

    bool Ready() const { return proc_ != nullptr; }
    int Handle() const { return handle_; }
    HostTable Table() const { return table_; }
    tvEngineValue Call(ScanContext* context, int command, tvEngineValue a1 = 0,
                       tvEngineValue a2 = 0, tvEngineValue a3 = 0, tvEngineValue a4 = 0);
    tvEngineValue Call(HostedContext& context, int command, tvEngineValue a1 = 0,
                       tvEngineValue a2 = 0, tvEngineValue a3 = 0, tvEngineValue a4 = 0)
    {
        return Call(context.get(), command, a1, a2, a3, a4);
    }
    tvEngineValue LoadBase(const std::string& path);
    // CMD_BASES_DONE in the context outside scans: the shared-bases handle.
    tvEngineValue BasesDone();
    // Loads the main and daily sample bases and finishes: the shared-bases handle.
    void* LoadSampleBases();
    void UnloadBases();
    // The context used outside scans (loading and unloading; process heap) of an instance on
    // the service's table.
    HostedContext& LoadContext() { return hostedLoad_; }

private:
    ScanContext* OutsideContext();

    PE_Lib& lib_;
    HostTable table_;
    int handle_ = 0;
    EngineProc proc_ = nullptr;
    HostedContext hostedLoad_;
    TestScanContext standInLoad_;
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

// Scans one file with CMD_SCAN_FILE and walks every container found (unpack flag 1). The
// context must be of the kind the instance's table expects.
ScanOutcome ScanFile(EngineInstance& engine, ScanContext* context, const std::string& path);
inline ScanOutcome ScanFile(EngineInstance& engine, HostedContext& context, const std::string& path)
{
    return ScanFile(engine, context.get(), path);
}
