// engine_answers: the 64-bit engine's side of the comparison with the 32-bit engine. Maps
// the engine with the service's image loader, enters it with the service's host services and
// prints the transcript of the service's command sequence on the given bases and files.
//   engine_answers ENGINE.dll [--base FILE]... [--scan FILE]...
#include "EngineTranscript.h"
#include "PE_Lib.h"
#include "HostServices.h"
#include "ScanTypes.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The native engine: its buffers are ordinary blocks owned here.
class NativeDriver : public tv32::EngineDriver {
public:
    explicit NativeDriver(EngineProc proc) : proc_(proc) { tavro::InitContext(context_, nullptr); }
    ~NativeDriver() { tavro::HostCleanup(&context_); }
    NativeDriver(const NativeDriver&) = delete;
    NativeDriver& operator=(const NativeDriver&) = delete;

    tvEngineValue Command(int command, tvEngineValue a1, tvEngineValue a2, tvEngineValue a3,
                          tvEngineValue a4) override
    {
        return proc_(&context_, command, a1, a2, a3, a4);
    }
    tvEngineValue Buffer(size_t size) override
    {
        blocks_.push_back(std::make_unique<char[]>(size));
        memset(blocks_.back().get(), 0, size);
        return reinterpret_cast<tvEngineValue>(blocks_.back().get());
    }
    tvEngineValue Text(const std::string& text) override
    {
        const tvEngineValue at = Buffer(text.size() + 1);
        memcpy(reinterpret_cast<char*>(at), text.c_str(), text.size() + 1);
        return at;
    }
    bool ReadBytes(tvEngineValue address, void* to, size_t size) override
    {
        memcpy(to, reinterpret_cast<const void*>(address), size);
        return true;
    }

private:
    EngineProc proc_;
    ScanContext context_;  // outside a scan: process heap, no ledger
    std::vector<std::unique_ptr<char[]>> blocks_;
};

void Print(const std::vector<std::string>& lines)
{
    for (const std::string& line : lines) printf("%s\n", line.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: engine_answers ENGINE.dll [--base FILE]... [--scan FILE]...\n");
        return 2;
    }
    std::vector<std::string> bases, files;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--base")) {
            bases.push_back(argv[i + 1]);
        } else if (!strcmp(argv[i], "--scan")) {
            files.push_back(argv[i + 1]);
        } else {
            fprintf(stderr, "engine_answers: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    PE_Lib lib;
    const int handle = lib.Load(argv[1], TAVRO_INIT_EXPORT);
    auto init =
        handle ? reinterpret_cast<TavroInitDllFn>(lib.GetProc(handle, TAVRO_INIT_EXPORT)) : nullptr;
    const EngineProc proc =
        init ? init(tavro::HostServiceTable(), kHostServiceCount, kInitWords, nullptr) : nullptr;
    if (!proc) {
        fprintf(stderr, "engine_answers: cannot start the engine %s\n", argv[1]);
        return 1;
    }
    {
        NativeDriver engine(proc);
        Print(tv32::StartTranscript(engine, bases));
        for (const std::string& file : files) Print(tv32::ScanTranscript(engine, file));
        Print(tv32::StopTranscript(engine));
    }
    lib.Unload(handle);
    fflush(stdout);
    return 0;
}
