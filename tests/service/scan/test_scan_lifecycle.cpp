// What a scan leaves behind and what the pool does between scans, with the real engine:
// temporary files the engine left are deleted after finished, stopped, killed and faulted
// scans; packer and immunizer marks reach the log; instances are loaded on first use and
// unloaded when idle; the log is emptied at MaxLogSize while scans write to it.
#include "CaseNames.h"
#include "ScanFixture.h"
#include "SampleMail.h"

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

using namespace tavro;
using namespace tavro::test;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Files in a folder whose names match a pattern.
std::vector<std::string> Files(const std::string& folder, const char* pattern)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA fd;
    UniqueFindHandle h(FindFirstFileA((folder + pattern).c_str(), &fd));
    if (!h) return names;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(fd.cFileName);
    } while (FindNextFileA(h.get(), &fd));
    return names;
}

// --- Temporary files the engine leaves --------------------------------------------------

struct CleanupCase {
    const char* what;
    const char* second;  // what the item after the spilling one does, or null
    long reason;         // the reason bits that must be set
    const char* logText;
    bool watchable;  // the scan runs long enough to see the engine's files appear
};

const CleanupCase kCleanups[] = {
    {"finished", nullptr, 0x1, "infected with Tavro.Test.Spill", false},
    {"stopped gracefully", "TAVRO-TEST-STALL-UNTIL-STOP", 0x800,
     "Scan timeout occurs (stopped gracefully)", true},
    {"killed", "TAVRO-TEST-HANG-FOREVER", 0x800, "Scan timeout occurs (raw terminated)", true},
    {"faulted", "TAVRO-TEST-FAULT-NOW", 0x2000, "Fault occurs when scanning", false},
};

struct Cleanup : ScanCore, ::testing::WithParamInterface<CleanupCase> {
    void Configure() override { cfg.ScanTimeout = 1500; }
};

TEST_P(Cleanup, TemporaryFilesLeftByTheEngineAreGoneAfterTheScan)
{
    const CleanupCase& c = GetParam();
    std::vector<samples::MimeAttachment> parts = {
        {"spill.bin", "TAVRO-TEST-SPILL-TEMPORARY-FILES"}};
    if (c.second) parts.push_back({"second.bin", c.second});
    std::string path = Write("m.eml", Mail(parts));

    // Watch the folder while the scan runs: the engine's files must appear there.
    std::atomic<bool> done{false};
    std::atomic<size_t> seen{0};
    std::thread watch([&] {
        while (!done) {
            size_t n = Files(dir, "tvr*").size();
            if (n > seen) seen = n;
            Sleep(20);
        }
    });
    Verdict v = Scan(path);
    done = true;
    watch.join();

    EXPECT_EQ(v.reason & c.reason, c.reason) << c.what;
    EXPECT_THAT(LogText(), HasSubstr(c.logText)) << c.what;
    if (c.watchable) {
        EXPECT_EQ(seen, 2u) << "the temporary file and the one made beside it";
    }
    EXPECT_THAT(Files(dir, "tvr*"), ::testing::IsEmpty()) << c.what;
    // The pool still scans afterwards, and its next scan leaves nothing either.
    EXPECT_EQ(Scan(Write("e.eml", Mail({{"eicar.com", samples::TestFile()}}))).reason, 0x1);
    EXPECT_THAT(Files(dir, "tvr*"), ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Ends, Cleanup, ::testing::ValuesIn(kCleanups), tvtest::NameOfRow());

// --- Packer and immunizer marks -----------------------------------------------------------

TEST_F(ScanCore, PackerAndImmunizerMarksAreLoggedAndAreNoFinding)
{
    std::string path = Write("p.eml", Mail({{"packed.exe", "TVRPACK! packed program"},
                                            {"immune.exe", "TVRIMMU! immunized program"},
                                            {"both.exe", "TVRPACK!" + samples::TestFile()}}));
    Verdict v = Scan(path);
    EXPECT_EQ(v.reason, 0x1);
    EXPECT_EQ(v.names, "EICAR-Test-File\n.\n") << "marks are never named";
    std::string text = LogText();
    EXPECT_THAT(text, HasSubstr(path + "\\packed.exe - packed by Tavro.Packer.Sample\r\n"));
    EXPECT_THAT(text, HasSubstr(path + "\\immune.exe - immunized by Tavro.Immunizer.Sample\r\n"));
    EXPECT_THAT(text, HasSubstr(path + "\\both.exe - packed by Tavro.Packer.Sample\r\n"));
    EXPECT_THAT(text, HasSubstr("both.exe infected with EICAR-Test-File"));
}

struct QuietScanInfo : ScanCore {
    void Configure() override { cfg.EnableLogScanInfo = 0; }
};

TEST_F(QuietScanInfo, MarksAreNotLoggedWithoutScanInfo)
{
    Verdict v = Scan(Write("p.eml", Mail({{"packed.exe", "TVRPACK! packed program"}})));
    EXPECT_EQ(v.reason, 0);
    EXPECT_THAT(LogText(), Not(HasSubstr("packed by")));
    EXPECT_THAT(LogText(), HasSubstr(" - ok\r\n"));
}

// --- Loading on first use, idle unloading ------------------------------------------------

struct LazyPool : ScanCore {
    void Configure() override
    {
        cfg.PreloadEngines = 0;
        cfg.FreeEngineTimeout = 1500;
    }
};

TEST_F(LazyPool, FirstScanLoadsTheInstanceAndTheIdleInstanceIsUnloadedLater)
{
    EXPECT_TRUE(pool->Initialised());
    EXPECT_EQ(pool->InstancesLoaded(), 0);
    EXPECT_THAT(LogText(), Not(HasSubstr("Loading engine")));

    // Taken before the scan: the instance cannot become idle earlier.
    const auto scanStarted = std::chrono::steady_clock::now();
    EXPECT_EQ(Scan(Write("e.eml", Mail({{"eicar.com", samples::TestFile()}}))).reason, 0x1);
    EXPECT_EQ(pool->InstancesLoaded(), 1);
    EXPECT_THAT(LogText(), HasSubstr("Loading engine...\r\n"));
    EXPECT_THAT(LogText(), HasSubstr("Virus bases loaded. Virus records: "));

    // Halfway through FreeEngineTimeout, measured from the scan, the instance is kept.
    const std::chrono::milliseconds idleLimit(cfg.FreeEngineTimeout);
    std::this_thread::sleep_until(scanStarted + idleLimit / 2);
    const int loadedHalfway = pool->InstancesLoaded();
    if (std::chrono::steady_clock::now() - scanStarted < idleLimit - tvtest::kTickSlack) {
        EXPECT_EQ(loadedHalfway, 1) << "kept while FreeEngineTimeout has not passed";
    }
    ASSERT_TRUE(tvtest::WaitUntil([&] { return pool->InstancesLoaded() == 0; }));
    EXPECT_GE(std::chrono::steady_clock::now() - scanStarted, idleLimit - tvtest::kTickSlack);
    EXPECT_EQ(pool->SlotCount(), 0);
    std::string text = LogText();
    EXPECT_THAT(text, HasSubstr("Unloading engine (#"));
    EXPECT_THAT(text, HasSubstr("Unload bases...\r\n"));
    EXPECT_THAT(text, HasSubstr("Bases unloaded\r\n"));

    // The next scan loads a new generation, bases included.
    EXPECT_EQ(Scan(Write("e2.eml", Mail({{"eicar.com", samples::TestFile()}}))).reason, 0x1);
    EXPECT_EQ(Count(LogText(), "Loading virus bases"), 2u);
}

struct MixedPool : ScanCore {
    void Configure() override
    {
        cfg.PreloadEngines = 1;
        cfg.MaxLoadEngines = 2;
        cfg.FreeEngineTimeout = 300;
        cfg.ScanTimeout = 1000;
    }
};

TEST_F(MixedPool, TheGrownInstanceIsUnloadedWhenIdleAndThePreloadedOneNever)
{
    ASSERT_EQ(pool->SlotCount(), 1);
    std::string stall = Write("s.eml", Mail({{"s.bin", "TAVRO-TEST-STALL-UNTIL-STOP"}}));
    std::thread a([&] { Scan(stall); });
    std::thread b([&] { Scan(stall); });
    a.join();
    b.join();
    EXPECT_EQ(Count(LogText(), "Tavro32 Engine v1.2 (#"), 2u)
        << "a second instance was made for the second scan";
    ASSERT_TRUE(tvtest::WaitUntil([&] { return pool->SlotCount() == 1; }));
    // A window of several idle checks in which the preloaded instance must stay.
    Sleep(5 * cfg.FreeEngineTimeout);
    EXPECT_EQ(pool->SlotCount(), 1);
    EXPECT_EQ(pool->InstancesLoaded(), 1);
    EXPECT_EQ(Count(LogText(), "Unloading engine (#"), 1u);
    EXPECT_THAT(LogText(), Not(HasSubstr("Unload bases")));
}

// --- The log at MaxLogSize while scans write to it --------------------------------------

struct SmallLog : ScanCore {
    void Configure() override { cfg.MaxLogSize = 2500; }
};

TEST_F(SmallLog, LogIsEmptiedAtMaxLogSizeAndKeepsWholeLines)
{
    std::string zip =
        samples::Zip({{"a.txt", "one"}, {"b.txt", "two"}, {"c.com", samples::TestFile()}});
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                std::string name = "m" + std::to_string(t) + "-" + std::to_string(i) + ".eml";
                EXPECT_EQ(Scan(Write(name, Mail({{"x.zip", zip}}))).reason, 0x1);
            }
        });
    for (auto& t : threads) t.join();
    Scan(Write("last.eml", samples::PlainMessage("s", "b")));

    std::string text = LogText();
    // The file is emptied before a line once it is over the limit: it can pass the limit by
    // the lines of the last scan only.
    EXPECT_LT(text.size(), 2500u + 1000u);
    EXPECT_THAT(text, Not(HasSubstr("m0-0.eml"))) << "the first scans were emptied away";
    EXPECT_THAT(text, HasSubstr("last.eml - ok\r\n"));
    ASSERT_EQ(text.compare(0, 1, "["), 0) << "an emptied log starts with a whole line";
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        EXPECT_TRUE(std::regex_search(
            line, std::regex(R"(^\[\d\d/\d\d/\d\d \d\d:\d\d:\d\d [0-9a-f]{8}\] [^\[]*\r$)")))
            << line;
}

}  // namespace
