// What the calling-convention check reads from the win32 build: the declarations (from the
// object the win32 compiler made of ConventionDeclarations.cpp), and the functions of the
// compiled objects and images with every return instruction and the argument bytes it
// removes, from the 32-bit disassembler.
#pragma once

#include "ConventionDeclarations.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tv32 {

// The declared entries of a COFF object holding TAVRO_DECLARED_ENTRIES; false with the
// reason when it cannot be read.
bool ReadDeclaredEntries(const std::string& objectPath, std::vector<DeclaredEntry>* entries,
                         std::string* error);

// One function of a disassembly: its symbol as the object names it (decoration included),
// where it starts, how long it is, and the bytes each of its returns removes.
struct DisassembledFunction {
    std::string symbol;
    uint64_t start = 0;
    uint64_t size = 0;
    std::vector<uint32_t> returnPops;
};

// Disassembles a whole object file, or an address range of an image (stop > start).
bool Disassemble(const std::string& file, std::vector<DisassembledFunction>* functions,
                 std::string* error, uint64_t start = 0, uint64_t stop = 0);

// The name a 32-bit MinGW object gives a C function of that convention: "_name" under the C
// convention, "_name@bytes" when the callee removes its arguments (stdcall).
std::string DecoratedCName(const std::string& name, const DeclaredEntry& declared);
// The suffix a decorated C++ name ends with under the declaration ("" or "@bytes").
std::string DecorationSuffix(const DeclaredEntry& declared);

}  // namespace tv32
