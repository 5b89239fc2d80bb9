// Whole files for tests: write a text as a file, read a file back as a text, and an owner for
// a C stream that the code under test reads or writes through.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace tvtest {

// Writes data as the whole file (binary, replacing what was there); false when the file could
// not be made or written completely.
bool WriteFile(const std::filesystem::path& path, const std::string& data);
// The whole file as bytes; empty when it is missing or cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// Owns a FILE* from fopen and closes it once.
class StdioFile {
public:
    StdioFile(const std::string& path, const char* mode);
    ~StdioFile();
    StdioFile(const StdioFile&) = delete;
    StdioFile& operator=(const StdioFile&) = delete;
    std::FILE* get() const { return f_; }
    explicit operator bool() const { return f_ != nullptr; }

private:
    std::FILE* f_;
};

}  // namespace tvtest
