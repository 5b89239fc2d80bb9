// Small file fixtures for the unpack and patch tests: the shared temporary folder and file
// helpers under the names these tests use, and sample content.
#pragma once

#include "TempFolder.h"
#include "TestFiles.h"
#include "UniqueHandle.h"

#include <random>
#include <string>

namespace unpacktest {

using tvtest::ReadFile;
using StdioFile = tavro::UniqueStdioFile;
using tvtest::TempFolder;
using tvtest::WriteFile;

// Compressible but varied content of the given size.
inline std::string SampleData(size_t size, unsigned seed = 1)
{
    std::mt19937 gen(seed);
    std::string words[] = {"alpha ", "beta ", "gamma ", "delta\n", "epsilon ", "zeta "};
    std::string s;
    while (s.size() < size) {
        s += words[gen() % 6];
        if (gen() % 7 == 0) s += char(gen() & 0xFF);
    }
    s.resize(size);
    return s;
}

}  // namespace unpacktest
