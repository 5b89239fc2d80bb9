// The scanning-core fixture.
#include "ScanFixture.h"

#include <fstream>
#include <sstream>

namespace tavro::test {

std::string WinPath(const std::string& unixPath)
{
    std::string p = "Z:" + unixPath;
    for (char& c : p)
        if (c == '/') c = '\\';
    if (p.back() != '\\') p += '\\';
    return p;
}

std::string Mail(const std::vector<samples::MimeAttachment>& parts)
{
    return samples::MessageWithAttachments("Hello.", parts);
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

bool WaitFor(const std::function<bool()>& cond, DWORD ms)
{
    for (DWORD waited = 0; waited < ms; waited += 25) {
        if (cond()) return true;
        Sleep(25);
    }
    return cond();
}

void ScanCore::SetUp()
{
    char tmp[MAX_PATH];
    GetTempPathA(MAX_PATH, tmp);
    static long counter = 0;
    dir = std::string(tmp) + "tvscan-" + std::to_string(GetCurrentProcessId()) + "-" +
          std::to_string(InterlockedIncrement(&counter)) + "\\";
    CreateDirectoryA(dir.c_str(), nullptr);

    cfg.SetDefaults(dir.c_str());
    snprintf(cfg.EnginePath, sizeof cfg.EnginePath, "%s", WinPath(TAVRO_ENGINE_DIR).c_str());
    snprintf(cfg.BasesPath, sizeof cfg.BasesPath, "%s", WinPath(TAVRO_TEST_BASES_DIR).c_str());
    snprintf(cfg.TempFolder, sizeof cfg.TempFolder, "%s", dir.c_str());
    snprintf(cfg.UpdateFlagFile, sizeof cfg.UpdateFlagFile, "%sflag.vdb", dir.c_str());
    cfg.ScanTimeout = 20000;
    cfg.MaxLogSize = 0;
    ready.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    stop.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    cfg.ReadyEvent = ready.get();
    cfg.StopEvent = stop.get();
    Configure();

    log = std::make_unique<ServiceLog>(cfg);
    ASSERT_TRUE(log->Open((dir + "tvcom.log").c_str()));
    pool = std::make_unique<EnginePool>(cfg, *log, ScanEngineHost(), 200);
    env = {&cfg, log.get(), pool.get()};
    StartPool();
    SetEvent(ready.get());

    static ComponentRow row = {&CLSID_TavroMailScan,
                               CreateTavroMail,
                               "Tavro (R) Scan Mail Component",
                               "Tavro.ScanMail.1",
                               "Tavro.ScanMail",
                               nullptr,
                               0};
    auto* factory = new CFactory(&row, &env);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_ITavroScanMail, reinterpret_cast<void**>(&mail)),
              S_OK);
    factory->Release();
}

bool ScanCore::StartPool(bool preload)
{
    return pool->Initialise(preload);
}

void ScanCore::TearDown()
{
    if (mail) mail->Release();
    SetEvent(stop.get());
    if (pool) pool->Shutdown();
    pool.reset();
    if (log) log->Close();
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((dir + "*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::string p = dir + fd.cFileName;
            SetFileAttributesA(p.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                if (fd.cFileName[0] != '.') RemoveDirectoryA(p.c_str());
            } else {
                DeleteFileA(p.c_str());
            }
        } while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    RemoveDirectoryA(dir.c_str());
}

std::string ScanCore::Write(const std::string& name, const std::string& data) const
{
    std::string path = dir + name;
    std::ofstream out(path, std::ios::binary);
    out << data;
    return path;
}

std::string ScanCore::LogText() const
{
    std::ifstream in(dir + "tvcom.log", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

ScanCore::Verdict ScanCore::Scan(const std::string& path)
{
    Verdict v{};
    std::wstring w(path.begin(), path.end());
    BSTR file = SysAllocString(w.c_str());
    BSTR sender = SysAllocString(L"sender@example.org");
    BSTR rcpts = SysAllocString(L"rcpt@example.org");
    BSTR names = nullptr;
    v.hr = mail->ScanMail(file, sender, rcpts, &v.action, &v.reason, &v.notify, &names);
    if (names) {
        for (UINT i = 0; i < SysStringLen(names); ++i) v.names += static_cast<char>(names[i]);
        SysFreeString(names);
    } else {
        v.names = "<null>";
    }
    SysFreeString(file);
    SysFreeString(sender);
    SysFreeString(rcpts);
    return v;
}

}  // namespace tavro::test
