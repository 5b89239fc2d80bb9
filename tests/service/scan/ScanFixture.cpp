// The scanning-core fixture.
#include "ScanFixture.h"

#include "Bstr.h"
#include "TestFiles.h"

namespace tavro::test {

// Prefixes "Z:", turns every slash into a backslash and ends the result with one backslash, so
// "/tmp/b" and "/tmp/b/" both give "Z:\tmp\b\". The prefix keeps p non-empty, so back() always has
// a character to read.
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
    // Each search restarts one character after the last hit, so overlapping hits count: "aa"
    // occurs twice in "aaa". An empty what matches at every position including the end, giving
    // text.size() + 1.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

void ScanCore::SetUp()
{
    // The paths below are written after SetDefaults, so these test values replace whatever it set.
    // snprintf cuts any path too long for its field.
    cfg.SetDefaults(dir.c_str());
    snprintf(cfg.EnginePath, sizeof cfg.EnginePath, "%s", WinPath(TAVRO_ENGINE_DIR).c_str());
    snprintf(cfg.BasesPath, sizeof cfg.BasesPath, "%s", WinPath(TAVRO_TEST_BASES_DIR).c_str());
    snprintf(cfg.TempFolder, sizeof cfg.TempFolder, "%s", dir.c_str());
    snprintf(cfg.UpdateFlagFile, sizeof cfg.UpdateFlagFile, "%sflag.vdb", dir.c_str());
    cfg.ScanTimeout = 20000;
    cfg.MaxLogSize = 0;
    // Both events are manual-reset and start unsignalled. ready is set only once the pool has
    // started, and stop is set in TearDown.
    ready.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    stop.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    cfg.ReadyEvent = ready.get();
    cfg.StopEvent = stop.get();
    // Runs after the test's paths are set but before the log and pool are built, so a subclass
    // override reaches both.
    Configure();

    log = std::make_unique<ServiceLog>(cfg);
    ASSERT_TRUE(log->Open((dir + "tvcom.log").c_str()));
    pool = std::make_unique<EnginePool>(cfg, *log, ScanEngineHost(), 200);
    env = {&cfg, log.get(), pool.get()};
    // These tests call the object on their own thread, outside any COM call: the caller is
    // this process itself.
    env.caller = &ThisProcessIdentity();
    StartPool();
    SetEvent(ready.get());

    // The factory is given this row's address, and a static row stays valid for the whole process.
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
    // Drops the factory's own reference once mail holds its object.
    factory->Release();
}

bool ScanCore::StartPool(bool preload)
{
    return pool->Initialise(preload);
}

void ScanCore::TearDown()
{
    // The object is released before the pool goes. The pool was made with a reference to the log,
    // so it is destroyed before the log closes.
    if (mail) mail->Release();
    SetEvent(stop.get());
    if (pool) pool->Shutdown();
    pool.reset();
    if (log) log->Close();
}

std::string ScanCore::Write(const std::string& name, const std::string& data) const
{
    const std::string path = dir + name;
    // EXPECT rather than ASSERT, so the path is returned even when writing fails.
    EXPECT_TRUE(tvtest::WriteFile(path, data)) << path;
    return path;
}

std::string ScanCore::LogText() const
{
    return tvtest::ReadFile(dir + "tvcom.log");
}

ScanCore::Verdict ScanCore::Scan(const std::string& path)
{
    Verdict v{};
    tvtest::Bstr file(path), sender(L"sender@example.org"), rcpts(L"rcpt@example.org"), names;
    v.hr = mail->ScanMail(file.get(), sender.get(), rcpts.get(), &v.action, &v.reason, &v.notify,
                          names.put());
    // A null BSTR becomes "<null>" so that tests can tell it apart from an empty list.
    v.names = names ? names.Narrow() : "<null>";
    return v;
}

}  // namespace tavro::test
