// Speed of creating engine instances, printed as ratios against the system's own loader run
// side by side in the same process:
//   - LoadLibrary + GetProcAddress + FreeLibrary of tavro32.dll (the peer),
//   - a later instance: private map + TAVRO_InitDll with the shared bases, then shutdown
//     and unmap,
//   - the first instance: the same plus loading the sample bases and unloading them.
//
//   bench_engine_instance [ENGINE_DLL [BASES_FOLDER]] [--rounds N]
#include "EngineContract.h"
#include "PE_Lib.h"
#include "TestHostServices.h"
#include "UniqueHandle.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Median time of one run of the body, in microseconds, over several batches.
double MedianMicros(int rounds, const std::function<bool()>& body)
{
    // Each of the nine batches adds one sample, the batch's time divided by its run count, so a
    // sample is the average time of one run in that batch.
    std::vector<double> samples;
    for (int batch = 0; batch < 9; ++batch) {
        const auto start = Clock::now();
        for (int i = 0; i < rounds; ++i)
            if (!body()) return -1;
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        samples.push_back(us / rounds);
    }
    std::sort(samples.begin(), samples.end());
    // With nine sorted samples, index 9 / 2 = 4 is the fifth sample, which is the true median.
    return samples[samples.size() / 2];
}

// handle is what PE_Lib::Load returned, with 0 meaning nothing is mapped. proc stays null until
// the init export has returned an entry point.
struct Instance {
    int handle = 0;
    EngineProc proc = nullptr;
};

// Passing shared as nullptr makes an instance that must load its own bases. Passing the value from
// CMD_BASES_DONE lets it reuse the bases of the first instance. The function succeeds only when
// the init call returns an entry point.
bool Start(PE_Lib& lib, const std::string& dll, void* shared, Instance* out)
{
    out->handle = lib.Load(dll.c_str(), TAVRO_INIT_EXPORT);
    if (!out->handle) return false;
    auto init = reinterpret_cast<TavroInitDllFn>(lib.GetProc(out->handle, TAVRO_INIT_EXPORT));
    out->proc = init ? init(TestHostServices(), kHostServiceCount, kInitWords, shared) : nullptr;
    return out->proc != nullptr;
}

// Shutdown is sent only to an instance that has an entry point, but the handle is unloaded in
// every case. This lets Stop clean up after a Start that mapped the image but failed to
// initialise.
void Stop(PE_Lib& lib, TestScanContext& context, Instance& instance)
{
    if (instance.proc) instance.proc(context.AsContext(), CMD_SHUTDOWN, 0, 0, 0, 0);
    lib.Unload(instance.handle);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string dll = TAVRO_ENGINE_DLL, bases = TAVRO_SAMPLE_BASES;
    int rounds = 200;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        // --rounds takes a value only when another argument follows it. A last "--rounds" is
        // therefore treated as a positional argument. A value such as "--rounds 0" is clamped to
        // 1.
        if (!strcmp(argv[i], "--rounds") && i + 1 < argc)
            rounds = std::max(1, atoi(argv[++i]));
        else
            positional.push_back(argv[i]);
    }
    if (positional.size() > 0) dll = positional[0];
    if (positional.size() > 1) bases = positional[1];
    // The file names are appended directly to the folder, so BASES_FOLDER must end with a path
    // separator.
    const std::string mainBase = bases + "tvrmain.vdb", dailyBase = bases + "tvrtoday.vdb";

    PE_Lib lib;
    TestScanContext context;

    // The shared bases of a first instance, kept for the later ones.
    Instance first;
    if (!Start(lib, dll, nullptr, &first)) {
        fprintf(stderr, "bench: cannot start the engine from %s\n", dll.c_str());
        return 1;
    }
    ScanContext* c = context.AsContext();
    if (first.proc(c, CMD_LOAD_BASE, tvEngineValue(mainBase.c_str()), 0, 0, 0) <= 0 ||
        first.proc(c, CMD_LOAD_BASE, tvEngineValue(dailyBase.c_str()), 0, 0, 0) <= 0) {
        fprintf(stderr, "bench: cannot load the bases from %s\n", bases.c_str());
        return 1;
    }
    // The value that CMD_BASES_DONE returns is used as the handle to the shared bases. Every later
    // instance in the second measurement receives it.
    void* shared = reinterpret_cast<void*>(first.proc(c, CMD_BASES_DONE, 0, 0, 0, 0));

    // The module is freed when the run ends, so each run includes FreeLibrary, as the printed
    // label says.
    const double system = MedianMicros(rounds, [&] {
        const tavro::UniqueModule module(LoadLibraryA(dll.c_str()));
        return module && GetProcAddress(module.get(), TAVRO_INIT_EXPORT) != nullptr;
    });
    const double later = MedianMicros(rounds, [&] {
        Instance instance;
        // Stop runs whether or not Start succeeded, so a half-started instance is still unmapped
        // before the failure is reported.
        const bool ok = Start(lib, dll, shared, &instance);
        Stop(lib, context, instance);
        return ok;
    });
    // Runs that load bases are slower, so this measurement uses a quarter of the rounds. For
    // example, 200 rounds gives 50, and 3 rounds gives max(1, 0) = 1.
    const double firstWithBases = MedianMicros(std::max(1, rounds / 4), [&] {
        Instance instance;
        bool ok = Start(lib, dll, nullptr, &instance);
        // The && chain skips the remaining base commands once one of them fails.
        ok = ok && instance.proc(c, CMD_LOAD_BASE, tvEngineValue(mainBase.c_str()), 0, 0, 0) > 0 &&
             instance.proc(c, CMD_LOAD_BASE, tvEngineValue(dailyBase.c_str()), 0, 0, 0) > 0 &&
             instance.proc(c, CMD_BASES_DONE, 0, 0, 0, 0) != 0;
        // The bases are unloaded before shutdown whenever an entry point exists, even after a
        // partial load.
        if (instance.proc) instance.proc(c, CMD_UNLOAD_BASES, 0, 0, 0, 0);
        Stop(lib, context, instance);
        return ok;
    });
    // The first instance stays alive until every measurement has finished, because the later
    // instances use its shared bases.
    first.proc(c, CMD_UNLOAD_BASES, 0, 0, 0, 0);
    Stop(lib, context, first);
    // Failures are checked only after every instance has been stopped, so the engine is unloaded
    // on both paths.
    if (system < 0 || later < 0 || firstWithBases < 0) {
        fprintf(stderr, "bench: a run failed\n");
        return 1;
    }

    printf("engine instance creation, median of 9 batches of %d (microseconds per instance)\n",
           rounds);
    printf("  LoadLibrary + GetProcAddress + FreeLibrary    %9.1f us\n", system);
    printf("  later instance (map + TAVRO_InitDll, shared)   %9.1f us\n", later);
    printf("  first instance with the sample bases           %9.1f us\n", firstWithBases);
    // For example, a later instance at 300 us against a LoadLibrary run at 150 us gives 2.00.
    printf("ratio later instance / LoadLibrary: %.2f (aim: at most 2.00)\n", later / system);
    printf("ratio first instance / LoadLibrary: %.2f\n", firstWithBases / system);
    return 0;
}
