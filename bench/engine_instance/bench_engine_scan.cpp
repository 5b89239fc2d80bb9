// The engine alone on messages: tavro32.dll mapped by the service's image loader and driven
// through its commands (CMD_SCAN_FILE, then the archive commands down every container), with
// no service around it. Measures
//   - the larger clean message: a message with one text attachment of --size bytes (the
//     default is the size the scan-core benchmark settled on for the engine that took about
//     16 ms for it);
//   - with --corpus FOLDER, every file of the folder in turn (messages per second and the
//     files with a finding).
// With --before DLL a second engine (an earlier build) runs in the same process, in
// alternating rounds, and the ratios before / after are printed. Nothing is asserted.
//
//   bench_engine_scan [--before DLL] [--bases FOLDER] [--corpus FOLDER] [--size BYTES]
//                     [--rounds N]
#include "EngineContract.h"
#include "PE_Lib.h"
#include "SampleMail.h"
#include "TestHostServices.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kLargerMessageText = 512 * 1024;  // see the header comment
constexpr int kMaxDepth = 100;

// One engine image with the bases loaded.
class Engine {
public:
    Engine(PE_Lib& lib, const std::string& dll, const std::string& bases) : lib_(lib)
    {
        handle_ = lib.Load(dll.c_str(), TAVRO_INIT_EXPORT);
        auto init = handle_
                        ? reinterpret_cast<TavroInitDllFn>(lib.GetProc(handle_, TAVRO_INIT_EXPORT))
                        : nullptr;
        proc_ = init ? init(TestHostServices(), kHostServiceCount, kInitWords, nullptr) : nullptr;
        if (!proc_) return;
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((bases + "*.vdb").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return;
        do {
            const std::string path = bases + found.cFileName;
            if (Call(CMD_LOAD_BASE, tvEngineValue(path.c_str())) > 0) ++loaded_;
        } while (FindNextFileA(search, &found));
        FindClose(search);
        ready_ = loaded_ > 0 && Call(CMD_BASES_DONE) != 0;
    }
    ~Engine()
    {
        if (proc_) {
            Call(CMD_UNLOAD_BASES);
            Call(CMD_SHUTDOWN);
        }
        if (handle_) lib_.Unload(handle_);
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    bool Ready() const { return ready_; }

    // The finding flags of one file, walked as the service walks it; -1 when the scan failed.
    tvEngineValue ScanFile(const std::string& path)
    {
        const tvEngineValue r = Call(CMD_SCAN_FILE, 0, 0, tvEngineValue(path.c_str()));
        if (r == -1) return -1;
        if (!(r & RESULT_CONTAINER)) return r & kResultFinding;
        return Walk(1);
    }

private:
    tvEngineValue Call(int command, tvEngineValue a1 = 0, tvEngineValue a2 = 0,
                       tvEngineValue a3 = 0)
    {
        return proc_(context_.AsContext(), command, a1, a2, a3, 0);
    }

    tvEngineValue Walk(int depth)
    {
        tvEngineValue flags = 0;
        EngineItem item = {};
        const tvEngineValue open = Call(CMD_ARCHIVE_OPEN, 1);
        bool more = open != -1 && !(open & RESULT_END) && depth < kMaxDepth;
        while (more) {
            const tvEngineValue n = Call(CMD_ARCHIVE_NEXT, tvEngineValue(&item));
            if (n != 0) break;  // the end, a failure or an item status
            const tvEngineValue s = Call(CMD_ARCHIVE_SCAN_ITEM, tvEngineValue(&item));
            if (s == -1) break;
            flags |= (s & RESULT_CONTAINER) ? Walk(depth + 1) : (s & kResultFinding);
        }
        Call(CMD_ARCHIVE_CLOSE, tvEngineValue(&item));
        return flags;
    }

    PE_Lib& lib_;
    int handle_ = 0;
    EngineProc proc_ = nullptr;
    TestScanContext context_;
    int loaded_ = 0;
    bool ready_ = false;
};

// Milliseconds for one pass over the files; -1 when a scan failed. *found counts the files
// with a finding.
double Pass(Engine& engine, const std::vector<std::string>& files, int* found)
{
    const auto start = Clock::now();
    int hits = 0;
    for (const std::string& f : files) {
        const tvEngineValue r = engine.ScanFile(f);
        if (r == -1) return -1;
        hits += r != 0;
    }
    *found = hits;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

std::vector<std::string> FolderFiles(const std::string& folder)
{
    std::vector<std::string> files;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return files;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            files.push_back(folder + "\\" + found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    std::sort(files.begin(), files.end());
    return files;
}

struct Side {
    const char* label;
    Engine* engine;
    std::vector<double> larger, corpus;
    int found = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    std::string after = TAVRO_ENGINE_DLL, before, bases = TAVRO_SAMPLE_BASES, corpus;
    size_t size = kLargerMessageText;
    int rounds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i], value = argv[i + 1];
        if (option == "--before")
            before = value;
        else if (option == "--after")
            after = value;
        else if (option == "--bases")
            bases = value;
        else if (option == "--corpus")
            corpus = value;
        else if (option == "--size")
            size = size_t(std::max(1, atoi(value.c_str())));
        else if (option == "--rounds")
            rounds = std::max(1, atoi(value.c_str()));
    }
    if (!bases.empty() && bases.back() != '\\' && bases.back() != '/') bases += '\\';

    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    const std::string larger = std::string(temp) + "tvbench-larger.eml";
    {
        std::ofstream out(larger, std::ios::binary);
        out << samples::MessageWithAttachments("Report attached.",
                                               {{"report.txt", samples::LetterText(size)}});
    }
    const std::vector<std::string> files =
        corpus.empty() ? std::vector<std::string>() : FolderFiles(corpus);

    PE_Lib lib;
    Engine afterEngine(lib, after, bases);
    if (!afterEngine.Ready()) {
        fprintf(stderr, "bench: cannot start the engine %s with the bases in %s\n", after.c_str(),
                bases.c_str());
        return 1;
    }
    std::vector<Side> sides = {{"after", &afterEngine}};
    std::unique_ptr<Engine> beforeEngine;
    if (!before.empty()) {
        beforeEngine = std::make_unique<Engine>(lib, before, bases);
        if (!beforeEngine->Ready()) {
            fprintf(stderr, "bench: cannot start the engine %s\n", before.c_str());
            return 1;
        }
        sides.insert(sides.begin(), Side{"before", beforeEngine.get()});
    }
    // Alternating rounds; the first pass of each side warms the caches and is not counted.
    for (int round = 0; round <= rounds; ++round) {
        for (Side& side : sides) {
            int found = 0;
            const int repeat = 5;
            const auto start = Clock::now();
            for (int k = 0; k < repeat; ++k)
                if (side.engine->ScanFile(larger) == -1) {
                    fprintf(stderr, "bench: the %s engine failed on %s\n", side.label,
                            larger.c_str());
                    return 1;
                }
            const double ms =
                std::chrono::duration<double, std::milli>(Clock::now() - start).count() / repeat;
            const double pass = files.empty() ? 0 : Pass(*side.engine, files, &found);
            if (pass < 0) {
                fprintf(stderr, "bench: the %s engine failed on the corpus\n", side.label);
                return 1;
            }
            if (round == 0) continue;
            side.larger.push_back(ms);
            side.corpus.push_back(pass);
            side.found = found;
        }
    }
    DeleteFileA(larger.c_str());

    printf("engine alone (tavro32.dll through its commands), median of %d rounds\n", rounds);
    for (Side& side : sides) {
        printf("  %-6s larger clean message (%zu KB text): %8.2f ms   (aim: under 5 ms)\n",
               side.label, size / 1024, Median(side.larger));
        if (!files.empty())
            printf("  %-6s corpus: %zu files in %8.1f ms, %7.1f files/s, %d with a finding\n",
                   side.label, files.size(), Median(side.corpus),
                   files.size() * 1000.0 / Median(side.corpus), side.found);
    }
    if (sides.size() == 2) {
        printf("ratio before / after, larger clean message: %.2f\n",
               Median(sides[0].larger) / Median(sides[1].larger));
        if (!files.empty()) {
            printf("ratio before / after, corpus: %.2f\n",
                   Median(sides[0].corpus) / Median(sides[1].corpus));
            if (sides[0].found != sides[1].found)
                printf("FINDINGS DIFFER: before %d, after %d files with a finding\n",
                       sides[0].found, sides[1].found);
        }
    }
    return 0;
}
