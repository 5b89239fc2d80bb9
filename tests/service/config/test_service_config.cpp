// Reading, defaults, type and range rules and write-back of the service settings against
// the real registry.
#include "ServiceConfig.h"
#include "TestKey.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

using namespace tavro;
using tavro::test::TestKey;

namespace {

// Ends with a backslash, so derived paths are plain appends: UpdateFlagFile becomes kProg followed
// by "tvrtoday.vdb".
constexpr const char* kProg = "C:\\Program Files\\Tavro\\";

struct ConfigTest : ::testing::Test {
    TestKey key;
    ServiceConfig cfg;
    void SetUp() override
    {
        // The key is pointed at cfg before the defaults are set. The defaults come from kProg, not
        // from the executable's folder, so every expectation below can be written against kProg.
        key.Point(cfg);
        cfg.SetDefaults(kProg);
    }
    // Fills the key with a complete set so that single values can be varied.
    void WriteFullSet()
    {
        // A separate object writes the complete set, so cfg keeps its own in-memory values while
        // the key gains every value.
        ServiceConfig full;
        key.Point(full);
        full.SetDefaults(kProg);
        ASSERT_TRUE(full.WriteBack());
    }
};

TEST_F(ConfigTest, DefaultsMatchTheTableAndDerivePathsFromTheProgramFolder)
{
    EXPECT_EQ(cfg.CheckArchives, 1u);
    EXPECT_EQ(cfg.ActionInfected, 1u);
    EXPECT_EQ(cfg.ActionNotChecked, 0u);
    EXPECT_EQ(cfg.MaxLogSize, 524288u);
    EXPECT_EQ(cfg.MaxLoadEngines, 32u);
    EXPECT_EQ(cfg.PreloadEngines, 1u);
    EXPECT_EQ(cfg.FreeEngineTimeout, 420000u);
    EXPECT_EQ(cfg.UpdatePeriod, 60000u);
    EXPECT_EQ(cfg.ScanTimeout, 300000u);
    EXPECT_EQ(cfg.MaxFileSizeToExtract, 31457280u);
    // The only default checked at the top of the unsigned range.
    EXPECT_EQ(cfg.MaxCompressionRatio, 0xFFFFFFFFu);
    EXPECT_EQ(cfg.MaxArchiveLevel, 64u);
    EXPECT_STREQ(cfg.ProgramFolder, kProg);
    EXPECT_STREQ(cfg.EnginePath, kProg);
    EXPECT_STREQ(cfg.BasesPath, kProg);
    EXPECT_EQ(std::string(cfg.UpdateFlagFile), std::string(kProg) + "tvrtoday.vdb");
    // The temporary folder is not derived from kProg; only its non-empty, backslash-terminated
    // form is checked.
    size_t n = strlen(cfg.TempFolder);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(cfg.TempFolder[n - 1], '\\');
}

TEST_F(ConfigTest, ProgramFolderDefaultsToTheExecutablesFolder)
{
    ServiceConfig c;
    c.SetDefaults();
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    *(strrchr(exe, '\\') + 1) = '\0';
    // Cutting after the last backslash leaves the folder in the same backslash-terminated form as
    // kProg, e.g. "C:\x\run.exe" becomes "C:\x\".
    EXPECT_STREQ(c.ProgramFolder, exe);
}

TEST_F(ConfigTest, EmptyKeyIsFilledWithEveryValueOnFirstStart)
{
    // An empty key makes the first read incomplete, so LoadInitial writes every value back, 25 of
    // them.
    key.Create();
    cfg.LoadInitial(kProg);
    EXPECT_EQ(key.ValueCount(), 25u);
    DWORD d = 0;
    std::string s;
    EXPECT_EQ(key.Query("MaxCompressionRatio", &d, nullptr), DWORD(REG_DWORD));
    EXPECT_EQ(d, 0xFFFFFFFFu);
    EXPECT_EQ(key.Query("ActionNotChecked", &d, nullptr), DWORD(REG_DWORD));
    EXPECT_EQ(d, 0u);
    EXPECT_EQ(key.Query("BasesPath", nullptr, &s), DWORD(REG_SZ));
    EXPECT_EQ(s, kProg);
    EXPECT_EQ(key.Query("UpdateFlagFile", nullptr, &s), DWORD(REG_SZ));
    EXPECT_EQ(s, std::string(kProg) + "tvrtoday.vdb");
}

TEST_F(ConfigTest, MissingKeyIsCreatedByTheWriteBack)
{
    // Without Create the key is absent, and the write-back after the incomplete read creates it.
    cfg.LoadInitial(kProg);
    EXPECT_EQ(key.ValueCount(), 25u);
}

TEST_F(ConfigTest, WriteBackThatCannotCreateTheKeyNamesIt)
{
    // A key name beyond the registry's 255-character limit cannot be created.
    const std::string tooLong(kConfigPathChars - 2, 'k');
    // The bounded copy puts the over-long name into KeyPath; the failure must name the call that
    // failed and carry this exact path as its subject.
    snprintf(cfg.KeyPath, sizeof cfg.KeyPath, "%s", tooLong.c_str());
    const WinStatus written = cfg.WriteBack();
    ASSERT_FALSE(written);
    EXPECT_EQ(written.failure().operation, "RegCreateKeyExA");
    EXPECT_EQ(written.failure().subject, tooLong);
    // Only a non-zero Windows error code is required, not a particular one.
    EXPECT_NE(written.failure().error, 0u);
}

TEST_F(ConfigTest, IncompleteReadWritesBackTakenValuesInAbsoluteForm)
{
    // Only two values exist, so the read is incomplete and LoadInitial writes the whole set back.
    // The relative path is joined to the program folder and the flag 9 is reduced to 1.
    key.SetString("BasesPath", "bases");
    key.SetDword("CheckJokes", 9);
    cfg.LoadInitial(kProg);
    std::string s;
    // Starting at 7, neither the old 9 nor the expected 1, exposes a query that left d untouched.
    DWORD d = 7;
    key.Query("BasesPath", nullptr, &s);
    EXPECT_EQ(s, std::string(kProg) + "bases\\");
    key.Query("CheckJokes", &d, nullptr);
    EXPECT_EQ(d, 1u);  // flags are written as 0 or 1
}

TEST_F(ConfigTest, CompleteReadWritesNothingBack)
{
    WriteFullSet();
    // ActionInfected does not accept 7, so cfg keeps its default 1 while the key keeps 7, showing
    // that no write-back happened.
    key.SetDword("ActionInfected", 7);  // out of range: ignored, read stays complete
    cfg.LoadInitial(kProg);
    EXPECT_EQ(cfg.ActionInfected, 1u);
    DWORD d = 0;
    key.Query("ActionInfected", &d, nullptr);
    EXPECT_EQ(d, 7u);
}

TEST_F(ConfigTest, DeletedValueKeepsItsLastInMemoryValueOnReload)
{
    WriteFullSet();
    key.SetDword("ScanTimeout", 1234);
    cfg.LoadInitial(kProg);
    EXPECT_EQ(cfg.ScanTimeout, 1234u);
    key.Delete("ScanTimeout");
    // The missing value makes Read report an incomplete read, yet ScanTimeout keeps 1234 from the
    // last load. Query answering 0 shows the value was not recreated.
    EXPECT_FALSE(cfg.Read());
    EXPECT_EQ(cfg.ScanTimeout, 1234u);
    EXPECT_EQ(key.Query("ScanTimeout", nullptr, nullptr), 0u);  // reloads never write back
}

TEST_F(ConfigTest, ScanOptionsFollowTheCheckFlags)
{
    // With every flag set the options are 0xFF. Clearing these three flags removes 0x0D, so they
    // own the bits 0x01, 0x04 and 0x08 in some order. Clearing all seven leaves 0x02, a bit no
    // check flag controls.
    EXPECT_EQ(cfg.ScanOptions(), 0xFFu);
    cfg.CheckArchives = 0;
    cfg.CheckAdware = 0;
    cfg.EnableHeuristic = 0;
    EXPECT_EQ(cfg.ScanOptions(), 0xF2u);
    // A default-constructed object rather than SetDefaults, showing that 0x02 does not depend on
    // the defaults.
    cfg = ServiceConfig{};
    cfg.CheckArchives = cfg.EnableHeuristic = cfg.CheckAdware = cfg.CheckDialers = cfg.CheckJokes =
        cfg.CheckRiskware = cfg.CheckHacktools = 0;
    EXPECT_EQ(cfg.ScanOptions(), 0x02u);
}

// One value set in a complete key, and what the in-memory value becomes.
struct ValueCase {
    const char* name;
    // Selects the registry type the value is written with: a string when true, a DWORD otherwise.
    bool isString;
    DWORD number;
    const char* text;
    bool wrongType;      // stored with the other registry type
    bool stillComplete;  // the read counts as complete
    const char* expect;  // expected value, as text
};

// Reads the member a case names, as text. Names not listed give "?", so a case naming another
// value fails its comparison.
std::string Field(const ServiceConfig& c, const std::string& name)
{
    if (name == "ActionInfected") return std::to_string(c.ActionInfected);
    if (name == "ActionNotChecked") return std::to_string(c.ActionNotChecked);
    if (name == "CheckAdware") return std::to_string(c.CheckAdware);
    if (name == "EnableLogScanInfo") return std::to_string(c.EnableLogScanInfo);
    if (name == "MaxLogSize") return std::to_string(c.MaxLogSize);
    if (name == "MaxArchiveLevel") return std::to_string(c.MaxArchiveLevel);
    if (name == "BasesPath") return c.BasesPath;
    if (name == "EnginePath") return c.EnginePath;
    if (name == "UpdateFlagFile") return c.UpdateFlagFile;
    return "?";
}

struct ValueRules : ConfigTest, ::testing::WithParamInterface<ValueCase> {};

// A 260-character value is ignored and keeps the default. A 259-character one is taken, joined to
// the 23-character kProg and cut.
const std::string k259(259, 'x');
const std::string k260(260, 'x');

// The rows show the rules. ActionInfected takes 2 and 3 but not 7. Non-zero flags such as 5 or
// 0x80000000 become 1. A MaxLogSize stored as a string makes the read incomplete and keeps 524288.
// A relative path is joined to kProg and backslash-terminated, an absolute or UNC one is only
// terminated, and an empty one falls back to the default.
const ValueCase kCases[] = {
    {"ActionInfected", false, 2, nullptr, false, true, "2"},
    {"ActionInfected", false, 3, nullptr, false, true, "3"},
    {"ActionInfected", false, 7, nullptr, false, true, "1"},
    {"ActionNotChecked", false, 0xFFFFFFFF, nullptr, false, true, "0"},
    {"CheckAdware", false, 0, nullptr, false, true, "0"},
    {"CheckAdware", false, 5, nullptr, false, true, "1"},
    {"EnableLogScanInfo", false, 0x80000000, nullptr, false, true, "1"},
    {"MaxLogSize", false, 0, nullptr, false, true, "0"},
    {"MaxLogSize", true, 0, "1000", true, false, "524288"},
    {"MaxArchiveLevel", false, 3, nullptr, false, true, "3"},
    {"BasesPath", true, 0, "bases", false, true, "C:\\Program Files\\Tavro\\bases\\"},
    {"BasesPath", true, 0, "D:\\vdb", false, true, "D:\\vdb\\"},
    {"BasesPath", true, 0, "\\\\srv\\share\\", false, true, "\\\\srv\\share\\"},
    {"BasesPath", true, 0, "", false, true, "C:\\Program Files\\Tavro\\"},
    {"BasesPath", false, 5, nullptr, true, false, "C:\\Program Files\\Tavro\\"},
    {"EnginePath", true, 0, k260.c_str(), false, true, "C:\\Program Files\\Tavro\\"},
    {"EnginePath", true, 0, "E:\\engine", false, true, "E:\\engine\\"},
    {"UpdateFlagFile", true, 0, "", false, true, "C:\\Program Files\\Tavro\\tvrtoday.vdb"},
    {"UpdateFlagFile", true, 0, "flag.vdb", false, true, "C:\\Program Files\\Tavro\\flag.vdb"},
    {"UpdateFlagFile", true, 0, "C:\\f.vdb", false, true, "C:\\f.vdb"},
};

TEST_P(ValueRules, ValueIsTakenOrIgnoredByItsRule)
{
    const ValueCase& c = GetParam();
    WriteFullSet();
    // Only isString decides the type written, so for a wrongType row it names the type the value
    // is stored with, not the type the field expects.
    if (c.isString && !c.wrongType) key.SetString(c.name, c.text);
    if (!c.isString && !c.wrongType) key.SetDword(c.name, c.number);
    if (c.wrongType && c.isString) key.SetString(c.name, c.text);
    if (c.wrongType && !c.isString) key.SetDword(c.name, c.number);
    // An out-of-range value still counts as read; a wrong-typed one makes the read incomplete.
    EXPECT_EQ(cfg.Read(), c.stillComplete);
    EXPECT_EQ(Field(cfg, c.name), c.expect);
}

INSTANTIATE_TEST_SUITE_P(Table, ValueRules, ::testing::ValuesIn(kCases));

TEST_F(ConfigTest, RelativePathLongerThanTheRoomLeftIsCutTo260Characters)
{
    WriteFullSet();
    key.SetString("BasesPath", k259);
    cfg.Read();
    // The 23 characters of kProg plus 259 would make 282, so the result is cut to exactly 260 and
    // still starts with the program folder.
    EXPECT_EQ(strlen(cfg.BasesPath), 260u);
    EXPECT_EQ(std::string(cfg.BasesPath).substr(0, strlen(kProg)), kProg);
}

}  // namespace
