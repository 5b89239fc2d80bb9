// Small file fixtures for the unpack and patch tests: a private folder per test and helpers
// that write and read whole files.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace unpacktest {

// Owns a uniquely named folder under the current working directory, made on construction and
// removed with all its contents on destruction. It cannot be copied, so only one object removes
// the folder.
class TempFolder {
public:
    TempFolder()
    {
        std::random_device rd;
        // The name comes from two draws of std::random_device, giving a form such as
        // tvtmp_<n>_<m>.
        path_ = std::filesystem::current_path() /
                ("tvtmp_" + std::to_string(rd()) + "_" + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder()
    {
        std::error_code ec;
        // The error_code overload is used so that a failed removal does not throw from the
        // destructor.
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    // Only joins the name onto the folder path and creates nothing, so tests can pass the result
    // to WriteFile or fopen.
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline void WriteFile(const std::string& path, const std::string& data)
{
    // Binary mode keeps bytes exact with no newline translation, and trunc replaces any earlier
    // content.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(data.data(), std::streamsize(data.size()));
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    // Copies the whole stream, so a file that cannot be opened yields an empty string.
    s << f.rdbuf();
    return s.str();
}

// Owns a FILE*.
struct File {
    std::FILE* f;
    // f is null when fopen fails, and the destructor checks for that before fclose.
    File(const std::string& path, const char* mode) : f(std::fopen(path.c_str(), mode)) {}
    ~File()
    {
        if (f) std::fclose(f);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
};

// Compressible but varied content of the given size.
inline std::string SampleData(size_t size, unsigned seed = 1)
{
    std::mt19937 gen(seed);
    std::string words[] = {"alpha ", "beta ", "gamma ", "delta\n", "epsilon ", "zeta "};
    std::string s;
    while (s.size() < size) {
        s += words[gen() % 6];
        // About one word in seven is followed by an arbitrary byte, which may be zero or
        // non-ASCII, so the data is not plain text.
        if (gen() % 7 == 0) s += char(gen() & 0xFF);
    }
    // The loop can overshoot by a word and a byte, so resize trims the result to exactly size;
    // size 0 gives an empty string.
    s.resize(size);
    return s;
}

}  // namespace unpacktest
