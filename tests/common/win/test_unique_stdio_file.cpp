// The C stream owner (the portable one of the owners) closes its stream exactly once: when the
// last owner ends the buffered text is in the file and nothing holds the file open any more,
// while a released stream stays open.
#include "UniqueHandle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#ifdef _WIN32
#include <share.h>
#else
#include <fcntl.h>
#endif

namespace {

std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether a stream of this process still holds the file: on Windows an exclusive open is
// refused while a stream has it open; elsewhere the stream's descriptor is still valid.
class OpenProbe {
public:
    OpenProbe(const std::string& path, std::FILE* stream) : path_(path)
    {
#ifndef _WIN32
        descriptor_ = fileno(stream);
#else
        (void)stream;
#endif
    }
    bool HeldOpen() const
    {
#ifdef _WIN32
        tavro::UniqueStdioFile exclusive(_fsopen(path_.c_str(), "rb", _SH_DENYRW));
        return !exclusive;
#else
        return fcntl(descriptor_, F_GETFD) != -1;
#endif
    }

private:
    std::string path_;
    int descriptor_ = -1;
};

TEST(UniqueStdioFile, ClosesOnceWhenTheLastOwnerEnds)
{
    const std::string path = ::testing::TempDir() + "tavro_unique_stdio_close.txt";
    {
        tavro::UniqueStdioFile file(std::fopen(path.c_str(), "wb"));
        ASSERT_TRUE(file);
        const OpenProbe probe(path, file.get());
        ASSERT_GE(std::fputs("buffered text", file.get()), 0);
        tavro::UniqueStdioFile moved(std::move(file));
        EXPECT_FALSE(file);
        EXPECT_TRUE(probe.HeldOpen());
        {
            tavro::UniqueStdioFile last(std::move(moved));
        }
        EXPECT_FALSE(probe.HeldOpen());
    }
    EXPECT_EQ(Contents(path), "buffered text");
    std::remove(path.c_str());
}

TEST(UniqueStdioFile, ReleasedStreamStaysOpenAndAFailedOpenIsNone)
{
    tavro::UniqueStdioFile missing(
        std::fopen((::testing::TempDir() + "tavro_no_such_folder/x.txt").c_str(), "rb"));
    EXPECT_FALSE(missing);

    const std::string path = ::testing::TempDir() + "tavro_unique_stdio_release.txt";
    std::FILE* raw = nullptr;
    {
        tavro::UniqueStdioFile file(std::fopen(path.c_str(), "wb"));
        ASSERT_TRUE(file);
        raw = file.release();
        EXPECT_FALSE(file);
    }
    const OpenProbe probe(path, raw);
    EXPECT_TRUE(probe.HeldOpen());
    tavro::UniqueStdioFile again(raw);
    again.reset();
    EXPECT_FALSE(again);
    EXPECT_FALSE(probe.HeldOpen());
    std::remove(path.c_str());
}

}  // namespace
