// The engine library's entry: TAVRO_InitDll and the command dispatch of one instance. All
// state is in this image's own global data, so every privately mapped copy of the library
// is an independent instance. Memory, files and the stop flag come from the host services
// of the call being served.
#include "Bases.h"
#include "EngineContract.h"
#include "Scanner.h"

namespace {

constexpr int kEngineVersion = 102;  // 1.02
constexpr uint32_t kMaxObjectSize = 0x7FFFFFFE;
constexpr tvEngineValue kReadChunk = 1024 * 1024;

const HostService* g_services;
tvEngineValue g_serviceCount;
ScanContext* g_context;     // the context of the command being served
VirusBases* g_sharedBases;  // bases of an earlier instance, given at start
VirusBases* g_ownBases;     // bases this instance is loading or has loaded
int g_ownBasesPublished;    // handed out by CMD_BASES_DONE: freed only by CMD_UNLOAD_BASES
Scanner g_scanner;

tvEngineValue Host(int entry, tvEngineValue a1 = 0, tvEngineValue a2 = 0, tvEngineValue a3 = 0)
{
    if (!g_services || entry >= g_serviceCount || !g_services[entry].function) return kHostFailure;
    return g_services[entry].function(g_context, a1, a2, a3, 0, 0, 0);
}

tvEngineValue V(const void* p)
{
    return reinterpret_cast<tvEngineValue>(p);
}

enum ReadResult { READ_OK, READ_OPEN_FAILED, READ_ERROR, READ_NO_MEMORY, READ_STOPPED };

// Reads a whole file through the host services into a block of its own.
ReadResult ReadWholeFile(const char* path, Blob* out)
{
    out->data = nullptr;
    out->size = 0;
    out->owned = nullptr;
    if (!path) return READ_OPEN_FAILED;
    const tvEngineValue file = Host(HOST_OPEN, V(path), 0);
    if (file == kHostFailure || file == 0) return READ_OPEN_FAILED;
    ReadResult result = READ_OK;
    const tvEngineValue size = Host(HOST_FILE_SIZE, file);
    unsigned char* block = nullptr;
    if (size < 0 || uint64_t(size) > kMaxObjectSize) {
        result = READ_ERROR;
    } else if (!(block = static_cast<unsigned char*>(EngineAlloc(size_t(size) + 1)))) {
        result = READ_NO_MEMORY;
    } else {
        tvEngineValue done = 0;
        while (done < size) {
            if (EngineStopRequested()) {
                result = READ_STOPPED;
                break;
            }
            const tvEngineValue want = size - done < kReadChunk ? size - done : kReadChunk;
            const tvEngineValue got = Host(HOST_READ, file, V(block + done), want);
            if (got <= 0) break;
            done += got;
        }
        if (result == READ_OK && done != size) result = READ_ERROR;
    }
    Host(HOST_CLOSE, file);
    if (result != READ_OK) {
        EngineFree(block);
        return result;
    }
    out->data = block;
    out->size = uint32_t(size);
    out->owned = block;
    return READ_OK;
}

tvEngineValue LoadBase(const char* path)
{
    if (!g_ownBases && !(g_ownBases = BasesCreate())) return kBaseFailed;
    if (g_ownBasesPublished) return kBaseFailed;  // published bases are read-only
    Blob file;
    if (ReadWholeFile(path, &file) != READ_OK) return kBaseFailed;
    const int loaded = BasesAddFile(g_ownBases, file.data, file.size);
    BlobRelease(file);
    return loaded;
}

tvEngineValue BasesDone()
{
    if (g_ownBases && g_ownBases->recordCount && BasesFinish(g_ownBases)) {
        g_ownBasesPublished = 1;
        g_scanner.bases = g_ownBases;
        return V(g_ownBases);
    }
    return V(g_sharedBases);
}

void UnloadBases()
{
    // The last instance frees the bases, whichever instance loaded them.
    VirusBases* bases = g_ownBasesPublished ? g_ownBases : g_sharedBases;
    if (bases == g_ownBases) {
        g_ownBases = nullptr;
        g_ownBasesPublished = 0;
    }
    if (bases == g_sharedBases) g_sharedBases = nullptr;
    g_scanner.bases = nullptr;
    BasesDestroy(bases);
}

void Shutdown()
{
    ScannerCloseAll(&g_scanner);
    if (g_ownBases && !g_ownBasesPublished) BasesDestroy(g_ownBases);  // never handed out
    g_ownBases = nullptr;
    g_ownBasesPublished = 0;
    g_sharedBases = nullptr;
    g_scanner.bases = nullptr;
}

tvEngineValue ScanFile(const char* path)
{
    // A new scan: containers still listed belong to an earlier scan and its heap.
    ScannerReset(&g_scanner);
    Blob file;
    switch (ReadWholeFile(path, &file)) {
        case READ_OK: break;
        case READ_OPEN_FAILED: return -1;
        case READ_ERROR: return RESULT_READ_ERROR;
        case READ_NO_MEMORY: return RESULT_NO_MEMORY;
        case READ_STOPPED: return 0;
    }
    return ScannerScanObject(&g_scanner, file);
}

tvEngineValue TAVRO_CDECL Dispatch(ScanContext* context, tvEngineValue command, tvEngineValue a1,
                                   tvEngineValue a2, tvEngineValue a3, tvEngineValue)
{
    ScanContext* outer = g_context;
    g_context = context;
    tvEngineValue result = 0;
    switch (command) {
        case CMD_INTERFACE_VERSION: result = tvEngineValue(kEngineInterfaceVersion) << 16; break;
        case CMD_ENGINE_VERSION: result = kEngineVersion; break;
        case CMD_LOAD_BASE: result = LoadBase(reinterpret_cast<const char*>(a1)); break;
        case CMD_BASES_DONE: result = BasesDone(); break;
        case CMD_UNLOAD_BASES: UnloadBases(); break;
        case CMD_SHUTDOWN: Shutdown(); break;
        case CMD_SCAN_FILE: result = ScanFile(reinterpret_cast<const char*>(a3)); break;
        case CMD_ARCHIVE_TYPE:
            result = ScannerArchiveType(&g_scanner, reinterpret_cast<char*>(a1));
            break;
        case CMD_ARCHIVE_OPEN: result = ScannerArchiveOpen(&g_scanner, a1); break;
        case CMD_ARCHIVE_NEXT:
            result = ScannerArchiveNext(&g_scanner, reinterpret_cast<EngineItem*>(a1));
            break;
        case CMD_ARCHIVE_SCAN_ITEM:
            result = ScannerArchiveScanItem(&g_scanner, reinterpret_cast<EngineItem*>(a1));
            break;
        case CMD_ARCHIVE_CLOSE: ScannerArchiveClose(&g_scanner); break;
        case CMD_VIRUS_INFO:
            result = ScannerVirusInfo(&g_scanner, reinterpret_cast<char*>(a1));
            break;
        default: result = -1; break;
    }
    (void)a2;
    g_context = outer;
    return result;
}

}  // namespace

void* EngineAlloc(size_t size)
{
    const tvEngineValue block = Host(HOST_ALLOC, tvEngineValue(size));
    return (block == kHostFailure || block == 0) ? nullptr : reinterpret_cast<void*>(block);
}

void EngineFree(void* block)
{
    if (block) Host(HOST_FREE, V(block));
}

bool EngineStopRequested()
{
    return TavroStopRequested(g_context) != 0;
}

void EngineReportPacker(const char* name, bool packed)
{
    Host(HOST_PACKER_REPORT, V(name), packed ? 1 : 0);
}

void EngineSpillToTemporaryFiles(const unsigned char* data, uint32_t size)
{
    char first[260] = {};
    const tvEngineValue a = Host(HOST_TEMP_FILE, V(first));
    if (a == kHostFailure) return;
    Host(HOST_WRITE, a, V(data), tvEngineValue(size));
    // The second file lies beside the first, made by name.
    char second[270];
    const size_t n = EngineStrLen(first, sizeof first);
    EngineCopy(second, first, n);
    EngineCopy(second + n, ".spill", 7);
    const tvEngineValue b = Host(HOST_CREATE, V(second));
    if (b != kHostFailure) Host(HOST_WRITE, b, V(data), tvEngineValue(size));
}

extern "C" __declspec(dllexport) EngineProc TAVRO_CDECL
    TAVRO_InitDll(const HostService* services, tvEngineValue serviceCount,
                  const uint32_t* initWords, void* sharedBases)
{
    (void)initWords;
    // The services the engine cannot work without.
    static const int required[] = {HOST_ALLOC, HOST_FREE, HOST_OPEN,
                                   HOST_CLOSE, HOST_READ, HOST_FILE_SIZE};
    if (!services || serviceCount < kHostServiceCount) return nullptr;
    for (int entry : required)
        if (!services[entry].function) return nullptr;
    VirusBases* shared = static_cast<VirusBases*>(sharedBases);
    if (shared && !BasesValid(shared)) return nullptr;
    g_services = services;
    g_serviceCount = serviceCount;
    g_context = nullptr;
    g_sharedBases = shared;
    g_ownBases = nullptr;
    g_ownBasesPublished = 0;
    ScannerReset(&g_scanner);
    g_scanner.bases = shared;
    return Dispatch;
}

// The operating system's entry, for a loader that calls it: nothing to do.
extern "C" int __stdcall TavroEngineEntry(void*, unsigned long, void*)
{
    return 1;
}
