// Whole files for tests: write a text as a file, read a file back as a text. (Streams the code
// under test reads or writes through are held by tavro::UniqueStdioFile.)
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

}  // namespace tvtest
