// CRC-32 of memory blocks and files: the standard check values, any split of the input, and
// files that cannot be read.
#include "Crc32.h"
#include "UnpackTestFiles.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace unpacktest;

namespace {

// Reference CRC-32 computed one bit at a time. It starts from all ones and xors each byte into the
// low bits. For each of the eight bits it shifts right, xoring in 0xEDB88320 when the bit shifted
// out was 1, and it inverts the result at the end. Crc32Update must match this for any input.
uint32_t BitwiseCrc(const std::string& s)
{
    uint32_t c = 0xFFFFFFFF;
    for (unsigned char b : s) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
}

}  // namespace

TEST(Crc32, KnownCheckValues)
{
    struct {
        const char* text;
        uint32_t crc;
    } cases[] = {
        {"", 0x00000000u},
        {"a", 0xE8B7BE43u},
        {"123456789", 0xCBF43926u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    // The seed 0 stands for "no bytes yet", so the empty text must come out as 0.
    for (const auto& c : cases)
        EXPECT_EQ(Crc32Update(0, c.text, std::strlen(c.text)), c.crc) << c.text;
}

TEST(Crc32, SlicedLoopMatchesBitwiseDefinitionForEveryLengthAndSplit)
{
    std::string data = SampleData(300, 7);
    // Lengths 0, 7, 14, … 294 are each checked whole and split at a third (294 gives cut 98). The
    // first result, passed as the seed of the second call, must continue the same CRC.
    for (size_t len = 0; len <= data.size(); len += 7) {
        std::string part = data.substr(0, len);
        uint32_t whole = Crc32Update(0, part.data(), part.size());
        ASSERT_EQ(whole, BitwiseCrc(part)) << len;
        size_t cut = len / 3;
        uint32_t split =
            Crc32Update(Crc32Update(0, part.data(), cut), part.data() + cut, len - cut);
        ASSERT_EQ(split, whole) << len;
    }
}

TEST(Crc32, LongBlocksAtEveryAlignmentMatchTheDefinition)
{
    std::string data = SampleData(5000, 11);
    // Starting offsets 0 to 16 move the block against memory alignment. Lengths just below, at and
    // above 64 and 128, plus odd larger ones, leave every kind of remainder after whole blocks.
    for (size_t offset = 0; offset < 17; ++offset)
        for (size_t len : {size_t(63), size_t(64), size_t(65), size_t(127), size_t(128),
                           size_t(1000), size_t(4093)}) {
            std::string part = data.substr(offset, len);
            ASSERT_EQ(Crc32Update(0, part.data(), part.size()), BitwiseCrc(part))
                << offset << " " << len;
            // The cut at len / 2 + 3 gives 34 for 63 and 2049 for 4093, so the split rarely falls
            // on a block boundary.
            size_t cut = len / 2 + 3;
            ASSERT_EQ(Crc32Update(Crc32Update(0, part.data(), cut), part.data() + cut, len - cut),
                      BitwiseCrc(part))
                << offset << " " << len;
        }
}

TEST(Crc32, FileCrcCoversTheWholeFileAcrossBlocks)
{
    TempFolder dir;
    // 200000 bytes, so FileCrc32 has to read the file in several pieces. The empty file must give
    // 0, the same as the empty text.
    std::string data = SampleData(200000, 3);
    WriteFile(dir.File("f.bin"), data);
    uint32_t crc = 0;
    ASSERT_TRUE(FileCrc32(dir.File("f.bin"), crc));
    EXPECT_EQ(crc, BitwiseCrc(data));
    WriteFile(dir.File("empty"), "");
    ASSERT_TRUE(FileCrc32(dir.File("empty"), crc));
    EXPECT_EQ(crc, 0u);
}

TEST(Crc32, FileCrcFailsForMissingFileAndFolder)
{
    TempFolder dir;
    // The CRC is preset to 0x1234 so that the final check proves a failing FileCrc32 leaves its
    // output untouched. The second call passes the folder itself rather than a file.
    uint32_t crc = 0x1234;
    EXPECT_FALSE(FileCrc32(dir.File("absent"), crc));
    EXPECT_FALSE(FileCrc32(dir.Path().string(), crc));
    EXPECT_EQ(crc, 0x1234u);
}
