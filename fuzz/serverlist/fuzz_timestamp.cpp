// Fuzz target of the timestamp reader (the "timestamp" file a server hands out), held against
// the C library: a text of at most 64 bytes reads as strtoll reads it in base 10 (blanks, a
// sign, digits, saturating at the 64-bit limits), a longer one as 0; and the file reader gives
// for a file of these bytes what the text reader gives for the bytes.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "ServerTimestamp.h"

namespace {

void Require(bool condition)
{
    if (!condition) std::abort();
}

// One scratch file for the whole run, removed at exit.
class ScratchFile {
public:
    ScratchFile()
    {
        char pattern[] = "/tmp/tavro-fuzz-timestamp-XXXXXX";
        const int fd = ::mkstemp(pattern);
        Require(fd >= 0);
        ::close(fd);
        path_ = pattern;
    }
    ~ScratchFile() { std::remove(path_.c_str()); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

std::int64_t Reference(const std::string& text)
{
    if (text.size() > tavro::kMaxTimestampFileSize) return 0;
    errno = 0;
    return std::strtoll(text.c_str(), nullptr, 10);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ScratchFile scratch;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::int64_t value = tavro::TimestampFromText(text);
    Require(value == Reference(text));

    std::FILE* file = std::fopen(scratch.Path().c_str(), "wb");
    Require(file != nullptr);
    Require(std::fwrite(data, 1, size, file) == size);
    Require(std::fclose(file) == 0);
    Require(tavro::ReadTimestampFile(scratch.Path()) == value);
    return 0;
}
