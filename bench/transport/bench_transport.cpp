// Fetches one URL repeatedly and prints milliseconds per fetch, for two readers:
//   transfer   CHttpTransport::DownloadFile into a download folder (1024-byte reads, written
//              through the download target, size check and file time)
//   wininet64k InternetOpenUrl and InternetReadFile with a 64 KiB buffer into a file
//   wininet1k  the same with a 1 KiB buffer (what the block size alone costs)
//
//   bench_transport BASE-URL NAME WORK-FOLDER [ROUNDS]
// BASE-URL ends with "/"; WORK-FOLDER ends with "\".
#include <windows.h>
#include <wininet.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "HttpTransport.h"
#include "UniqueInternet.h"

namespace {

constexpr DWORD kWideBuffer = 64 * 1024;
constexpr DWORD kNarrowBuffer = 1024;

double Now()
{
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    return double(t.QuadPart) * 1000.0 / double(f.QuadPart);
}

class SilentReporter : public UpdateReporter {
public:
    void LogLine(const std::string&) override {}
    void StatusLine(int, int, const std::string&) override {}
    void PlayErrorSound() override {}
    void InternalError(const std::string&) override {}
};

class Host : public transport::TransportHost {
public:
    bool PrepareDownloadFolder(const std::string& folder) override
    {
        ::CreateDirectoryA(folder.c_str(), nullptr);
        return true;
    }
};

class Folders : public UpdateFolderOps {
public:
    std::string ExpandEnvironment(const std::string& t) override { return t; }
    bool IsDirectory(const std::string&) override { return true; }
    bool CreateFolderPath(const std::string&) override { return true; }
};

// Milliseconds per DownloadFile; -1 on failure.
double TimeTransfer(const std::string& base, const std::string& name, const std::string& work,
                    int rounds)
{
    SilentReporter reporter;
    Host host;
    Folders folders;
    UpdateSelectionSettings selection;
    selection.updateFolder = work;
    selection.downloadFolder = work + transport::kDownloadFolderName + "\\";
    CUpdateFiles files(selection, reporter, folders);
    transport::TransportSettings settings;
    settings.updateFolder = work;
    transport::CHttpTransport http(files, reporter, host, settings);
    transport::UpdateServer server;
    server.url = base;
    server.proxyMode = transport::kProxyDirect;
    if (!http.OpenUpdateSource(server)) return -1;
    const std::string target = selection.downloadFolder + name;
    double total = 0;
    for (int i = 0; i < rounds; ++i) {
        ::DeleteFileA(target.c_str());  // a whole transfer each time, never a continuation
        const double start = Now();
        if (!http.DownloadFile(name)) return -1;
        total += Now() - start;
    }
    return total / rounds;
}

// Milliseconds per fetch with reads of blockSize bytes; -1 on failure.
double TimeReader(const std::string& url, const std::string& work, int rounds, DWORD blockSize)
{
    tavro::UniqueInternetHandle session(
        ::InternetOpenA("bench", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
    if (!session) return -1;
    std::string buffer(blockSize, '\0');
    const std::string path = work + "wide.bin";
    double total = 0;
    for (int i = 0; i < rounds; ++i) {
        const double start = Now();
        tavro::UniqueInternetHandle request(::InternetOpenUrlA(
            session.get(), url.c_str(), nullptr, 0,
            INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION,
            1));
        if (!request) return -1;
        tavro::UniqueStdioFile out(std::fopen(path.c_str(), "wb"));
        if (!out) return -1;
        DWORD got = 0;
        while (::InternetReadFile(request.get(), &buffer[0], blockSize, &got) && got)
            if (std::fwrite(buffer.data(), 1, got, out.get()) != got) return -1;
        total += Now() - start;
    }
    return total / rounds;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_transport BASE-URL NAME WORK-FOLDER [ROUNDS]\n");
        return 2;
    }
    const std::string base = argv[1], name = argv[2], work = argv[3];
    const int rounds = argc > 4 ? std::atoi(argv[4]) : 3;
    const double transfer = TimeTransfer(base, name, work, rounds);
    const double wide = TimeReader(base + name, work, rounds, kWideBuffer);
    const double narrow = TimeReader(base + name, work, rounds, kNarrowBuffer);
    std::printf("transfer %.1f\nwininet64k %.1f\nwininet1k %.1f\n", transfer, wide, narrow);
    return transfer < 0 || wide < 0 || narrow < 0 ? 1 : 0;
}
