// UnpackLzmaStream: known and unknown sizes, end markers, and every error result.
#include "LzmaPack.h"
#include "LzmaUnpack.h"
#include "UnpackTestFiles.h"

#include <gtest/gtest.h>

using namespace unpacktest;

namespace {

class LzmaUnpack : public ::testing::Test {
protected:
    TempFolder dir;
    int Unpack(const std::string& container, std::string& out)
    {
        WriteFile(dir.File("in.lzma"), container);
        StdioFile f(std::fopen(dir.File("in.lzma").c_str(), "rb"));
        return UnpackLzmaStream(f.get(), out);
    }
};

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

INSTANTIATE_TEST_SUITE_P(Sizes, LzmaRoundTrip,
                         ::testing::Values(RoundTrip{"Empty", 0, true, false},
                                           RoundTrip{"SmallKnown", 100, true, false},
                                           RoundTrip{"ManyBlocksKnown", 300000, true, false},
                                           RoundTrip{"KnownWithEndMarker", 70000, true, true},
                                           RoundTrip{"UnknownUpToEndMarker", 300000, false, true},
                                           RoundTrip{"UnknownEmpty", 0, false, true},
                                           RoundTrip{"ExactlyOneOutputBlock", 32768, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LzmaUnpack, TruncatedHeaderGivesMinusOne)
{
    std::string container;
    ASSERT_TRUE(PackLzma("data", container));
    for (size_t cut : {0, 1, 5, 12}) {
        std::string out;
        EXPECT_EQ(Unpack(container.substr(0, cut), out), kLzmaTruncatedHeader) << cut;
    }
}

TEST_F(LzmaUnpack, InvalidPropertiesGiveMinusThree)
{
    std::string container;
    ASSERT_TRUE(PackLzma(SampleData(1000), container));
    container[0] = char(225);
    std::string out;
    EXPECT_EQ(Unpack(container, out), kLzmaBadProperties);
    container[0] = char(0xFF);
    EXPECT_EQ(Unpack(container, out), kLzmaBadProperties);
}

TEST_F(LzmaUnpack, StreamEndingBeforeKnownSizeIsCorrupt)
{
    std::string data = SampleData(100000, 9);
    std::string container;
    ASSERT_TRUE(PackLzma(data, container));
    std::string out;
    EXPECT_EQ(Unpack(container.substr(0, container.size() / 2), out), kLzmaCorrupt);

    // A declared size larger than the stream holds, the stream ending with its end marker.
    LzmaPackOptions opt;
    opt.endMarker = true;
    ASSERT_TRUE(PackLzma(data, container, opt));
    container[5] = char(0xFF);  // size now larger than the data
    container[6] = char(0xFF);
    out.clear();
    EXPECT_EQ(Unpack(container, out), kLzmaCorrupt);
}

TEST_F(LzmaUnpack, UnknownSizeWithoutEndMarkerIsCorrupt)
{
    std::string data = SampleData(50000, 4);
    LzmaPackOptions opt;
    opt.knownSize = false;
    std::string container;
    ASSERT_TRUE(PackLzma(data, container, opt));
    std::string out;
    EXPECT_EQ(Unpack(container.substr(0, container.size() - 20), out), kLzmaCorrupt);
}

TEST_F(LzmaUnpack, GarbageStreamIsCorrupt)
{
    std::string container;
    ASSERT_TRUE(PackLzma(SampleData(5000), container));
    // The range coder's first byte must be zero; anything else is a data error.
    container[13] = char(0x55);
    std::string out;
    EXPECT_EQ(Unpack(container, out), kLzmaCorrupt);
}
