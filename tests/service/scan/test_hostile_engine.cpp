// Engines that misbehave on purpose, with the real engine and real threads: one that loops on
// the host's allocation entries ignoring the stop flag, one that hangs or faults when asked
// for a finding's name, one that raises and handles its own access violation. Each scan gets
// its verdict and its log line; the service then answers the next scans and stops cleanly.
// Repeated kills with one instance hold no more memory than the terminated threads themselves.
#include "CaseNames.h"
#include "ScanFixture.h"
#include "ProcessFigures.h"
#include "SampleMail.h"
#include "TestImage.h"

#include <gmock/gmock.h>

#include <psapi.h>

using namespace tavro;
using namespace tavro::test;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

constexpr long kReasonInfected = 0x1;
constexpr long kReasonTimeout = 0x800;
constexpr long kReasonFailed = 0x2000;

struct HostileCase {
    const char* what;
    const char* content;  // the attachment that makes the engine misbehave
    long reason;
    const char* names;    // VirusesList
    const char* logLine;  // what the runner logs about the end of the scan, or null
    const char* absent;   // what it must not log
};

const HostileCase kHostile[] = {
    {"loops on allocations ignoring the stop flag", "TAVRO-TEST-ALLOC-LOOP-FOREVER", kReasonTimeout,
     "<null>", "Scan timeout occurs (raw terminated)\r\n", "Fault occurs"},
    {"hangs when asked for the name", "TAVRO-TEST-INFO-HANG", kReasonTimeout, "<null>",
     "Scan timeout occurs (raw terminated)\r\n", "Fault occurs"},
    {"faults when asked for the name", "TAVRO-TEST-INFO-FAULT", kReasonFailed, "<null>",
     "Fault occurs when scanning\r\n", "Scan timeout"},
    {"handles its own access violation", "TAVRO-TEST-OWN-FAULT-HANDLED", kReasonInfected,
     "Tavro.Test.OwnFault\n.\n", "own.bin infected with Tavro.Test.OwnFault\r\n", "Fault occurs"},
};

using OneInstance = OneInstanceCore;

// The shipped library (not its test build): whoever can write a base gets no hang, fault,
// allocation loop or spill out of it. Every test-only record is an ordinary record there:
// the scan ends in time with its name.
struct ShippedEngine : OneInstanceCore {
    void Configure() override
    {
        OneInstanceCore::Configure();
        snprintf(cfg.EnginePath, sizeof cfg.EnginePath, "%s",
                 WinPath(TAVRO_SHIPPED_ENGINE_DIR).c_str());
    }
};

TEST_F(ShippedEngine, TestOnlyRecordsAreOrdinaryRecords)
{
    struct Row {
        const char* content;
        const char* name;  // the record's name, reported like any other
    };
    const Row rows[] = {
        {"TAVRO-TEST-HANG-FOREVER", "Tavro.Test.Hang"},
        {"TAVRO-TEST-FAULT-NOW", "Tavro.Test.Fault"},
        {"TAVRO-TEST-ALLOC-LOOP-FOREVER", "Tavro.Test.AllocLoop"},
        {"TAVRO-TEST-INFO-HANG", "Tavro.Test.InfoHang"},
        {"TAVRO-TEST-INFO-FAULT", "Tavro.Test.InfoFault"},
        {"TAVRO-TEST-SPILL-TEMPORARY-FILES", "Tavro.Test.Spill"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.content);
        const std::string path = Write("shipped.eml", Mail({{"own.bin", r.content}}));
        const Verdict v = Scan(path);
        EXPECT_EQ(v.hr, S_OK);
        EXPECT_EQ(v.reason, kReasonInfected);
        EXPECT_EQ(v.names, std::string(r.name) + "\n.\n");
    }
    const std::string text = LogText();
    EXPECT_THAT(text, Not(HasSubstr("Scan timeout occurs")));
    EXPECT_THAT(text, Not(HasSubstr("Fault occurs")));
}

struct Hostile : OneInstance, ::testing::WithParamInterface<HostileCase> {};

TEST_P(Hostile, ScanGetsItsVerdictAndTheServiceGoesOn)
{
    const HostileCase& c = GetParam();
    const std::string path = Write("hostile.eml", Mail({{"own.bin", c.content}}));
    const Verdict v = Scan(path);
    EXPECT_EQ(v.hr, S_OK);
    EXPECT_EQ(v.reason, c.reason) << c.what;
    EXPECT_EQ(v.names, c.names) << c.what;
    const std::string text = LogText();
    EXPECT_THAT(text, HasSubstr(c.logLine)) << c.what;
    EXPECT_THAT(text, Not(HasSubstr(c.absent))) << c.what;

    const std::string eicar = Write("e.eml", Mail({{"eicar.com", samples::TestFile()}}));
    for (int i = 0; i < 10; ++i) {
        const Verdict next = Scan(eicar);
        EXPECT_EQ(next.reason, kReasonInfected) << c.what << ", scan " << i;
        EXPECT_EQ(next.names, "EICAR-Test-File\n.\n") << c.what << ", scan " << i;
    }

    SetEvent(stop.get());
    pool->Shutdown();
    EXPECT_EQ(pool->SlotCount(), 0) << c.what;
    EXPECT_EQ(pool->InstancesLoaded(), 0) << c.what;
    EXPECT_EQ(pool->EngineBlocksHeld(), 0u) << "the bases went with the last instance";
}

INSTANTIATE_TEST_SUITE_P(Engines, Hostile, ::testing::ValuesIn(kHostile), tvtest::NameOfRow());

// --- Repeated kills with one instance ----------------------------------------------------

struct RepeatedKills : OneInstance {
    void Configure() override
    {
        OneInstance::Configure();
        cfg.ScanTimeout = 200;
        cfg.EnableLogScanInfo = 0;
    }
};

TEST_F(RepeatedKills, FiftyKillsHoldNoMoreThanTheirThreads)
{
    constexpr int kFirst = 5, kLast = 50;
    constexpr SIZE_T kSlack = 4u << 20;  // the heaps' and the log's own growth
    const std::string loop = Write("loop.eml", Mail({{"l.bin", "TAVRO-TEST-ALLOC-LOOP-FOREVER"}}));
    SIZE_T afterFirst = 0;
    size_t blocksAfterFirst = 0;
    for (int kill = 1; kill <= kLast; ++kill) {
        ASSERT_EQ(Scan(loop).reason, kReasonTimeout) << "kill " << kill;
        ASSERT_EQ(pool->InstancesLoaded(), 1) << "the preloaded instance is replaced";
        if (kill == kFirst) {
            afterFirst = tvtest::PrivateBytes();
            blocksAfterFirst = pool->EngineBlocksHeld();
        }
    }
    const SIZE_T afterLast = tvtest::PrivateBytes();
    EXPECT_EQ(pool->EngineBlocksHeld(), blocksAfterFirst)
        << "each thrown-away instance left its bases and blocks behind";
    const SIZE_T threads = tvtest::BytesKeptByTerminatedThreads(kLast - kFirst);
    EXPECT_LE(afterLast, afterFirst + threads + kSlack)
        << "growth " << (afterLast - afterFirst) / 1024 << " KiB, of which " << threads / 1024
        << " KiB the terminated threads keep";
    // On a busy machine the time limit can pass while the walk is still before the looping
    // item; the walk then stops gracefully instead. Every scan ended one of the two ways, and
    // the kills are most of them.
    const size_t kills = Count(LogText(), "Scan timeout occurs (raw terminated)");
    const size_t graceful = Count(LogText(), "Scan timeout occurs (stopped gracefully)");
    EXPECT_EQ(kills + graceful, size_t(kLast));
    EXPECT_GT(kills, size_t(kLast / 2));
    EXPECT_EQ(Scan(Write("e.eml", Mail({{"eicar.com", samples::TestFile()}}))).reason,
              kReasonInfected);
}

// --- An engine of another interface version -----------------------------------------------

// The interface version sits in the upper 16 bits of the engine's answer.
struct InterfaceCase {
    const char* what;
    uint32_t answer;
};

const InterfaceCase kOtherInterfaces[] = {
    {"an older interface", 0x00010000},
    {"a newer interface", 0x00030000},
};

void PrintTo(const InterfaceCase& c, std::ostream* os)
{
    *os << c.what;
}

// An engine folder of the test's own holding an engine that answers every command with the
// row's value.
struct OtherInterface : ScanCore, ::testing::WithParamInterface<InterfaceCase> {
    void Configure() override
    {
        const std::string engines = dir + "engine\\";
        ASSERT_TRUE(CreateDirectoryA(engines.c_str(), nullptr)) << GetLastError();
        ASSERT_FALSE(BuildEngineImage(GetParam().answer).Save(engines + "tavro32.dll").empty());
        snprintf(cfg.EnginePath, sizeof cfg.EnginePath, "%s", engines.c_str());
    }
};

TEST_P(OtherInterface, EngineIsRefusedAndEveryScanFails)
{
    const InterfaceCase& c = GetParam();
    EXPECT_FALSE(pool->Initialised()) << c.what;
    EXPECT_EQ(pool->InstancesLoaded(), 0) << c.what;
    const std::string path = Write("m.eml", Mail({{"eicar.com", samples::TestFile()}}));
    const Verdict v = Scan(path);
    EXPECT_EQ(v.hr, S_OK);
    EXPECT_EQ(v.reason, kReasonFailed) << c.what;
    EXPECT_EQ(v.names, "<null>") << c.what;
    const std::string text = LogText();
    EXPECT_THAT(text, HasSubstr("Engine version do not match to shell version. Aborting\r\n"))
        << c.what;
    EXPECT_THAT(text, HasSubstr("Cannot load Tavro engine from")) << c.what;
    EXPECT_THAT(text, HasSubstr(path + " - fatal error\r\n")) << c.what;
    EXPECT_THAT(text, Not(HasSubstr("Loading virus bases"))) << "no base is given to it";
    EXPECT_EQ(pool->InstancesLoaded(), 0) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Engines, OtherInterface, ::testing::ValuesIn(kOtherInterfaces),
                         tvtest::NameOfRow());

}  // namespace
