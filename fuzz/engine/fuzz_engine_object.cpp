// Fuzzes the engine's scanning core with one object: detection against the sample bases,
// then the whole container walk (MIME, ZIP, deflate) over whatever the object holds.
#include "Bases.h"
#include "Scanner.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Any unreadable file or failed add aborts at once, so no input is ever scanned without both
// sample bases.
VirusBases* LoadBases()
{
    VirusBases* bases = BasesCreate();
    for (const char* name : {"tvrmain.vdb", "tvrtoday.vdb"}) {
        const std::string path = std::string(TAVRO_SAMPLE_BASES) + name;
        FILE* f = fopen(path.c_str(), "rb");
        if (!f) abort();
        std::string data;
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) data.append(buffer, n);
        fclose(f);
        if (BasesAddFile(bases, reinterpret_cast<const unsigned char*>(data.data()),
                         uint32_t(data.size())) <= 0)
            abort();
    }
    // The set is finished only after every file has been added.
    if (!BasesFinish(bases)) abort();
    return bases;
}

// Returns the flags of all items in the container open on the scanner, recursing into nested
// containers up to depth 64.
tvEngineValue Walk(Scanner* s, int depth)
{
    tvEngineValue flags = 0;
    char type[kArchiveTypeNameSize];
    ScannerArchiveType(s, type);
    std::unique_ptr<EngineItem> item(new EngineItem);
    tvEngineValue last = ScannerArchiveOpen(s, 1);
    while (last != -1 && !(last & RESULT_END) && depth < 64) {
        const tvEngineValue n = ScannerArchiveNext(s, item.get());
        if (n == -1 || (n & RESULT_END)) break;
        // A nonzero result from Next that is neither an error nor the end is kept as the
        // container's flags and ends the walk.
        if (n) {
            flags |= n;
            break;
        }
        // The service's limits: large items are skipped before they are unpacked.
        if (item->unpackedSize > 8 * 1024 * 1024) continue;
        const tvEngineValue r = ScannerArchiveScanItem(s, item.get());
        if (r == -1) break;
        // A nested container is opened on the same scanner, so the recursive walk must close it
        // before this loop can continue.
        flags |= (r & RESULT_CONTAINER) ? Walk(s, depth + 1) : r;
    }
    // Close runs after every Open, including a failed one, so the scanner's open-container count
    // returns to where it was.
    ScannerArchiveClose(s);
    return flags;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The bases are loaded once per process and shared by every input.
    static VirusBases* bases = LoadBases();
    Scanner scanner = {};
    ScannerReset(&scanner);
    scanner.bases = bases;
    unsigned char* copy = static_cast<unsigned char*>(EngineAlloc(size + 1));
    memcpy(copy, data, size);
    const tvEngineValue r = ScannerScanObject(&scanner, Blob{copy, uint32_t(size), copy});
    // Only a top-level container result starts the walk.
    if (r & RESULT_CONTAINER) Walk(&scanner, 1);
    if (scanner.top) abort();  // every container was closed
    return 0;
}
