// A bad update never stops scanning: four clients scan on while the update flag file announces
// damaged bases or a damaged engine, or a configuration edit points at an empty bases folder.
// The new generation is loaded beside the one in use; it fails, every scan still gets its
// right verdict, the log carries the reload-failed line with the generation kept and its
// bases, and GetInfo goes on reporting that generation. A good update then takes over, again
// with no failed scan.
#include "Bstr.h"
#include "CaseNames.h"
#include "ScanFixture.h"
#include "SampleMail.h"
#include "ScanningSide.h"
#include "TestFiles.h"
#include "TestImage.h"
#include "TestKey.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

using namespace tavro;
using namespace tavro::test;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

constexpr int kClients = 4;
constexpr long kReasonInfected = 0x1;
constexpr long kActionInfected = 1;
// Scans each client makes at least in each phase, so that every phase is scanned through.
constexpr long kScansPerPhase = 3;

// Copies a file; false (with the system's error printed by the caller) when it fails.
bool Copy(const std::string& from, const std::string& to)
{
    return CopyFileA(from.c_str(), to.c_str(), FALSE) != 0;
}

// Sets a file's last-write time some seconds after now, as an installed update does.
bool Touch(const std::string& path, int secondsAhead)
{
    UniqueHandle f(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               0, nullptr));
    if (!f) return false;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER t{{now.dwLowDateTime, now.dwHighDateTime}};
    t.QuadPart += static_cast<ULONGLONG>(secondsAhead) * 10000000ULL;
    const FILETIME later{t.LowPart, t.HighPart};
    return SetFileTime(f.get(), nullptr, nullptr, &later) != 0;
}

// GetInfo's record count; -1 when it fails.
long InfoRecords(ITavroScanMail* mail)
{
    ITavroInfo* info = nullptr;
    if (FAILED(mail->QueryInterface(IID_ITavroInfo, reinterpret_cast<void**>(&info)))) return -1;
    long records = -1, version = -1;
    tvtest::Bstr date;
    const HRESULT hr = info->GetInfo(&records, &version, date.put());
    info->Release();
    return SUCCEEDED(hr) ? records : -1;
}

// Four callers of ScanMail, each scanning an infected and a clean message in turn until told
// to stop, checking every verdict.
class Clients {
public:
    Clients(ITavroScanMail* mail, std::string infected, std::string clean)
        : mail_(mail), infected_(std::move(infected)), clean_(std::move(clean))
    {
        for (int i = 0; i < kClients; ++i) threads_.emplace_back([this, i] { Run(i); });
    }
    ~Clients() { Stop(); }

    void Stop()
    {
        stop_ = true;
        for (auto& t : threads_)
            if (t.joinable()) t.join();
    }
    // Waits until every client has made `n` more scans than at `from`.
    bool WaitForScans(const std::vector<long>& from, long n) const
    {
        return tvtest::WaitUntil([&] {
            for (int i = 0; i < kClients; ++i)
                if (scans_[i] < from[i] + n) return false;
            return true;
        });
    }
    std::vector<long> Scans() const
    {
        std::vector<long> v;
        for (const auto& s : scans_) v.push_back(s);
        return v;
    }
    long Wrong() const { return wrong_; }
    std::string FirstWrong() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return firstWrong_;
    }

private:
    void Run(int i)
    {
        for (bool infected = (i % 2) == 0; !stop_; infected = !infected) {
            const std::string& path = infected ? infected_ : clean_;
            tvtest::Bstr file(path), names;
            long action = -1, reason = -1, notify = -1;
            const HRESULT hr = mail_->ScanMail(file.get(), nullptr, nullptr, &action, &reason,
                                               &notify, names.put());
            const long wantReason = infected ? kReasonInfected : 0;
            const long wantAction = infected ? kActionInfected : 0;
            if (hr != S_OK || reason != wantReason || action != wantAction) {
                std::lock_guard<std::mutex> guard(lock_);
                if (wrong_++ == 0) {
                    std::ostringstream o;
                    o << path << ": hr " << std::hex << hr << " reason " << reason << " action "
                      << action;
                    firstWrong_ = o.str();
                }
            }
            ++scans_[i];
        }
    }

    ITavroScanMail* mail_;
    std::string infected_, clean_;
    std::atomic<bool> stop_{false};
    std::atomic<long> scans_[kClients] = {};
    std::atomic<long> wrong_{0};
    mutable std::mutex lock_;
    std::string firstWrong_;
    std::vector<std::thread> threads_;
};

// --- Bad updates announced by the flag file ----------------------------------------------

struct BadUpdate {
    const char* what;
    // Damages the engine folder or the bases folder (both the test's own).
    std::function<bool(const std::string& engines, const std::string& bases)> damage;
    const char* cause;  // what the reload-failed line says failed
};

// The main base with its header intact and its records cut short: the engine refuses it.
bool CutMainBase(const std::string&, const std::string& bases)
{
    const std::string whole = tvtest::ReadFile(bases + "tvrmain.vdb");
    return whole.size() > 600 && tvtest::WriteFile(bases + "tvrmain.vdb", whole.substr(0, 600));
}

const BadUpdate kBadUpdates[] = {
    {"main base cut short", CutMainBase, "no main virus base loaded"},
    {"main base overwritten with other bytes",
     [](const std::string&, const std::string& bases) {
         return tvtest::WriteFile(bases + "tvrmain.vdb", std::string(4096, 'x'));
     },
     "no main virus base loaded"},
    {"every base refused",
     [](const std::string& e, const std::string& bases) {
         const std::string today = tvtest::ReadFile(bases + "tvrtoday.vdb");
         return CutMainBase(e, bases) && today.size() > 600 &&
                tvtest::WriteFile(bases + "tvrtoday.vdb", today.substr(0, 600));
     },
     "every virus base was refused"},
    {"engine that refuses to start",
     [](const std::string& engines, const std::string&) {
         return !BuildRefusingEngineImage().Save(engines + "tavro32.dll").empty();
     },
     "the engine did not initialise"},
    {"engine file damaged",
     [](const std::string& engines, const std::string&) {
         return tvtest::WriteFile(engines + "tavro32.dll", std::string(8192, 'M'));
     },
     "the engine did not initialise"},
    {"engine of another interface version",
     [](const std::string& engines, const std::string&) {
         return !BuildEngineImage(0x00030000).Save(engines + "tavro32.dll").empty();
     },
     "the engine's interface version does not match"},
};

void PrintTo(const BadUpdate& c, std::ostream* os)
{
    *os << c.what;
}

// The engine and the main and daily bases in folders of the test's own, the flag file
// checked every 100 ms, two preloaded instances of at most four.
struct Generations : ScanCore, ::testing::WithParamInterface<BadUpdate> {
    std::string engines = dir + "engine\\";
    std::string bases = dir + "bases\\";
    std::string from = WinPath(TAVRO_TEST_BASES_DIR);

    void Configure() override
    {
        ASSERT_TRUE(CreateDirectoryA(engines.c_str(), nullptr)) << GetLastError();
        ASSERT_TRUE(CreateDirectoryA(bases.c_str(), nullptr)) << GetLastError();
        ASSERT_TRUE(Copy(WinPath(TAVRO_ENGINE_DIR) + "tavro32.dll", engines + "tavro32.dll"))
            << GetLastError();
        for (const char* base : {"tvrmain.vdb", "tvrtoday.vdb"})
            ASSERT_TRUE(Copy(from + base, bases + base)) << base << " " << GetLastError();
        snprintf(cfg.EnginePath, sizeof cfg.EnginePath, "%s", engines.c_str());
        snprintf(cfg.BasesPath, sizeof cfg.BasesPath, "%s", bases.c_str());
        ASSERT_TRUE(tvtest::WriteFile(cfg.UpdateFlagFile, "1"));
        cfg.UpdatePeriod = 100;
        cfg.PreloadEngines = 2;
        cfg.MaxLoadEngines = 4;
    }
    // The good update: the real engine, the main base whole again, and one base more.
    void InstallGoodUpdate()
    {
        ASSERT_TRUE(Copy(WinPath(TAVRO_ENGINE_DIR) + "tavro32.dll", engines + "tavro32.dll"));
        for (const char* base : {"tvrmain.vdb", "tvrtoday.vdb", "scantest.vdb"})
            ASSERT_TRUE(Copy(from + base, bases + base)) << base << " " << GetLastError();
    }
};

TEST_P(Generations, BadUpdateKeepsTheGenerationInUseAndAGoodOneTakesOver)
{
    const BadUpdate& c = GetParam();
    ASSERT_TRUE(pool->Initialised());
    const long recordsBefore = InfoRecords(mail);
    ASSERT_GT(recordsBefore, 0);
    Clients clients(mail, Write("e.eml", Mail({{"eicar.com", samples::TestFile()}})),
                    Write("c.eml", samples::PlainMessage("hello", "nothing here")));
    ASSERT_TRUE(clients.WaitForScans(clients.Scans(), kScansPerPhase));

    // The bad update.
    ASSERT_TRUE(c.damage(engines, bases)) << c.what;
    ASSERT_TRUE(Touch(cfg.UpdateFlagFile, 2));
    ASSERT_TRUE(tvtest::WaitUntil([&] { return pool->FailedReloadCount() == 1; })) << c.what << "\n"
                                                                                   << LogText();
    const std::vector<long> afterFailure = clients.Scans();
    ASSERT_TRUE(clients.WaitForScans(afterFailure, kScansPerPhase)) << c.what;
    std::string text = LogText();
    EXPECT_THAT(text, HasSubstr("RELOAD FAILED (update flag file changed): " +
                                std::string(c.cause) + "; scanning goes on with generation 1, " +
                                std::to_string(recordsBefore) + " virus records, newest base "))
        << c.what << "\n"
        << text;
    EXPECT_EQ(pool->GenerationInUse(), 1) << c.what;
    EXPECT_EQ(InfoRecords(mail), recordsBefore) << "GetInfo reports the generation kept";
    EXPECT_EQ(pool->ReloadCount(), 0) << c.what;

    // The good update takes over.
    InstallGoodUpdate();
    ASSERT_TRUE(Touch(cfg.UpdateFlagFile, 4));
    ASSERT_TRUE(tvtest::WaitUntil([&] { return pool->ReloadCount() == 1 && !pool->Retiring(); }))
        << c.what << "\n"
        << LogText();
    ASSERT_TRUE(clients.WaitForScans(clients.Scans(), kScansPerPhase)) << c.what;
    clients.Stop();
    const long recordsAfter = InfoRecords(mail);
    EXPECT_GT(recordsAfter, recordsBefore) << "the new generation's bases are in use";
    text = LogText();
    EXPECT_THAT(text, HasSubstr("Generation 1 retired")) << c.what;
    EXPECT_THAT(text, HasSubstr(std::to_string(recordsAfter) + " virus records, newest base"));
    EXPECT_EQ(clients.Wrong(), 0) << c.what << ": " << clients.FirstWrong();
    EXPECT_EQ(pool->FailedReloadCount(), 1) << c.what;
    EXPECT_LE(pool->SlotCount(), static_cast<int>(cfg.MaxLoadEngines)) << "the swap is over";
}

INSTANTIATE_TEST_SUITE_P(Updates, Generations, ::testing::ValuesIn(kBadUpdates),
                         tvtest::NameOfRow());

// --- A running scan and the swap ---------------------------------------------------------

// One instance at most: the new generation's first instance is the one over the limit while
// the swap lasts.
struct OneInstanceSwap : Generations {
    void Configure() override
    {
        Generations::Configure();
        ASSERT_TRUE(Copy(from + "scantest.vdb", bases + "scantest.vdb"));  // the stalling record
        cfg.PreloadEngines = 1;
        cfg.MaxLoadEngines = 1;
        cfg.ScanTimeout = 6000;
    }
};

TEST_F(OneInstanceSwap, NewGenerationTakesOverWhileTheOldInstanceScansAndTheOldGoesAfterIt)
{
    const std::string stall = Write("s.eml", Mail({{"s.bin", "TAVRO-TEST-STALL-UNTIL-STOP"}}));
    std::thread scan([&] { Scan(stall); });
    ASSERT_TRUE(tvtest::WaitUntil(
        [&] { return LogText().find(stall + " - archive MIME") != std::string::npos; }));
    InstallGoodUpdate();
    ASSERT_TRUE(Touch(cfg.UpdateFlagFile, 2));
    // The new generation is in use while the old instance still scans.
    ASSERT_TRUE(tvtest::WaitUntil([&] { return pool->ReloadCount() == 1; })) << LogText();
    EXPECT_TRUE(pool->Retiring()) << "the old instance's scan is still running";
    EXPECT_EQ(pool->SlotCount(), 2) << "one instance of each generation";
    // A scan now runs on the new generation at once, beside the running one.
    const Verdict v = Scan(Write("e.eml", Mail({{"eicar.com", samples::TestFile()}})));
    EXPECT_EQ(v.reason, kReasonInfected);
    EXPECT_TRUE(pool->Retiring()) << "it did not wait for the running scan";
    scan.join();
    ASSERT_TRUE(tvtest::WaitUntil([&] { return !pool->Retiring(); }));
    EXPECT_EQ(pool->SlotCount(), 1);
    EXPECT_EQ(pool->InstancesLoaded(), 1);
    const std::string text = LogText();
    const size_t graceful = text.find("Scan timeout occurs (stopped gracefully)");
    const size_t retired = text.find("Generation 1 retired");
    const size_t inUse = text.find("Generation 2 in use");
    ASSERT_NE(graceful, std::string::npos) << text;
    ASSERT_NE(retired, std::string::npos) << text;
    ASSERT_NE(inUse, std::string::npos) << text;
    EXPECT_LT(inUse, graceful) << "the new generation took over before the old scan ended";
    EXPECT_GT(retired, graceful) << "the old generation went with its last scan";
    EXPECT_EQ(Count(text, "Unload bases..."), 1u) << "the old bases, with the old instance";
}

// A full pool: 62 preloaded instances. The new generation's first instance takes the place of
// a free instance of the generation in use; the pool never holds more than 62.
struct FullPoolSwap : Generations {
    void Configure() override
    {
        Generations::Configure();
        cfg.PreloadEngines = kMaxEngineSlots;
        cfg.MaxLoadEngines = kMaxEngineSlots;
    }
};

TEST_F(FullPoolSwap, SwapKeepsTheCapOfSixtyTwoInstances)
{
    ASSERT_EQ(pool->SlotCount(), kMaxEngineSlots);
    std::atomic<bool> done{false};
    std::atomic<int> most{0};
    std::thread watch([&] {
        while (!done) {
            most = std::max(most.load(), pool->InstancesLoaded());
            Sleep(1);
        }
    });
    InstallGoodUpdate();
    ASSERT_TRUE(Touch(cfg.UpdateFlagFile, 2));
    const bool swapped =
        tvtest::WaitUntil([&] { return pool->ReloadCount() == 1 && !pool->Retiring(); });
    done = true;
    watch.join();
    ASSERT_TRUE(swapped) << LogText();
    EXPECT_LE(most.load(), kMaxEngineSlots);
    EXPECT_LE(pool->SlotCount(), kMaxEngineSlots);
    EXPECT_EQ(pool->GenerationInUse(), 2);
    EXPECT_EQ(Scan(Write("e.eml", Mail({{"eicar.com", samples::TestFile()}}))).reason,
              kReasonInfected);
}

// --- A configuration edit to an empty bases folder -------------------------------------------

struct ConfigurationReload : ::testing::Test {
    tvtest::TempFolder folder{"tvgen"};
    std::string dir = folder.Dir();
    TestKey key;
    ServiceConfig cfg;
    std::unique_ptr<ServiceLog> log;
    std::unique_ptr<ScanningSide> side;
    ITavroScanMail* mail = nullptr;

    void SetUp() override
    {
        key.Point(cfg);
        key.SetString("EnginePath", WinPath(TAVRO_ENGINE_DIR));
        key.SetString("BasesPath", WinPath(TAVRO_TEST_BASES_DIR));
        key.SetString("UpdateFlagFile", dir + "flag.vdb");
        key.SetDword("MaxLogSize", 0);
        key.SetDword("PreloadEngines", 2);
        key.SetDword("MaxLoadEngines", 4);
        log = std::make_unique<ServiceLog>(cfg);
        ASSERT_TRUE(log->Open((dir + "tvcom.log").c_str()));
        side = std::make_unique<ScanningSide>(cfg, *log);
        ASSERT_TRUE(side->Start(dir.c_str()));
        static ComponentRow row = {&CLSID_TavroMailScan,
                                   CreateTavroMail,
                                   "Tavro (R) Scan Mail Component",
                                   "Tavro.ScanMail.1",
                                   "Tavro.ScanMail",
                                   nullptr,
                                   0};
        auto* factory = new CFactory(&row, side->Environment());
        ASSERT_EQ(
            factory->CreateInstance(nullptr, IID_ITavroScanMail, reinterpret_cast<void**>(&mail)),
            S_OK);
        factory->Release();
    }
    void TearDown() override
    {
        if (mail) mail->Release();
        if (side) side->Stop();
        side.reset();
        if (log) log->Close();
    }
    std::string LogText() const { return tvtest::ReadFile(dir + "tvcom.log"); }
    std::string Write(const std::string& name, const std::string& data) const
    {
        EXPECT_TRUE(tvtest::WriteFile(dir + name, data));
        return dir + name;
    }
};

TEST_F(ConfigurationReload, EmptyBasesFolderKeepsTheGenerationInUseAndAGoodFolderTakesOver)
{
    const long recordsBefore = InfoRecords(mail);
    ASSERT_GT(recordsBefore, 0);
    const std::string empty = dir + "empty\\";
    ASSERT_TRUE(CreateDirectoryA(empty.c_str(), nullptr));
    Clients clients(mail, Write("e.eml", Mail({{"eicar.com", samples::TestFile()}})),
                    Write("c.eml", samples::PlainMessage("hello", "nothing here")));
    ASSERT_TRUE(clients.WaitForScans(clients.Scans(), kScansPerPhase));

    key.SetString("BasesPath", empty);
    ASSERT_TRUE(tvtest::WaitUntil([&] {
        return LogText().find("RELOAD FAILED (configuration changed)") != std::string::npos;
    })) << LogText();
    ASSERT_TRUE(clients.WaitForScans(clients.Scans(), kScansPerPhase));
    std::string text = LogText();
    EXPECT_THAT(text, HasSubstr("RELOAD FAILED (configuration changed): no main virus base "
                                "loaded; scanning goes on with generation 1, " +
                                std::to_string(recordsBefore) + " virus records, newest base "))
        << text;
    EXPECT_THAT(text, HasSubstr("Total 0 virus bases are loaded from: " + empty));
    EXPECT_EQ(InfoRecords(mail), recordsBefore);

    // A folder with the main and daily bases only: fewer records, a new generation.
    const std::string good = dir + "good\\";
    ASSERT_TRUE(CreateDirectoryA(good.c_str(), nullptr));
    for (const char* base : {"tvrmain.vdb", "tvrtoday.vdb"})
        ASSERT_TRUE(Copy(WinPath(TAVRO_TEST_BASES_DIR) + base, good + base));
    key.SetString("BasesPath", good);
    ASSERT_TRUE(tvtest::WaitUntil([&] {
        return LogText().find("Generation 1 retired") != std::string::npos;
    })) << LogText();
    ASSERT_TRUE(clients.WaitForScans(clients.Scans(), kScansPerPhase));
    clients.Stop();
    const long recordsAfter = InfoRecords(mail);
    EXPECT_GT(recordsAfter, 0);
    EXPECT_NE(recordsAfter, recordsBefore) << "the good folder's bases are in use";
    EXPECT_EQ(clients.Wrong(), 0) << clients.FirstWrong();
}

}  // namespace
