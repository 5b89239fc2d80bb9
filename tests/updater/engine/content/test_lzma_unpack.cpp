// UnpackLzmaStream: known and unknown sizes, end markers, and every error result.
#include "LzmaPack.h"
#include "LzmaUnpack.h"
#include "UnpackTestFiles.h"

#include <gtest/gtest.h>

#include <functional>

using namespace unpacktest;

namespace {

class LzmaUnpack : public ::testing::Test {
protected:
    TempFolder dir;
    // UnpackLzmaStream reads from a stdio FILE, so the container is written into the fixture's own
    // temporary folder and reopened for reading.
    int Unpack(const std::string& container, std::string& out)
    {
        WriteFile(dir.File("in.lzma"), container);
        StdioFile f(std::fopen(dir.File("in.lzma").c_str(), "rb"));
        return UnpackLzmaStream(f.get(), out);
    }
};

// knownSize means the header stores the unpacked size. endMarker means the packer ends the stream
// with an end marker.
struct RoundTrip {
    const char* name;
    size_t size;
    bool knownSize;
    bool endMarker;
};

class LzmaRoundTrip : public LzmaUnpack, public ::testing::WithParamInterface<RoundTrip> {};

}  // namespace

TEST_P(LzmaRoundTrip, DecodesToTheOriginalBytes)
{
    const RoundTrip& c = GetParam();
    // Seeding with the size gives each case different content.
    std::string data = SampleData(c.size, unsigned(c.size));
    LzmaPackOptions opt;
    opt.knownSize = c.knownSize;
    opt.endMarker = c.endMarker;
    opt.level = 3;
    opt.dictSize = 1u << 20;
    std::string container;
    ASSERT_TRUE(PackLzma(data, container, opt));
    std::string out;
    ASSERT_EQ(Unpack(container, out), kLzmaOk);
    EXPECT_EQ(out, data);
}

// Every unknown-size case also has an end marker, since without one the decoder cannot tell where
// the data stops (see UnknownSizeWithoutEndMarker below).
INSTANTIATE_TEST_SUITE_P(Sizes, LzmaRoundTrip,
                         ::testing::Values(RoundTrip{"Empty", 0, true, false},
                                           RoundTrip{"SmallKnown", 100, true, false},
                                           RoundTrip{"ManyBlocksKnown", 300000, true, false},
                                           RoundTrip{"KnownWithEndMarker", 70000, true, true},
                                           RoundTrip{"UnknownUpToEndMarker", 300000, false, true},
                                           RoundTrip{"UnknownEmpty", 0, false, true},
                                           RoundTrip{"ExactlyOneOutputBlock", 32768, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// A container of SampleData(size, seed), packed with or without a known size and end marker.
std::string Packed(size_t size, unsigned seed, bool knownSize = true, bool endMarker = false)
{
    LzmaPackOptions opt;
    opt.knownSize = knownSize;
    opt.endMarker = endMarker;
    std::string container;
    // EXPECT rather than ASSERT, because gtest allows ASSERT only in functions returning void.
    EXPECT_TRUE(PackLzma(SampleData(size, seed), container, opt));
    return container;
}

// The container's 13-byte header: properties (1), dictionary size (4), unpacked size (8).
constexpr size_t kPropertiesAt = 0, kSizeAt = 5, kFirstRangeByteAt = 13;

struct Damage {
    const char* name;
    // The container is built through a function, so packing happens when the test runs rather than
    // at static initialisation.
    std::function<std::string()> container;
    int result;
};

// The first four cases cut the container to 0, 1, 5 and 12 bytes, all short of the 13-byte header.
const Damage kDamages[] = {
    {"EmptyFile", [] { return Packed(4, 1).substr(0, 0); }, kLzmaTruncatedHeader},
    {"OneByte", [] { return Packed(4, 1).substr(0, 1); }, kLzmaTruncatedHeader},
    {"HeaderCutInTheDictionarySize", [] { return Packed(4, 1).substr(0, 5); },
     kLzmaTruncatedHeader},
    {"HeaderCutInTheSize", [] { return Packed(4, 1).substr(0, 12); }, kLzmaTruncatedHeader},
    {"PropertiesJustOutOfRange",
     [] {
         std::string c = Packed(1000, 1);
         // The properties byte is (pb * 5 + lp) * 9 + lc with pb ≤ 4, lp ≤ 4 and lc ≤ 8, so its
         // largest value is (4 * 5 + 4) * 9 + 8 = 224.
         c[kPropertiesAt] = char(225);  // lc/lp/pb give at most 224
         return c;
     },
     kLzmaBadProperties},
    {"PropertiesAllOnes",
     [] {
         std::string c = Packed(1000, 1);
         c[kPropertiesAt] = char(0xFF);
         return c;
     },
     kLzmaBadProperties},
    {"StreamEndingBeforeKnownSize",
     [] {
         const std::string c = Packed(100000, 9);
         // The header still declares 100000 bytes, but the range data stops halfway.
         return c.substr(0, c.size() / 2);
     },
     kLzmaCorrupt},
    {"DeclaredSizeBeyondTheEndMarker",
     [] {
         std::string c = Packed(100000, 9, true, true);
         // The size field is little-endian. 100000 is 0x000186A0, and setting the two low bytes to
         // FF gives 0x0001FFFF = 131071, so the end marker arrives before the declared size.
         c[kSizeAt] = char(0xFF);  // the size now larger than the data
         c[kSizeAt + 1] = char(0xFF);
         return c;
     },
     kLzmaCorrupt},
    {"UnknownSizeWithoutEndMarker",
     [] {
         const std::string c = Packed(50000, 4, false, true);
         // Dropping the last 20 bytes takes away the tail that holds the end marker, so an
         // unknown-size stream simply runs out.
         return c.substr(0, c.size() - 20);
     },
     kLzmaCorrupt},
    {"FirstRangeByteNotZero",
     [] {
         std::string c = Packed(5000, 1);
         c[kFirstRangeByteAt] = char(0x55);  // the range coder's first byte must be zero
         return c;
     },
     kLzmaCorrupt},
};

// Makes gtest print a failing parameter by its name instead of the raw bytes of a struct holding a
// std::function.
void PrintTo(const Damage& d, std::ostream* os)
{
    *os << d.name;
}

class LzmaDamage : public LzmaUnpack, public ::testing::WithParamInterface<Damage> {};

}  // namespace

TEST_P(LzmaDamage, DamagedContainerGivesItsError)
{
    std::string out;
    EXPECT_EQ(Unpack(GetParam().container(), out), GetParam().result);
}

// Each test is named after its case's name field, so a failure shows which damage it was.
INSTANTIATE_TEST_SUITE_P(Containers, LzmaDamage, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });
