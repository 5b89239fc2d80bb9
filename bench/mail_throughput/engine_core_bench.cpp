// The engine's scanning core alone on a folder of messages, natively on the build machine: each
// file is read into memory once, then every round scans all of them the way the service walks
// a message (the object, then each container level item by item). Prints messages per second
// and the messages with a finding; --list also prints each file's verdict (its result flags
// and the name of the last finding). Compiled by core.sh against the engine sources of a given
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

// Walks the top container of the scanner; returns the result flags of its items (findings,
// item statuses and damage) together.
tvEngineValue Walk(Scanner& s, int depth)
{
    tvEngineValue flags = 0;
    EngineItem item = {};
    const tvEngineValue open = ScannerArchiveOpen(&s, 1);
    if (open == -1) flags |= RESULT_CONTAINER_ERROR;
    bool more = open != -1 && !(open & RESULT_END);
    while (more && depth < 100) {
        const tvEngineValue n = ScannerArchiveNext(&s, &item);
        if (n == -1 || (n & RESULT_END)) break;
        if (n != 0) {  // an item status: reported, the walk ends
            flags |= n;
            break;
        }
        const tvEngineValue r = ScannerArchiveScanItem(&s, &item);
        if (r == -1) break;
        if (r & RESULT_CONTAINER)
            flags |= Walk(s, depth + 1);
        else
            flags |= r;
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
    return (r & RESULT_CONTAINER) ? Walk(s, 1) : r;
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
            const tvEngineValue flags = ScanMessage(s, messages[i]);
            const bool hit = (flags & kResultFinding) != 0;
            found += hit;
            if (list && round == 0)
                printf("verdict %s 0x%llX %s\n", files[i].c_str(), (unsigned long long)flags,
                       hit ? s.findingName : "-");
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
