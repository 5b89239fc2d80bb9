// The engine's scanning core alone on a folder of messages, natively on the build machine: each
// file is read into memory once, then every round scans all of them the way the service walks
// a message (the object, then each container level item by item). Prints messages per second
// and the messages with a finding. Compiled by core.sh against the engine sources of a given
// tree, so that two trees can be compared side by side; also the program to profile
// (valgrind --tool=callgrind counts instructions repeatably on a busy machine).
//
//   engine_core_bench BASE.vdb... -- FILE... [--rounds N] [--list]
#include "Bases.h"
#include "Scanner.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Walks the top container of the scanner; returns the finding flags of its items.
tvEngineValue Walk(Scanner& s, int depth)
{
    tvEngineValue flags = 0;
    EngineItem item = {};
    tvEngineValue last = ScannerArchiveOpen(&s, 1);
    while (last != -1 && !(last & RESULT_END) && depth < 100) {
        const tvEngineValue n = ScannerArchiveNext(&s, &item);
        if (n == -1 || (n & RESULT_END) || n != 0) break;
        last = n;
        const tvEngineValue r = ScannerArchiveScanItem(&s, &item);
        if (r == -1) break;
        if (r & RESULT_CONTAINER)
            flags |= Walk(s, depth + 1);
        else
            flags |= r & kResultFinding;
    }
    ScannerArchiveClose(&s);
    return flags;
}

// Kept out of line so that a profiler can count this function alone
// (valgrind --toggle-collect='*ScanMessage*').
__attribute__((noinline)) tvEngineValue ScanMessage(Scanner& s, const std::string& data)
{
    // The engine owns what it scans: a copy of the file, as the engine reads it from disk.
    unsigned char* block = static_cast<unsigned char*>(EngineAlloc(data.size() + 1));
    memcpy(block, data.data(), data.size());
    Blob blob = {block, uint32_t(data.size()), block};
    ScannerReset(&s);
    const tvEngineValue r = ScannerScanObject(&s, blob);
    return (r & RESULT_CONTAINER) ? Walk(s, 1) : (r & kResultFinding);
}

bool ReadFile(const std::string& path, std::string* out)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> bases, files;
    int rounds = 3;
    bool list = false, afterSeparator = false;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--rounds") && i + 1 < argc)
            rounds = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--list"))
            list = true;
        else if (!strcmp(argv[i], "--"))
            afterSeparator = true;
        else
            (afterSeparator ? files : bases).push_back(argv[i]);
    }
    VirusBases* b = BasesCreate();
    for (const std::string& path : bases) {
        std::string data;
        if (!ReadFile(path, &data) ||
            BasesAddFile(b, reinterpret_cast<const unsigned char*>(data.data()),
                         uint32_t(data.size())) <= 0) {
            fprintf(stderr, "engine_core_bench: cannot load the base %s\n", path.c_str());
            return 1;
        }
    }
    if (!BasesFinish(b)) return 1;
    std::vector<std::string> messages(files.size());
    size_t bytes = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        if (!ReadFile(files[i], &messages[i])) {
            fprintf(stderr, "engine_core_bench: cannot read %s\n", files[i].c_str());
            return 1;
        }
        bytes += messages[i].size();
    }
    Scanner s = {};
    s.bases = b;
    int found = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < rounds; ++round) {
        found = 0;
        for (size_t i = 0; i < messages.size(); ++i) {
            const bool hit = ScanMessage(s, messages[i]) != 0;
            found += hit;
            if (list && round == 0 && hit) printf("found %s\n", files[i].c_str());
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    BasesDestroy(b);
    printf("engine core: %zu messages (%.1f MB), %d with a finding, %.1f messages/s, %.1f MB/s\n",
           messages.size(), bytes / 1e6, found, messages.size() * rounds / seconds,
           bytes * rounds / 1e6 / seconds);
    return 0;
}
