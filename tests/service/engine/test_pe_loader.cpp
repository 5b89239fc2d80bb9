// The in-memory image loader against crafted images: mapping, relocation, export spellings,
// handles, independent copies, and refusal of wrong or damaged images.
#include "PE_Lib.h"
#include "TempFolder.h"
#include "TestImage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

class LoaderTest : public ::testing::Test {
protected:
    // Writes the image into the test's folder and returns its path. An empty path means the write
    // failed; this is recorded as a non-fatal failure, so the Load that follows gets an empty path
    // and the test's own checks report the refusal.
    std::string Save(const TestImage& image, const std::string& name = "image.dll")
    {
        const std::string path = image.Save(folder_.File(name));
        EXPECT_FALSE(path.empty());
        return path;
    }

    // Members are destroyed in reverse order, so lib_ and its images go before folder_ removes the
    // saved files.
    tvtest::TempFolder folder_{"tvpe"};
    PE_Lib lib_;
};

// Load resolves "Counter" to the data block. That block holds the initial counter value at
// kCounterOffset and a pointer-sized slot at kPointerOffset. Relocation must have rewritten the
// slot to the mapped copy's own address.
TEST_F(LoaderTest, MapsSectionsAndRelocatesPointersToTheMappedCopy)
{
    const int handle = lib_.Load(Save(BuildTestImage()).c_str(), "Counter");
    ASSERT_GT(handle, 0);
    unsigned char* counter = static_cast<unsigned char*>(lib_.GetProc(handle, "Counter"));
    ASSERT_NE(counter, nullptr);
    // Values are read with memcpy because the offsets inside the block need not suit the alignment
    // of uint32_t or uintptr_t.
    uint32_t value;
    memcpy(&value, counter + TestImage::kCounterOffset, 4);
    EXPECT_EQ(value, TestImage::kCounterValue);
    uintptr_t pointer;
    memcpy(&pointer, counter + TestImage::kPointerOffset, sizeof pointer);
    EXPECT_EQ(pointer, uintptr_t(counter));
}

// Each Load of the same path maps a separate copy. Writing 99 through the first handle's Counter
// leaves the second copy at kCounterValue.
TEST_F(LoaderTest, LoadingOneFileTwiceGivesTwoHandlesAndIndependentWritableData)
{
    const std::string path = Save(BuildTestImage());
    const int first = lib_.Load(path.c_str(), "Counter");
    const int second = lib_.Load(path.c_str(), "Counter");
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    EXPECT_NE(first, second);
    EXPECT_EQ(lib_.Count(), 2);
    auto* a = static_cast<uint32_t*>(lib_.GetProc(first, "Counter"));
    auto* b = static_cast<uint32_t*>(lib_.GetProc(second, "Counter"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    *a = 99;
    EXPECT_EQ(*b, TestImage::kCounterValue);
    EXPECT_EQ(*a, 99u);
}

// One row of the export-name table: the name given to both Load and GetProc, whether Load must
// succeed, and what must be found at the resolved address.
struct Spelling {
    const char* wanted;
    bool found;
    bool code;        // a code export (else the data export "Counter")
    uint32_t marker;  // what the export holds: its code's marker, or the counter's value
};

// Lets gtest print a row as its name instead of its raw bytes.
void PrintTo(const Spelling& s, std::ostream* os)
{
    *os << s.wanted;
}

// Builds the instance name. For example, {"Entry", true, ...} becomes "Finds_Entry" and
// {"counter", false, ...} becomes "Refuses_counter", which stays distinct from "Finds_Counter".
std::string SpellingName(const ::testing::TestParamInfo<Spelling>& info)
{
    return std::string(info.param.found ? "Finds_" : "Refuses_") + info.param.wanted;
}

class SpellingTest : public LoaderTest, public ::testing::WithParamInterface<Spelling> {};

// Load takes the export name it must resolve and returns handle 0 when no spelling of it is found.
TEST_P(SpellingTest, ResolvesTheNameAsGivenThenWithTrailingThenWithLeadingUnderscore)
{
    const Spelling& s = GetParam();
    const int handle = lib_.Load(Save(BuildTestImage()).c_str(), s.wanted);
    // A refused name must leave nothing registered: handle 0 and a count of 0.
    if (!s.found) {
        EXPECT_EQ(handle, 0);
        EXPECT_EQ(lib_.Count(), 0);
        return;
    }
    ASSERT_GT(handle, 0);
    const unsigned char* address = static_cast<unsigned char*>(lib_.GetProc(handle, s.wanted));
    ASSERT_NE(address, nullptr);
    // Read through the resolved address: the export's own marker must be there.
    uint32_t value = 0;
    // A code export is checked as a six-byte stub: the kMovEax opcode, a four-byte immediate, then
    // kRet. The immediate is the marker that tells which export was reached.
    if (s.code) {
        EXPECT_EQ(address[0], TestImage::kMovEax);
        memcpy(&value, address + 1, 4);
        EXPECT_EQ(address[5], TestImage::kRet);
    } else {
        memcpy(&value, address, 4);
    }
    EXPECT_EQ(value, s.marker) << std::hex << value;
    // Only the name as given is cached.
    EXPECT_EQ(lib_.GetProc(handle, "NotResolved"), nullptr);
}

// The "counter" row expects refusal although "Counter" is found, so the lookup is case-sensitive.
INSTANTIATE_TEST_SUITE_P(
    Exports, SpellingTest,
    ::testing::Values(Spelling{"Counter", true, false, TestImage::kCounterValue},
                      Spelling{"Entry", true, true, TestImage::kEntryMarker},
                      Spelling{"Leading", true, true, TestImage::kLeadingMarker},
                      Spelling{"Trailing", true, true, TestImage::kTrailingMarker},
                      Spelling{"counter", false, false, 0}, Spelling{"Missing", false, false, 0},
                      Spelling{"Forwarded", false, false, 0}),
    SpellingName);

// Unload returns 1 only for a live handle of this registry. It returns 0 for an unknown, zero,
// negative or already unloaded handle, and the count is unchanged. After the real unload, GetProc
// on the stale handle gives null.
TEST_F(LoaderTest, UnloadOfAnUnknownHandleReturnsZeroAndChangesNothing)
{
    const int handle = lib_.Load(Save(BuildTestImage()).c_str(), "Entry");
    ASSERT_GT(handle, 0);
    EXPECT_EQ(lib_.Unload(handle + 1000), 0);
    EXPECT_EQ(lib_.Unload(0), 0);
    EXPECT_EQ(lib_.Unload(-1), 0);
    EXPECT_EQ(lib_.Count(), 1);
    EXPECT_NE(lib_.GetProc(handle, "Entry"), nullptr);
    EXPECT_EQ(lib_.Unload(handle), 1);
    EXPECT_EQ(lib_.Unload(handle), 0);
    EXPECT_EQ(lib_.GetProc(handle, "Entry"), nullptr);
    EXPECT_EQ(lib_.Count(), 0);
}

// Handle numbers keep rising across all PE_Lib instances and across unloads: after first is
// unloaded, the other registry gets a larger number and lib_ a larger one still. A registry
// resolves none of another registry's handles.
TEST_F(LoaderTest, HandleNumbersAreProcessWideAndNeverReused)
{
    const std::string path = Save(BuildTestImage());
    const int first = lib_.Load(path.c_str(), "Entry");
    ASSERT_GT(first, 0);
    ASSERT_EQ(lib_.Unload(first), 1);
    PE_Lib other;
    const int second = other.Load(path.c_str(), "Entry");
    const int third = lib_.Load(path.c_str(), "Entry");
    EXPECT_GT(second, first);
    EXPECT_GT(third, second);
    EXPECT_EQ(lib_.GetProc(second, "Entry"), nullptr);  // another registry's image
}

// Four threads run 25 load, resolve and unload cycles each, 100 in all, on the shared lib_. Every
// fresh copy must still start at kCounterValue while other threads write into their own copies.
// The registry must end empty.
TEST_F(LoaderTest, ConcurrentLoadsGetProcsAndUnloadsKeepTheRegistryConsistent)
{
    const std::string path = Save(BuildTestImage());
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                const int handle = lib_.Load(path.c_str(), "Counter");
                auto* counter = static_cast<uint32_t*>(lib_.GetProc(handle, "Counter"));
                if (!handle || !counter || *counter != TestImage::kCounterValue) ++failures;
                // If copies were shared, another thread's fresh Load would read 1000 + i here and
                // count a failure.
                if (counter) *counter = 1000 + uint32_t(i);  // private to this copy
                if (lib_.Unload(handle) != 1) ++failures;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(lib_.Count(), 0);
}

// --- Refusals ---------------------------------------------------------------------------

struct Damage {
    // Names the damage in failure messages and in the instance name. apply mutates a freshly built
    // image before it is saved.
    const char* what;
    std::function<void(TestImage&)> apply;
};

void PrintTo(const Damage& d, std::ostream* os)
{
    *os << d.what;
}

// gtest instance names allow only letters, digits and underscores, so every other character
// becomes '_'. For example, "no MZ" becomes "no_MZ". The cast to unsigned char keeps isalnum
// defined for negative char values.
std::string DamageName(const ::testing::TestParamInfo<Damage>& info)
{
    std::string name;
    for (const char* p = info.param.what; *p; ++p)
        name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

class RefusalTest : public LoaderTest, public ::testing::WithParamInterface<Damage> {};

// Each damaged image is saved as is. Load must return 0 and leave the registry empty.
TEST_P(RefusalTest, DamagedOrForeignImageGetsHandleZero)
{
    TestImage image = BuildTestImage();
    GetParam().apply(image);
    EXPECT_EQ(lib_.Load(Save(image).c_str(), "Entry"), 0) << GetParam().what;
    EXPECT_EQ(lib_.Count(), 0);
}

// File offset of the first section header, right after the optional header. Section headers are 40
// bytes each in the PE format, so kSection0 + 40 is the second one. Within a header, +8 is
// VirtualSize, +12 VirtualAddress and +20 PointerToRawData.
const size_t kSection0 = TestImage::kOptionalHeader + kPeOptionalHeaderSize;

// Offsets follow the PE format. In the file header, +0 is Machine, +2 NumberOfSections and +16
// SizeOfOptionalHeader; offset 60 holds the PE header's offset. A relocation block starts with its
// page RVA and its size. Each entry keeps its type in the top four bits and its page offset in the
// low twelve. In the export directory, +24 is NumberOfNames and +32 AddressOfNames.
INSTANTIATE_TEST_SUITE_P(
    Images, RefusalTest,
    ::testing::Values(
        Damage{"machine of the other width",
               [](TestImage& t) { t.Put16(TestImage::kFileHeader, PE_IMAGE_64 ? 0x14C : 0x8664); }},
        Damage{"non-x86 machine", [](TestImage& t) { t.Put16(TestImage::kFileHeader, 0xAA64); }},
        Damage{"optional header of the other width",
               [](TestImage& t) { t.Put16(TestImage::kFileHeader + 16, PE_IMAGE_64 ? 224 : 240); }},
        Damage{
            "optional header magic",
            [](TestImage& t) { t.Put16(TestImage::kOptionalHeader, PE_IMAGE_64 ? 0x10B : 0x20B); }},
        Damage{"no MZ", [](TestImage& t) { t.bytes[0] = 'Z'; }},
        Damage{"no PE signature", [](TestImage& t) { t.bytes[TestImage::kPeOffset + 2] = 'X'; }},
        Damage{"header offset past the end", [](TestImage& t) { t.Put32(60, 0x7FFFFFF0); }},
        Damage{"header offset leaves no room for the headers",
               [](TestImage& t) { t.Put32(60, uint32_t(t.bytes.size() - 100)); }},
        Damage{"file shorter than the DOS header", [](TestImage& t) { t.bytes.resize(40); }},
        Damage{"empty file", [](TestImage& t) { t.bytes.clear(); }},
        Damage{"truncated inside the headers", [](TestImage& t) { t.bytes.resize(200); }},
        Damage{"truncated inside the section table",
               [](TestImage& t) { t.bytes.resize(kSection0 + 60); }},
        Damage{"truncated inside section data", [](TestImage& t) { t.bytes.resize(0x700); }},
        Damage{"section data offset past the end",
               [](TestImage& t) { t.Put32(kSection0 + 40 + 20, 0x10000000); }},
        Damage{"no sections", [](TestImage& t) { t.Put16(TestImage::kFileHeader + 2, 0); }},
        Damage{"more sections than the file holds",
               [](TestImage& t) { t.Put16(TestImage::kFileHeader + 2, 90); }},
        Damage{"huge section", [](TestImage& t) { t.Put32(kSection0 + 8, 0xFFFFF000); }},
        Damage{"overlapping sections",
               [](TestImage& t) { t.Put32(kSection0 + 40 + 12, TestImage::kTextRva + 0x800); }},
        Damage{"relocation block shorter than its header",
               [](TestImage& t) { t.Put32(TestImage::kRelocRaw + 4, 4); }},
        Damage{"relocation block longer than the directory",
               [](TestImage& t) { t.Put32(TestImage::kRelocRaw + 4, 0x100); }},
        Damage{"unknown relocation type",
               [](TestImage& t) { t.Put16(t.RelocationEntry(0), uint16_t((5 << 12) | 8)); }},
        Damage{"relocation of the other width",
               [](TestImage& t) {
                   // The type written depends on PE_IMAGE_64; the page offset stays 8.
                   t.Put16(t.RelocationEntry(0), uint16_t(((PE_IMAGE_64 ? 11 : 10) << 12) | 8));
               }},
        Damage{"relocation in a page without a block",
               [](TestImage& t) { t.Put32(TestImage::kRelocRaw, 0x9000); }},
        Damage{"relocation reaching past its block",
               [](TestImage& t) {
                   // The type matches the image's pointer width. A four- or eight-byte field at
                   // 0xFFE ends at 0x1002 or 0x1006, past the 0x1000-byte page the block covers.
                   t.Put16(t.RelocationEntry(0), uint16_t((PE_IMAGE_64 ? 10 : 3) << 12 | 0xFFE));
               }},
        Damage{"relocated address outside the image",
               [](TestImage& t) {
                   // Stores ImageBase() + 0x9000 in the pointer slot's raw bytes. On a 32-bit
                   // image only the first four bytes are copied, which on little-endian x86 are
                   // the low half.
                   const uint64_t outside = t.ImageBase() + 0x9000;
                   memcpy(&t.bytes[TestImage::kDataRaw + TestImage::kPointerOffset], &outside,
                          PE_IMAGE_64 ? 8 : 4);
               }},
        Damage{"no export directory", [](TestImage& t) { t.Put32(t.DataDirectory(0), 0); }},
        Damage{"export directory outside the image",
               [](TestImage& t) { t.Put32(t.DataDirectory(0), 0x8000); }},
        Damage{"name table outside the image",
               [](TestImage& t) { t.Put32(t.ExportDirectory() + 32, 0x7FF0); }},
        Damage{"name count beyond the name table's block",
               [](TestImage& t) { t.Put32(t.ExportDirectory() + 24, 0x40000000); }},
        Damage{"ordinal beyond the function table",
               [](TestImage& t) { t.Put16(t.ExportDirectory() + 0x80 + 2, 9); }},
        Damage{"function address outside the image",
               [](TestImage& t) { t.Put32(t.ExportDirectory() + 0x40 + 4, 0x9000); }}),
    DamageName);

// Load returns 0 for a file that is not there, for a null path and for a 400-character name of no
// existing file.
TEST_F(LoaderTest, MissingFileGetsHandleZero)
{
    EXPECT_EQ(lib_.Load(folder_.File("absent.dll").c_str(), "Entry"), 0);
    EXPECT_EQ(lib_.Load(nullptr, "Entry"), 0);
    EXPECT_EQ(lib_.Load(std::string(400, 'a').c_str(), "Entry"), 0);
}

// A failed map gives back everything it had taken.
std::atomic<long> g_liveRegions{0};
// Shared by the wrappers below. g_liveRegions rises on each reserve and falls on each release, so
// 0 means every reserved region was given back. g_commits only grows and is never reset, so later
// checks use running totals.
std::atomic<long> g_commits{0};
// Each wrapper counts, then forwards to the matching function of PE_File::Memory().
void* CountingReserve(size_t size)
{
    ++g_liveRegions;
    return PE_File::Memory().reserve(size);
}
void* CountingCommit(void* at, size_t size)
{
    ++g_commits;
    return PE_File::Memory().commit(at, size);
}
void CountingRelease(void* region, size_t size)
{
    --g_liveRegions;
    PE_File::Memory().release(region, size);
}

TEST(PeImage, FailedMapReleasesEverythingItCommitted)
{
    const PE_Memory counting = {CountingReserve, CountingCommit, CountingRelease};
    TestImage t = BuildTestImage();
    {
        PE_Image image;
        // A successful map reserves one region and commits once per section, five commits for this
        // image.
        ASSERT_TRUE(image.Map(t.bytes.data(), t.bytes.size(), counting));
        EXPECT_EQ(g_liveRegions.load(), 1);
        EXPECT_EQ(g_commits.load(), 5);  // every section, the uninitialised one included
    }
    // Leaving the scope destroyed the image, which released its region.
    EXPECT_EQ(g_liveRegions.load(), 0);
    // Relocation fails after every section was committed.
    t.Put16(t.RelocationEntry(0), uint16_t((5 << 12) | 8));
    // The second map commits all five sections again, bringing the total to 10, before relocation
    // fails. It must still release its region and report that it is not mapped.
    PE_Image image;
    EXPECT_FALSE(image.Map(t.bytes.data(), t.bytes.size(), counting));
    EXPECT_FALSE(image.IsMapped());
    EXPECT_EQ(g_commits.load(), 10);
    EXPECT_EQ(g_liveRegions.load(), 0);
}

// Translate turns an RVA into an address in the mapped copy. The text and data blocks keep the
// same distance as their RVAs.
TEST(PeImage, SectionBlocksKeepTheirRelativeDistances)
{
    const TestImage t = BuildTestImage();
    PE_Image image;
    ASSERT_TRUE(image.Map(t.bytes.data(), t.bytes.size(), PE_File::Memory()));
    const unsigned char* text = image.Translate(TestImage::kTextRva);
    const unsigned char* data = image.Translate(TestImage::kDataRva);
    ASSERT_NE(text, nullptr);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data - text, ptrdiff_t(TestImage::kDataRva - TestImage::kTextRva));
}

// Translate(rva, size) gives null unless the whole range lies inside one section's block. kDataRva
// + 0xFFF is the block's last byte, since adding 1 and subtracting 0x1000 lands on its start. A
// four-byte read at 0xFFE crosses the end. RVA 0x500 lies in the headers and 0x9000 lies beyond
// every block.
TEST(PeImage, TranslatesOnlyAddressesInsideASectionBlock)
{
    const TestImage t = BuildTestImage();
    PE_Image image;
    ASSERT_TRUE(image.Map(t.bytes.data(), t.bytes.size(), PE_File::Memory()));
    EXPECT_NE(image.Translate(TestImage::kDataRva), nullptr);
    EXPECT_EQ(image.Translate(TestImage::kDataRva + 0xFFF) + 1 - 0x1000,
              image.Translate(TestImage::kDataRva));
    EXPECT_EQ(image.Translate(TestImage::kDataRva + 0x1000 - 2, 4),
              nullptr);                          // crosses the block end
    EXPECT_EQ(image.Translate(0x500), nullptr);  // headers
    EXPECT_EQ(image.Translate(0x9000), nullptr);
    // The uninitialised section has a zero-filled block.
    const unsigned char* bss = image.Translate(TestImage::kBssRva, 0x100);
    ASSERT_NE(bss, nullptr);
    EXPECT_EQ(bss[0], 0);
    EXPECT_EQ(bss[0xFF], 0);
}

}  // namespace
