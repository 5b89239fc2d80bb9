// Virus-base headers and the order in which the pool loads the bases of a folder.
#include "ScanFixture.h"

#include <gmock/gmock.h>

#include <cstring>

using namespace tavro;
using namespace tavro::test;

namespace {

void Put16(unsigned char* p, uint16_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void Put32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// 512 bytes with a header at the given offset.
std::vector<unsigned char> HeaderAt(size_t at, const char* marker = "nayk")
{
    std::vector<unsigned char> data(512, 0xEE);
    if (at + 4 <= data.size()) memcpy(&data[at], "ITVR", 4);
    if (at + 48 <= data.size()) memcpy(&data[at + 44], marker, 4);
    if (at + 96 <= data.size()) {
        Put32(&data[at + 64], 1234);
        Put16(&data[at + 68], 300);
        Put16(&data[at + 70], 0x2005);
        Put16(&data[at + 88], 7);
        Put16(&data[at + 90], 0x8000);
        Put32(&data[at + 92], 1796083200);
    }
    return data;
}

TEST(BaseHeader, IsFoundWhereverItsWholeLiesInTheFirst512Bytes)
{
    const struct {
        size_t at;
        const char* marker;
        size_t size;
        bool valid;
    } cases[] = {
        {0, "nayk", 512, true},    {416, "nayk", 512, true},  // ends exactly at byte 512
        {417, "nayk", 512, false},                            // would end past the first 512 bytes
        {0, "NAYK", 512, false},                              // marker differs
        {0, "nayk", 95, false},                               // file shorter than a header
    };
    for (const auto& c : cases) {
        std::vector<unsigned char> data = HeaderAt(c.at, c.marker);
        BaseHeader h;
        EXPECT_EQ(ParseBaseHeader(data.data(), c.size, &h), c.valid) << "at " << c.at;
        if (!c.valid) continue;
        EXPECT_EQ(h.records, 1234u);
        EXPECT_EQ(h.key1, 300);
        EXPECT_EQ(h.key2, 0x2005);
        EXPECT_EQ(h.key3, 7);
        EXPECT_EQ(h.kindNumber, 0x8000);
        EXPECT_EQ(h.created, 1796083200u);
    }
}

BaseHeader Header(uint16_t key1, uint16_t key2, uint16_t key3, uint32_t created)
{
    BaseHeader h;
    h.key1 = key1;
    h.key2 = key2;
    h.key3 = key3;
    h.created = created;
    return h;
}

TEST(BaseOrder, NewEntryGoesBeforeTheFirstItIsNotSmallerThan)
{
    const struct {
        const char* what;
        BaseHeader added, existing;
        bool before;
    } cases[] = {
        {"larger first key", Header(20, 0, 0, 5), Header(10, 9, 9, 9), true},
        {"smaller first key", Header(10, 9, 9, 9), Header(20, 0, 0, 5), false},
        {"no times: low 13 bits of the second key", Header(5, 0x0003, 1, 0),
         Header(5, 0x2002, 9, 0), true},
        {"no times: bits above 13 do not count", Header(5, 0x2001, 9, 0), Header(5, 0x0002, 1, 0),
         false},
        {"a time: third key decides", Header(5, 0, 8, 1), Header(5, 0x1FFF, 7, 2), true},
        {"a time: second key ignored", Header(5, 0x1FFF, 7, 1), Header(5, 0, 8, 1), false},
        {"equal keys: the creation time", Header(5, 0, 7, 200), Header(5, 0, 7, 100), true},
        {"all equal: the new one first", Header(5, 1, 7, 100), Header(5, 1, 7, 100), true},
    };
    for (const auto& c : cases) EXPECT_EQ(BaseGoesBefore(c.added, c.existing), c.before) << c.what;
}

// A folder with the main base and two copies of one base: equal keys and times.
struct TwinBases : ScanCore {
    std::string bases;
    void Configure() override
    {
        bases = dir + "bases\\";
        CreateDirectoryA(bases.c_str(), nullptr);
        const std::string from = WinPath(TAVRO_TEST_BASES_DIR);
        CopyFileA((from + "tvrmain.vdb").c_str(), (bases + "tvrmain.vdb").c_str(), FALSE);
        for (const char* name : {"twin-a.vdb", "twin-b.vdb"})
            CopyFileA((from + "tvrtoday.vdb").c_str(), (bases + name).c_str(), FALSE);
        snprintf(cfg.BasesPath, sizeof cfg.BasesPath, "%s", bases.c_str());
    }
};

TEST_F(TwinBases, OfTwoEqualBasesTheOneListedLaterIsLoadedFirst)
{
    std::vector<std::string> listed;
    WIN32_FIND_DATAA fd;
    UniqueFindHandle h(FindFirstFileA((bases + "twin-*.vdb").c_str(), &fd));
    ASSERT_TRUE(h);
    do listed.push_back(fd.cFileName);
    while (FindNextFileA(h.get(), &fd));
    ASSERT_EQ(listed.size(), 2u);

    std::string text = LogText();
    size_t first = text.find(listed[0] + " 10 01 ");
    size_t second = text.find(listed[1] + " 10 01 ");
    ASSERT_NE(first, std::string::npos) << text;
    ASSERT_NE(second, std::string::npos) << text;
    EXPECT_LT(second, first) << "listed second, loaded first";
    EXPECT_LT(text.find("tvrmain.vdb 1000 00 "), second);
}

}  // namespace
