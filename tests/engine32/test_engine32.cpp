// The 32-bit shipping engine, run in the x86 emulator: mapped away from its preferred base,
// entered under the C convention with hooked host services, driven with the service's
// commands, and compared answer by answer with the 64-bit engine on the same bases and
// sample messages.
#include "EmulatedEngine.h"
#include "Engine32Files.h"
#include "EngineTranscript.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tv32 {
namespace {

// The emulated engine as the transcript drives it.
class EmulatedDriver : public EngineDriver {
public:
    // Holds only a reference, so the EmulatedEngine must outlive the driver; every test here
    // creates the driver after the engine, in the same or a narrower scope.
    explicit EmulatedDriver(EmulatedEngine& engine) : engine_(engine) {}
    tvEngineValue Command(int command, tvEngineValue a1, tvEngineValue a2, tvEngineValue a3,
                          tvEngineValue a4) override
    {
        // The transcript works in tvEngineValue, while the emulated engine takes 32-bit guest
        // words, so each argument is narrowed with uint32_t and any bits above 32 are dropped.
        return engine_.Command(command, uint32_t(a1), uint32_t(a2), uint32_t(a3), uint32_t(a4));
    }
    tvEngineValue Buffer(size_t size) override { return engine_.Buffer(uint32_t(size)); }
    tvEngineValue Text(const std::string& text) override { return engine_.String(text); }
    bool ReadBytes(tvEngineValue address, void* to, size_t size) override
    {
        // Copies size bytes from the guest address into the host buffer; the result is the
        // engine's Get result, so a failed guest read reaches the transcript as false.
        return engine_.Get(uint32_t(address), to, uint32_t(size));
    }

private:
    EmulatedEngine& engine_;
};

// Prefix test: rfind(start, 0) can match only at position 0, so "found 'x'" matches "found '"
// while "not found" does not; an empty list gives false.
bool Contains(const std::vector<std::string>& lines, const std::string& start)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.rfind(start, 0) == 0; });
}

class Engine32 : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A nonempty message means the 32-bit build is absent; a fatal assertion in SetUp prints
        // it and gtest skips the test body, as with the Ready and Start checks below.
        const std::string missing = MissingWin32Build();
        ASSERT_TRUE(missing.empty()) << missing;
        engine_ = std::make_unique<EmulatedEngine>(Win32EngineDll(), options_);
        ASSERT_TRUE(engine_->Ready()) << engine_->Error();
        ASSERT_TRUE(engine_->Start()) << engine_->Error();
    }

    HostOptions options_;
    std::unique_ptr<EmulatedEngine> engine_;
};

TEST_F(Engine32, ImageIsPe32MovedByItsRelocations)
{
    const Pe32Image& image = engine_->Image();
    EXPECT_EQ(image.Machine(), kMachineI386);
    EXPECT_EQ(image.Magic(), kMagicPe32);
    EXPECT_EQ(image.OptionalHeaderSize(), kPe32OptionalHeaderSize);
    // The harness loads the image at kLoadBase, so a header ImageBase that differs means the image
    // was moved, which is possible only through its HIGHLOW relocations; the import list must also
    // be empty.
    EXPECT_NE(image.ImageBase(), kLoadBase) << "the harness must move the image";
    const auto& relocs = image.Relocations();
    EXPECT_TRUE(std::any_of(relocs.begin(), relocs.end(),
                            [](const Relocation& r) { return r.type == kRelocHighLow; }));
    EXPECT_TRUE(image.Imports().empty());
    // The dispatch function it answered lies in an executable section of the moved image.
    const uint32_t rva = engine_->ProcAddress() - kLoadBase;
    // ProcAddress is absolute, so subtracting kLoadBase gives an RVA; e.g. base 0x400000 and
    // dispatch 0x401230 give 0x1230, which must lie in [virtualAddress, virtualAddress +
    // virtualSize) of an executable section.
    EXPECT_TRUE(
        std::any_of(image.Sections().begin(), image.Sections().end(), [&](const Section& s) {
            return (s.characteristics & kSectionExecute) && rva >= s.virtualAddress &&
                   rva < s.virtualAddress + s.virtualSize;
        }));
}

TEST_F(Engine32, AnswersTheVersionCommands)
{
    // The interface version is decoded from the raw answer before comparing, the engine version
    // only has to be positive, and a command number past the known ones must return kEngineFailed
    // while the emulator stays Ready.
    EXPECT_EQ(InterfaceVersionOf(engine_->Command(CMD_INTERFACE_VERSION)), kEngineInterfaceVersion);
    EXPECT_GT(engine_->Command(CMD_ENGINE_VERSION), 0);
    EXPECT_EQ(engine_->Command(CMD_VIRUS_INFO + 100), kEngineFailed);  // unknown command
    EXPECT_TRUE(engine_->Ready()) << engine_->Error();
}

TEST_F(Engine32, ScansThroughTheHostServicesAndLeavesNothingBehind)
{
    tvtest::TempFolder folder("engine32");
    const std::vector<std::string> samples = MakeSampleMessages(folder.Path().string());
    ASSERT_FALSE(samples.empty()) << "scripts/make-samples.sh wrote nothing";
    EmulatedDriver driver(*engine_);
    const auto start = StartTranscript(driver, SampleBases());
    EXPECT_TRUE(Contains(start, "bases shared")) << testing::PrintToString(start);

    const auto clean = ScanTranscript(driver, folder.File("clean.eml"));
    EXPECT_FALSE(Contains(clean, "found")) << testing::PrintToString(clean);
    const auto zipped = ScanTranscript(driver, folder.File("zipped.eml"));
    EXPECT_TRUE(Contains(zipped, "found '")) << testing::PrintToString(zipped);
    EXPECT_TRUE(Contains(zipped, "type '")) << testing::PrintToString(zipped);
    // Nonzero open, read and alloc counts show the scan reached files and the heap through the
    // hooked host services.
    EXPECT_GT(engine_->Services().Calls(HOST_OPEN), 0u);
    EXPECT_GT(engine_->Services().Calls(HOST_READ), 0u);
    EXPECT_GT(engine_->Services().Calls(HOST_ALLOC), 0u);

    // Stop comes first, because the block and open-file counts below are expected to be zero only
    // once the engine has shut down.
    StopTranscript(driver);
    EXPECT_TRUE(engine_->Ready()) << engine_->Error();
    EXPECT_EQ(engine_->EngineBlocks(), 0u) << "blocks the engine did not free";
    EXPECT_EQ(engine_->Services().OpenFiles(), 0u) << "files the engine did not close";
}

TEST_F(Engine32, MissingFileFailsTheScanNotTheEmulation)
{
    EmulatedDriver driver(*engine_);
    StartTranscript(driver, SampleBases());
    const auto lines = ScanTranscript(driver, "/nonexistent/engine32/none.eml");
    // A path that cannot be opened must give an all-ones scan code in the transcript, and the
    // emulator must still be Ready afterwards.
    EXPECT_TRUE(Contains(lines, "scan FFFFFFFF")) << testing::PrintToString(lines);
    EXPECT_TRUE(engine_->Ready()) << engine_->Error();
}

TEST_F(Engine32, StopFlagInTheContextEndsTheScan)
{
    tvtest::TempFolder folder("engine32");
    ASSERT_FALSE(MakeSampleMessages(folder.Path().string()).empty());
    EmulatedDriver driver(*engine_);
    StartTranscript(driver, SampleBases());
    // The same file is scanned twice, with the stop flag set and then cleared; a finding in the
    // second scan shows the first one's silence comes from the flag, not the file.
    engine_->RequestStop(true);
    const auto stopped = ScanTranscript(driver, folder.File("attachment.eml"));
    engine_->RequestStop(false);
    const auto scanned = ScanTranscript(driver, folder.File("attachment.eml"));
    EXPECT_TRUE(Contains(stopped, "flags 00000000")) << testing::PrintToString(stopped);
    EXPECT_FALSE(Contains(stopped, "found")) << testing::PrintToString(stopped);
    EXPECT_TRUE(Contains(scanned, "found '")) << testing::PrintToString(scanned);
    EXPECT_TRUE(engine_->Ready()) << engine_->Error();
}

// Every verdict, finding name and container walk of the 32-bit engine equals the 64-bit
// engine's on the same bases and sample messages.
TEST(Engine32Versus64, SampleMessagesGiveTheSameAnswers)
{
    const std::string missing32 = MissingWin32Build();
    ASSERT_TRUE(missing32.empty()) << missing32;
    const std::string missing64 = MissingWin64Build();
    ASSERT_TRUE(missing64.empty()) << missing64;
    tvtest::TempFolder folder("engine32");
    const std::vector<std::string> samples = MakeSampleMessages(folder.File("samples"));
    ASSERT_FALSE(samples.empty()) << "scripts/make-samples.sh wrote nothing";

    EmulatedEngine engine(Win32EngineDll());
    ASSERT_TRUE(engine.Ready()) << engine.Error();
    ASSERT_TRUE(engine.Start()) << engine.Error();
    EmulatedDriver driver(engine);
    // Start, every scan and stop are appended in that order, so the final equality compares the
    // whole 32-bit run line for line with the 64-bit one.
    std::vector<std::string> answers32 = StartTranscript(driver, SampleBases());
    for (const std::string& file : samples) {
        const auto lines = ScanTranscript(driver, file);
        answers32.insert(answers32.end(), lines.begin(), lines.end());
    }
    const auto stop = StopTranscript(driver);
    answers32.insert(answers32.end(), stop.begin(), stop.end());
    ASSERT_TRUE(engine.Ready()) << engine.Error();

    std::vector<std::string> answers64;
    std::string error;
    ASSERT_TRUE(
        Engine64Transcript(SampleBases(), samples, folder.Path().string(), &answers64, &error))
        << error;

    // Not two empty walks: the samples hold findings and containers.
    EXPECT_GE(std::count_if(answers32.begin(), answers32.end(),
                            [](const std::string& l) { return l.rfind("found '", 0) == 0; }),
              4);
    EXPECT_TRUE(Contains(answers32, "next '")) << testing::PrintToString(answers32);
    EXPECT_EQ(answers32, answers64);
}

}  // namespace
}  // namespace tv32
