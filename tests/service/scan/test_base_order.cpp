// The order in which the pool loads the bases of a folder, seen in its log (the header and
// order rules themselves are tested in tests/service/engine/test_base_header.cpp).
#include "ScanFixture.h"

#include <gmock/gmock.h>

#include <cstring>

using namespace tavro;
using namespace tavro::test;

namespace {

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
