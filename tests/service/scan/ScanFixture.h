// A whole scanning core in the test process: settings, log, engine pool with the reference
// engine and test bases, and a scan-mail object made through the class factory; plus a
// folder of sample messages made by the test.
#pragma once

#include "CallerFile.h"
#include "EnginePool.h"
#include "HostServices.h"
#include "SampleMail.h"
#include "ServiceConfig.h"
#include "ServiceLog.h"
#include "TavroMail.h"
#include "TempFolder.h"
#include "Waits.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavro::test {

// Unix build path to the Windows path Wine maps it to.
std::string WinPath(const std::string& unixPath);
// A message with a short text and the given attachments.
std::string Mail(const std::vector<samples::MimeAttachment>& parts);
// How often a text occurs in another.
size_t Count(const std::string& text, const std::string& what);

struct ScanCore : ::testing::Test {
    // First member, so that everything using the folder has gone when it is removed.
    tvtest::TempFolder folder{"tvscan"};
    std::string dir = folder.Dir();  // folder of this test's files (trailing backslash)
    ServiceConfig cfg;
    std::unique_ptr<ServiceLog> log;
    std::unique_ptr<EnginePool> pool;
    ScanEnvironment env = {};  // what the scan-mail objects work with
    UniqueHandle ready;
    UniqueHandle stop;
    ITavroScanMail* mail = nullptr;

    void SetUp() override;
    void TearDown() override;
    // Changes settings before the pool starts (called from a test's own SetUp override).
    virtual void Configure() {}
    bool StartPool(bool preload = true);

    std::string Write(const std::string& name, const std::string& data) const;
    std::string LogText() const;

    struct Verdict {
        HRESULT hr;
        long action, reason, notify;
        std::string names;  // VirusesList as ANSI; "<null>" for a null BSTR
    };
    Verdict Scan(const std::string& path);
};

// One preloaded instance, a short time limit and a short grace before a kill.
struct OneInstanceCore : ScanCore {
    static constexpr DWORD kShortGraceMs = 300;
    void Configure() override
    {
        cfg.ScanTimeout = 1000;
        cfg.PreloadEngines = 1;
        cfg.MaxLoadEngines = 1;
    }
    void SetUp() override
    {
        ScanCore::SetUp();
        env.stopGraceMs = kShortGraceMs;
    }
};

}  // namespace tavro::test
