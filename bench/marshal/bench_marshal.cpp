// Measures one ScanMail round trip to the running service (another process, through the
// proxy/stub library) against the same scan made in-process by the same scan-mail class.
//
//   bench_marshal PRODUCT-FOLDER MESSAGE [ITERATIONS]
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Bstr.h"
#include "CallerFile.h"
#include "ScanningSide.h"
#include "ServiceConfig.h"
#include "ServiceLog.h"
#include "TavroMail.h"

namespace {

double Now()
{
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
}

// Milliseconds per call, after a few calls to warm up; -1 when a call fails.
double TimeScans(ITavroScanMail* scanner, BSTR file, int iterations)
{
    long action, reason, notify;
    for (int i = 0; i < 5; ++i) {
        tvtest::Bstr names;
        if (scanner->ScanMail(file, nullptr, nullptr, &action, &reason, &notify, names.put()) !=
            S_OK)
            return -1;
    }
    double start = Now();
    for (int i = 0; i < iterations; ++i) {
        tvtest::Bstr names;
        if (scanner->ScanMail(file, nullptr, nullptr, &action, &reason, &notify, names.put()) !=
            S_OK)
            return -1;
    }
    return (Now() - start) / iterations;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_marshal PRODUCT-FOLDER MESSAGE [ITERATIONS]\n");
        return 2;
    }
    int iterations = argc > 3 ? std::atoi(argv[3]) : 200;
    if (iterations <= 0) iterations = 200;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const tvtest::Bstr file{std::string(argv[2])};

    // In-process: the scanning side of this process over the installed engine and bases.
    tavro::ServiceConfig config;
    config.SetDefaults(argv[1]);
    tavro::ServiceLog log(config);
    char logPath[MAX_PATH];
    GetTempPathA(MAX_PATH, logPath);
    strcat(logPath, "bench_marshal.log");
    const tavro::WinStatus logOpened = log.Open(logPath);
    if (!logOpened)  // the in-process scans run without a log
        std::fprintf(stderr, "bench: no log: %s\n", logOpened.failure().Describe().c_str());
    double inProcess = -1;
    {
        tavro::ScanningSide side(config, log);
        side.Start(argv[1]);
        side.Environment()->caller = &tavro::ThisProcessIdentity();  // no COM call in between
        tavro::ComponentRow row = {
            &CLSID_TavroMailScan, tavro::CreateTavroMail, "", "", "", nullptr, 0};
        tavro::CFactory* factory = new tavro::CFactory(&row, side.Environment());
        ITavroScanMail* local = nullptr;
        if (factory->CreateInstance(nullptr, IID_ITavroScanMail,
                                    reinterpret_cast<void**>(&local)) == S_OK) {
            inProcess = TimeScans(local, file.get(), iterations);
            local->Release();
        }
        factory->Release();
    }

    // Across processes: the service, activated by its ProgID.
    double remote = -1;
    CLSID clsid;
    ITavroScanMail* proxy = nullptr;
    if (CLSIDFromProgID(L"Tavro.ScanMail.1", &clsid) == S_OK &&
        CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_ITavroScanMail,
                         reinterpret_cast<void**>(&proxy)) == S_OK) {
        remote = TimeScans(proxy, file.get(), iterations);
        proxy->Release();
    }
    CoUninitialize();

    if (inProcess < 0 || remote < 0) {
        std::fprintf(stderr, "bench_marshal: a scan failed (in-process %.3f, service %.3f)\n",
                     inProcess, remote);
        return 1;
    }
    std::printf("ScanMail of %s, %d calls each\n", argv[2], iterations);
    std::printf("  in-process          %8.3f ms per call\n", inProcess);
    std::printf("  through the service %8.3f ms per call\n", remote);
    std::printf("  marshalling cost    %8.3f ms per call, ratio service/in-process %.2f\n",
                remote - inProcess, remote / inProcess);
    return 0;
}
