// The scanning core in one process, measured against the engine driven directly:
//   - overhead: ScanMail in-process (scan thread, private heap, clean-up, log, verdict) on a
//     small clean message and on a message the engine needs about 10 ms for, against the
//     engine's own CMD_SCAN_FILE and archive commands on the same file without the runner
//     (batches of the two taken in turn, so that a busy machine weighs on both alike);
//   - scaling: messages per second with 1 and with 2 concurrent callers (taken in turn);
//   - soak: many scans with forced time-outs (graceful and killed) and faults mixed in; the
//     process's handle count and private bytes after the first 100 scans and at the end;
//   - reload (--reload N, alone): a reload beside the generation in use against removing
//     every instance and preloading again, under four callers.
//
//   bench_scan_core [--rounds N] [--soak N] [--only hang|stall|fault] [--larger-kib N]
//                   [--trace small|larger N [--callers K]]
//                       only N scans of one message on each of K callers at once (default 1),
//                       for a trace of the Wine server's requests or a profile
//                   [--reload N]
//                       only the reload figures: N reloads under four callers beside the
//                       generation in use and N removing every instance first (in turn):
//                       peak private bytes against the steady state with as many instances,
//                       and the time scans wait
#include "Bstr.h"
#include "EngineHarness.h"
#include "CallerFile.h"
#include "EnginePool.h"
#include "HostServices.h"
#include "ProcessFigures.h"
#include "SampleMail.h"
#include "ServiceConfig.h"
#include "ServiceLog.h"
#include "TavroMail.h"
#include "UniqueHandle.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace tavro;

namespace {

using Clock = std::chrono::steady_clock;

double Millis(Clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

constexpr int kBatches = 7;             // batches of a measurement; their median is the figure
constexpr int kScalingTurns = 5;        // turns of the scaling figures; their median is the figure
constexpr double kScalingTurnMs = 400;  // the least time of a turn with one caller
// Text attachment of the larger message: the engine alone needs about 10 ms for it on a quiet
// machine of the kind the figures were first taken on.
constexpr size_t kLargerAttachmentKiB = 512;

double Median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// Milliseconds per run of one batch of a body; -1 when a run fails.
double BatchMillis(int rounds, const std::function<bool()>& body)
{
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i)
        if (!body()) return -1;
    return Millis(start) / rounds;
}

// Median of several batches of a body, in milliseconds per run; -1 when a run fails.
double MedianMillis(int rounds, const std::function<bool()>& body)
{
    std::vector<double> samples;
    for (int batch = 0; batch < kBatches; ++batch) {
        const double ms = BatchMillis(rounds, body);
        if (ms < 0) return -1;
        samples.push_back(ms);
    }
    return Median(samples);
}

// Two bodies measured in alternating batches (the first of each pair swapped every time):
// the median per run of each, and the median of the pairs' differences (second - first).
struct Paired {
    double first = -1, second = -1, difference = 0;
};

Paired PairedMillis(int rounds, const std::function<bool()>& first,
                    const std::function<bool()>& second)
{
    std::vector<double> a, b, d;
    for (int batch = 0; batch < kBatches; ++batch) {
        double x, y;
        if (batch % 2) {
            y = BatchMillis(rounds, second);
            x = BatchMillis(rounds, first);
        } else {
            x = BatchMillis(rounds, first);
            y = BatchMillis(rounds, second);
        }
        if (x < 0 || y < 0) return {};
        a.push_back(x);
        b.push_back(y);
        d.push_back(y - x);
    }
    return {Median(a), Median(b), Median(d)};
}

// A whole scanning core as the service has it: settings, log, pool, a scan-mail object.
class Core {
public:
    Core(const std::string& folder, const std::function<void(ServiceConfig&)>& configure)
    {
        cfg_.SetDefaults(folder.c_str());
        snprintf(cfg_.EnginePath, sizeof cfg_.EnginePath, "%s", TAVRO_ENGINE_DIR);
        snprintf(cfg_.BasesPath, sizeof cfg_.BasesPath, "%s", TAVRO_SAMPLE_BASES);
        snprintf(cfg_.TempFolder, sizeof cfg_.TempFolder, "%s", folder.c_str());
        snprintf(cfg_.UpdateFlagFile, sizeof cfg_.UpdateFlagFile, "%sflag.vdb", folder.c_str());
        cfg_.MaxLogSize = 1 << 20;
        ready_.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        stop_.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        cfg_.ReadyEvent = ready_.get();
        cfg_.StopEvent = stop_.get();
        if (configure) configure(cfg_);
        log_ = std::make_unique<ServiceLog>(cfg_);
        const WinStatus opened = log_->Open((folder + "tvcom.log").c_str());
        if (!opened)
            fprintf(stderr, "bench: the log did not open: %s\n",
                    opened.failure().Describe().c_str());
        pool_ = std::make_unique<EnginePool>(cfg_, *log_, ScanEngineHost());
        env_ = {&cfg_, log_.get(), pool_.get()};
        env_.caller = &ThisProcessIdentity();  // called on this process's threads, not by COM
        ok_ = opened && pool_->Initialise(true);
        SetEvent(ready_.get());
        static ComponentRow row = {&CLSID_TavroMailScan,
                                   CreateTavroMail,
                                   "Tavro (R) Scan Mail Component",
                                   "Tavro.ScanMail.1",
                                   "Tavro.ScanMail",
                                   nullptr,
                                   0};
        auto* factory = new CFactory(&row, &env_);
        ok_ = ok_ && factory->CreateInstance(nullptr, IID_ITavroScanMail,
                                             reinterpret_cast<void**>(&mail_)) == S_OK;
        factory->Release();
    }
    ~Core()
    {
        if (mail_) mail_->Release();
        SetEvent(stop_.get());
        pool_->Shutdown();
        log_->Close();
    }
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    bool Ok() const { return ok_; }
    EnginePool& Pool() { return *pool_; }
    // The reason bits of one scan, or -1 when the call failed.
    long Scan(BSTR file)
    {
        long action = 0, reason = 0, notify = 0;
        tvtest::Bstr names;
        HRESULT hr =
            mail_->ScanMail(file, nullptr, nullptr, &action, &reason, &notify, names.put());
        return hr == S_OK ? reason : -1;
    }

private:
    ServiceConfig cfg_;
    UniqueHandle ready_, stop_;
    std::unique_ptr<ServiceLog> log_;
    std::unique_ptr<EnginePool> pool_;
    ScanEnvironment env_ = {};
    ITavroScanMail* mail_ = nullptr;
    bool ok_ = false;
};

using tvtest::Bstr;

struct Counters {
    DWORD handles = 0;
    SIZE_T privateBytes = 0;
};

// Open handles of this process: the system's count, or, where the run time does not keep
// one, the handle values that answer GetHandleInformation.
DWORD HandleCount()
{
    DWORD n = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &n) && n) return n;
    for (uintptr_t value = 4; value < (1u << 18); value += 4) {
        DWORD flags;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++n;
    }
    return n;
}

// What the run time itself keeps of a thread killed with TerminateThread: the peer of a
// killed scan.
long KiBPerTerminatedThread()
{
    const int threads = 5;
    return static_cast<long>(tvtest::BytesKeptByTerminatedThreads(threads) / 1024 / threads);
}

Counters Read()
{
    return {HandleCount(), tvtest::PrivateBytes()};
}

// --- Reload figures ------------------------------------------------------------------------

constexpr int kReloadCallers = 4;         // callers scanning while the pool reloads
constexpr DWORD kReloadInstances = 4;     // preloaded instances, also the most at once
constexpr double kSteadyWindowMs = 1000;  // steady state measured before each reload
constexpr double kAfterWindowMs = 300;    // still watched once the reload is over
constexpr DWORD kMemorySampleMs = 2;      // between two looks at private bytes

// One reload of a pool under four callers: the peak of private bytes in the steady state
// before it and while it lasts, the scans' times in both, and the reload's own time.
struct ReloadRun {
    SIZE_T steadyPeak = 0, reloadPeak = 0;
    double steadyMedianMs = 0, longestScanMs = 0, excessMs = 0, reloadMs = 0;
    long failedScans = 0;
};

ReloadRun MeasureReload(const std::string& dir, const std::string& message, bool beside)
{
    ReloadRun run;
    Core core(dir, [](ServiceConfig& c) {
        c.PreloadEngines = kReloadInstances;
        c.MaxLoadEngines = kReloadInstances;
    });
    if (!core.Ok()) {
        run.failedScans = -1;
        return run;
    }
    struct Timed {
        double start, end;
    };
    const auto origin = Clock::now();
    auto now = [&] { return Millis(origin); };
    std::atomic<bool> stop{false};
    std::atomic<long> failed{0};
    std::vector<std::vector<Timed>> times(kReloadCallers);
    std::vector<std::thread> callers;
    for (int i = 0; i < kReloadCallers; ++i)
        callers.emplace_back([&, i] {
            Bstr file(message);
            while (!stop) {
                const double start = now();
                if (core.Scan(file.get()) != 0) ++failed;
                times[i].push_back({start, now()});
            }
        });
    SIZE_T peak = 0;
    auto watch = [&](const std::function<bool()>& until) {
        peak = 0;
        while (!until()) {
            peak = std::max(peak, tvtest::PrivateBytes());
            Sleep(kMemorySampleMs);
        }
        return peak;
    };
    const double steadyStart = now();
    run.steadyPeak = watch([&] { return now() - steadyStart >= kSteadyWindowMs; });
    std::atomic<bool> reloaded{false};
    const double reloadStart = now();
    std::thread reloader([&] {
        if (beside)
            core.Pool().ReloadBeside(ReloadCause::FlagFile);
        else
            core.Pool().ReloadByRemoval();
        run.reloadMs = now() - reloadStart;
        reloaded = true;
    });
    run.reloadPeak = watch([&] { return reloaded && !core.Pool().Retiring(); });
    reloader.join();
    const double reloadEnd = now();
    const double afterStart = now();
    const SIZE_T after = watch([&] { return now() - afterStart >= kAfterWindowMs; });
    run.reloadPeak = std::max(run.reloadPeak, after);
    stop = true;
    for (auto& t : callers) t.join();

    std::vector<double> steady;
    for (const auto& list : times)
        for (const Timed& t : list)
            if (t.start >= steadyStart && t.end <= reloadStart) steady.push_back(t.end - t.start);
    run.steadyMedianMs = steady.empty() ? 0 : Median(steady);
    for (const auto& list : times)
        for (const Timed& t : list) {
            if (t.end < reloadStart || t.start > reloadEnd) continue;  // not during the reload
            const double took = t.end - t.start;
            run.longestScanMs = std::max(run.longestScanMs, took);
            if (took > run.steadyMedianMs) run.excessMs += took - run.steadyMedianMs;
        }
    run.failedScans = failed;
    return run;
}

// Reloads beside the generation in use against the removal of every instance before the
// preload, in turn; medians of the runs.
int ReloadFigures(const std::string& dir, const std::string& message, int runs)
{
    std::vector<ReloadRun> beside, removal;
    for (int i = 0; i < runs; ++i) {
        const bool besideFirst = i % 2 == 0;
        for (int k = 0; k < 2; ++k) {
            const bool b = (k == 0) == besideFirst;
            ReloadRun r = MeasureReload(dir, message, b);
            if (r.failedScans < 0) {
                fprintf(stderr, "bench: the scanning core did not start\n");
                return 1;
            }
            (b ? beside : removal).push_back(r);
        }
    }
    auto med = [](const std::vector<ReloadRun>& v, auto field) {
        std::vector<double> x;
        for (const ReloadRun& r : v) x.push_back(static_cast<double>(field(r)));
        return Median(x);
    };
    long wrongBeside = 0, wrongRemoval = 0;
    for (const ReloadRun& r : beside) wrongBeside += r.failedScans;
    for (const ReloadRun& r : removal) wrongRemoval += r.failedScans;
    printf("reload under %d callers, %u instances, %d runs each (medians):\n", kReloadCallers,
           unsigned(kReloadInstances), runs);
    printf("%-22s %12s %12s %10s %12s %12s %12s %10s\n", "", "steady KiB", "peak KiB", "peak/st",
           "reload ms", "longest ms", "excess ms", "failed");
    for (int k = 0; k < 2; ++k) {
        const auto& v = k ? removal : beside;
        const double st = med(v, [](const ReloadRun& r) { return r.steadyPeak / 1024; });
        const double pk = med(v, [](const ReloadRun& r) { return r.reloadPeak / 1024; });
        printf("%-22s %12.0f %12.0f %10.3f %12.1f %12.1f %12.1f %10ld\n",
               k ? "remove, then preload" : "beside, then swap", st, pk, st > 0 ? pk / st : 0.0,
               med(v, [](const ReloadRun& r) { return r.reloadMs; }),
               med(v, [](const ReloadRun& r) { return r.longestScanMs; }),
               med(v, [](const ReloadRun& r) { return r.excessMs; }),
               k ? wrongRemoval : wrongBeside);
    }
    const double steadyScan = med(beside, [](const ReloadRun& r) { return r.steadyMedianMs; });
    const double waitBeside = med(beside, [](const ReloadRun& r) { return r.excessMs; });
    const double waitRemoval = med(removal, [](const ReloadRun& r) { return r.excessMs; });
    printf(
        "steady scan: %.2f ms; time scans waited beyond it during the reload: beside %.1f ms, "
        "remove-then-preload %.1f ms; ratio remove / beside %.2f\n",
        steadyScan, waitBeside, waitRemoval, waitBeside > 0 ? waitRemoval / waitBeside : 0.0);
    return wrongBeside || wrongRemoval ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 40, soak = 10000, traceScans = 0, traceCallers = 1, reloadRuns = 0;
    // The larger message's attachment: fixed, so that runs on a busy machine and runs of two
    // builds scan the same message (0: doubled from 64 KiB until the engine alone needs 10 ms).
    size_t largerKiB = kLargerAttachmentKiB;
    const char* only = nullptr;   // one kind of forced end only: hang, stall or fault
    const char* trace = nullptr;  // the message of a trace: small or larger
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--trace") && i + 2 < argc) {
            trace = argv[i + 1];
            traceScans = std::max(1, atoi(argv[i + 2]));
            ++i;
        } else if (!strcmp(argv[i], "--rounds"))
            rounds = std::max(1, atoi(argv[i + 1]));
        else if (!strcmp(argv[i], "--soak"))
            soak = std::max(200, atoi(argv[i + 1]));
        else if (!strcmp(argv[i], "--only"))
            only = argv[i + 1];
        else if (!strcmp(argv[i], "--callers"))
            traceCallers = std::max(1, atoi(argv[i + 1]));
        else if (!strcmp(argv[i], "--reload"))
            reloadRuns = std::max(1, atoi(argv[i + 1]));
        else if (!strcmp(argv[i], "--larger-kib"))
            largerKiB = static_cast<size_t>(std::max(0, atoi(argv[i + 1])));
    }
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    TempFolder folder("tvbench");
    std::string dir = folder.Dir();

    const std::string smallMessage = samples::PlainMessage("Hello", "A short clean note.\r\n");
    const std::string small = folder.Write("small.eml", smallMessage);
    if (reloadRuns) return ReloadFigures(dir, small, reloadRuns);
    // Grow an attachment until the engine alone needs about 10 ms for the message.
    PE_Lib lib;
    EngineInstance engine(lib);
    void* bases = nullptr;
    if (!engine.Ready() || engine.LoadBase(SampleBase("tvrmain.vdb")) <= 0 ||
        engine.LoadBase(SampleBase("tvrtoday.vdb")) <= 0 ||
        engine.LoadBase(SampleBase("scantest.vdb")) <= 0 ||
        (bases = reinterpret_cast<void*>(engine.BasesDone())) == nullptr) {
        fprintf(stderr, "bench: cannot start the engine with the bases in %s\n",
                TAVRO_SAMPLE_BASES);
        return 1;
    }
    // The engine alone scans on a private heap that keeps its large blocks, as a slot's does.
    HostedContext context(HostedContext::ScanHeap{0, dir, true});
    std::string medium;
    double mediumDirect = 0;
    size_t mediumSize = 0;
    for (size_t size = largerKiB ? largerKiB * 1024 : 64 * 1024; size <= 64u * 1024 * 1024;
         size *= 2) {
        const std::string message = samples::MessageWithAttachments(
            "Report attached.", {{"report.txt", samples::LetterText(size)}});
        mediumSize = message.size();
        medium = folder.Write("medium.eml", message);
        mediumDirect =
            MedianMillis(3, [&] { return ScanFile(engine, context, medium).flags != -1; });
        if (largerKiB || mediumDirect >= 10) break;
    }

    if (trace) {
        // Markers in the trace around the scans (the debug-string channel of WINEDEBUG).
        Core core(dir, nullptr);
        Bstr file(strcmp(trace, "small") ? medium : small);
        std::vector<std::thread> callers;
        for (int t = 0; t < traceCallers; ++t) callers.emplace_back([&] { core.Scan(file.get()); });
        for (auto& t : callers) t.join();
        callers.clear();
        OutputDebugStringA("bench: trace starts\n");
        for (int t = 0; t < traceCallers; ++t)
            callers.emplace_back([&] {
                for (int i = 0; i < traceScans; ++i) core.Scan(file.get());
            });
        for (auto& t : callers) t.join();
        OutputDebugStringA("bench: trace ends\n");
        return core.Ok() ? 0 : 1;
    }

    double smallDirect = 0, smallRunner = 0, smallOverhead = 0;
    double mediumRunner = 0, mediumOverhead = 0, oneCaller = 0, twoCallers = 0;
    double aloneOneCaller = 0, aloneTwoCallers = 0;
    {
        Core core(dir, nullptr);
        if (!core.Ok()) {
            fprintf(stderr, "bench: the scanning core did not start\n");
            return 1;
        }
        Bstr smallFile(small), mediumFile(medium);
        const Paired smallPair = PairedMillis(
            rounds, [&] { return ScanFile(engine, context, small).flags != -1; },
            [&] { return core.Scan(smallFile.get()) == 0; });
        const Paired mediumPair = PairedMillis(
            rounds, [&] { return ScanFile(engine, context, medium).flags != -1; },
            [&] { return core.Scan(mediumFile.get()) == 0; });
        smallDirect = smallPair.first;
        smallRunner = smallPair.second;
        smallOverhead = smallPair.difference;
        mediumDirect = mediumPair.first;
        mediumRunner = mediumPair.second;
        mediumOverhead = mediumPair.difference;

        // Messages per second with one caller, then two at once; the engine alone in turn with
        // them, two instances on private scan heaps as the pool has them: the peer that shows
        // how far two scans at once scale on this machine and run time without the runner.
        const auto rate = [&](int callers, int each, const std::function<void(int)>& scan) {
            const auto start = Clock::now();
            std::vector<std::thread> threads;
            for (int t = 0; t < callers; ++t)
                threads.emplace_back([&, t] {
                    for (int i = 0; i < each; ++i) scan(t);
                });
            for (auto& t : threads) t.join();
            return callers * each * 1000.0 / Millis(start);
        };
        const auto runner = [&](int) { core.Scan(mediumFile.get()); };
        EngineBlockLedger ledger;
        EngineInstance first(lib, bases, &ledger), second(lib, bases, &ledger);
        EngineInstance* instances[2] = {&first, &second};
        HostedContext heapOne(HostedContext::ScanHeap{0, dir, true}),
            heapTwo(HostedContext::ScanHeap{0, dir, true});
        HostedContext* contexts[2] = {&heapOne, &heapTwo};
        const auto alone = [&](int t) { ScanFile(*instances[t], contexts[t]->get(), medium); };
        // Scans of each caller in a turn: enough for a turn of kScalingTurnMs with one caller,
        // so that the scheduler's and the host's hiccups weigh little.
        const auto scansOfATurn = [&](const std::function<void(int)>& scan) {
            const double perSecond = rate(1, rounds, scan);
            return std::max(rounds * 2, static_cast<int>(perSecond * kScalingTurnMs / 1000));
        };
        rate(2, rounds, runner);  // both slots made before the measurement
        rate(2, rounds, alone);
        const int runnerScans = scansOfATurn(runner), aloneScans = scansOfATurn(alone);
        std::vector<double> one, two, aloneOne, aloneTwo;
        for (int turn = 0; turn < kScalingTurns; ++turn) {
            one.push_back(rate(1, runnerScans, runner));
            two.push_back(rate(2, runnerScans, runner));
            aloneOne.push_back(rate(1, aloneScans, alone));
            aloneTwo.push_back(rate(2, aloneScans, alone));
        }
        oneCaller = Median(one);
        twoCallers = Median(two);
        aloneOneCaller = Median(aloneOne);
        aloneTwoCallers = Median(aloneTwo);
    }

    // The same without the per-object log lines: the share of the log in the overhead.
    double smallQuiet = 0, smallQuietOverhead = 0;
    {
        Core quiet(dir, [](ServiceConfig& c) { c.EnableLogScanInfo = 0; });
        Bstr smallFile(small);
        const Paired quietPair =
            quiet.Ok() ? PairedMillis(
                             rounds, [&] { return ScanFile(engine, context, small).flags != -1; },
                             [&] { return quiet.Scan(smallFile.get()) == 0; })
                       : Paired{};
        smallQuiet = quietPair.second;
        smallQuietOverhead = quietPair.difference;
    }

    printf("scan runner overhead, median of 7 batches of %d scans\n", rounds);
    printf(
        "  small clean message (%6zu bytes): engine alone %7.3f ms, ScanMail %7.3f ms, overhead "
        "%6.3f ms\n",
        smallMessage.size(), smallDirect, smallRunner, smallOverhead);
    printf(
        "  the same without per-object log lines:      engine alone %7.3f ms, ScanMail %7.3f ms, "
        "overhead %6.3f ms\n",
        smallDirect, smallQuiet, smallQuietOverhead);
    printf(
        "  larger clean message (%6zu KiB): engine alone %7.3f ms, ScanMail %7.3f ms, overhead "
        "%6.3f ms\n",
        mediumSize / 1024, mediumDirect, mediumRunner, mediumOverhead);
    printf("ratio ScanMail / engine alone: small %.2f, larger %.2f\n", smallRunner / smallDirect,
           mediumRunner / mediumDirect);
    printf("overhead as a share of a 10 ms scan: %.1f%% (aim: under 5%%)\n",
           smallOverhead / 10.0 * 100.0);
    printf("scaling: %.1f messages/s with 1 caller, %.1f with 2; ratio %.2f (aim: at least 1.80)\n",
           oneCaller, twoCallers, twoCallers / oneCaller);
    printf(
        "scaling of the engine alone (2 instances): %.1f messages/s with 1 thread, %.1f with 2; "
        "ratio %.2f; ScanMail's scaling / the engine's %.2f\n",
        aloneOneCaller, aloneTwoCallers, aloneTwoCallers / aloneOneCaller,
        (twoCallers / oneCaller) / (aloneTwoCallers / aloneOneCaller));
    fflush(stdout);

    // The soak: a fresh core, one caller, forced time-outs and faults spread over the run.
    const std::string infected = folder.Write(
        "infected.eml",
        samples::MessageWithAttachments(
            "See attached.", {{"a.zip", samples::Zip({{"eicar.com", samples::TestFile()}})}}));
    const std::string stall = folder.Write(
        "stall.eml",
        samples::MessageWithAttachments("x", {{"s.bin", "TAVRO-TEST-STALL-UNTIL-STOP"}}));
    const std::string hang = folder.Write(
        "hang.eml", samples::MessageWithAttachments("x", {{"h.bin", "TAVRO-TEST-HANG-FOREVER"}}));
    const std::string fault = folder.Write(
        "fault.eml", samples::MessageWithAttachments("x", {{"f.bin", "TAVRO-TEST-FAULT-NOW"}}));
    Core core(dir, [](ServiceConfig& c) { c.ScanTimeout = 300; });
    Bstr smallFile(small), infectedFile(infected), stallFile(stall), hangFile(hang),
        faultFile(fault);
    const int forcedEvery = std::max(1, (soak - 100) / 48);  // four dozen forced ends
    int stalls = 0, hangs = 0, faults = 0, wrong = 0;
    Counters first;
    const auto soakStart = Clock::now();
    for (int i = 0; i < soak; ++i) {
        if (i == 100) first = Read();
        long reason;
        if (i > 100 && i % forcedEvery == 0) {
            int kind = (i / forcedEvery) % 4;
            if (only) kind = !strcmp(only, "hang") ? 0 : !strcmp(only, "stall") ? 1 : 2;
            switch (kind) {
                case 0:
                    reason = core.Scan(hangFile.get());
                    ++hangs;
                    if (!(reason & 0x800)) ++wrong;
                    break;
                case 1:
                    reason = core.Scan(stallFile.get());
                    ++stalls;
                    if (!(reason & 0x800)) ++wrong;
                    break;
                default:
                    reason = core.Scan(faultFile.get());
                    ++faults;
                    if (reason != 0x2000) ++wrong;
                    break;
            }
        } else if (i % 2) {
            if (core.Scan(infectedFile.get()) != 0x1) ++wrong;
        } else {
            if (core.Scan(smallFile.get()) != 0) ++wrong;
        }
    }
    const double soakSeconds = Millis(soakStart) / 1000.0;
    const Counters last = Read();
    printf(
        "soak: %d scans in %.1f s (%d killed hangs, %d graceful stops, %d faults), %d unexpected "
        "verdicts\n",
        soak, soakSeconds, hangs, stalls, faults, wrong);
    printf("  after 100 scans: %lu handles, %zu KiB private\n", first.handles,
           first.privateBytes / 1024);
    printf("  at the end:      %lu handles, %zu KiB private\n", last.handles,
           last.privateBytes / 1024);
    printf("  difference:      %+ld handles, %+ld KiB private; %d instance(s) loaded\n",
           static_cast<long>(last.handles) - static_cast<long>(first.handles),
           (static_cast<long>(last.privateBytes) - static_cast<long>(first.privateBytes)) / 1024,
           core.Pool().InstancesLoaded());
    if (hangs) {
        const long perKill =
            ((static_cast<long>(last.privateBytes) - static_cast<long>(first.privateBytes)) /
             1024) /
            hangs;
        const long bare = KiBPerTerminatedThread();
        printf(
            "  private growth per killed scan: %ld KiB; a bare thread killed with TerminateThread "
            "keeps "
            "%ld KiB in this run time; ratio %.2f\n",
            perKill, bare, bare ? double(perKill) / bare : 0.0);
    }
    return wrong ? 1 : 0;
}
