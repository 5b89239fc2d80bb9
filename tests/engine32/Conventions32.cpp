// COFF reading of the declarations and parsing of the 32-bit disassembler's listing.
#include "Conventions32.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace tv32 {

namespace {

// Sizes the COFF format fixes: the file header, one section header, and one symbol-table record.
// Each auxiliary record of a symbol takes a further 18-byte slot.
constexpr uint32_t kCoffHeaderSize = 20;
constexpr uint32_t kCoffSectionSize = 40;
constexpr uint32_t kCoffSymbolSize = 18;

// Copies four bytes in host order, which matches the file's little-endian fields on an x86 host.
// Get16 builds its value from the two bytes explicitly.
uint32_t Get32(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t v;
    memcpy(&v, &b[at], 4);
    return v;
}

uint16_t Get16(const std::vector<uint8_t>& b, size_t at)
{
    return uint16_t(b[at] | b[at + 1] << 8);
}

// Wraps the text for the shell in single quotes, and writes each embedded quote as '\'' (close,
// escaped quote, reopen). For example, ab'c becomes 'ab'\''c'.
std::string Quote(const std::string& text)
{
    std::string q = "'";
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace

// Reads the whole file and takes four fields from the file header: the section count at offset 2,
// the symbol-table offset at 8, the symbol count at 12 and the optional-header size at 16. It then
// looks for the array's symbol and walks the records in its section's raw data.
bool ReadDeclaredEntries(const std::string& objectPath, std::vector<DeclaredEntry>* entries,
                         std::string* error)
{
    std::ifstream in(objectPath, std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    if (b.size() < kCoffHeaderSize) {
        *error = objectPath + ": not a COFF object (build the win32 build)";
        return false;
    }
    const uint16_t sections = Get16(b, 2);
    const uint32_t symbols = Get32(b, 8), symbolCount = Get32(b, 12);
    const uint16_t optional = Get16(b, 16);
    // The string table starts right after the last symbol record. The sum is taken in 64 bits so
    // that a large symbol count cannot wrap it.
    const uint64_t strings = uint64_t(symbols) + uint64_t(symbolCount) * kCoffSymbolSize;
    if (strings > b.size()) {
        *error = objectPath + ": symbol table past the end";
        return false;
    }
    // The 32-bit C symbol carries a leading underscore, so the name looked for is
    // "_tvDeclaredEntries".
    const std::string wanted = std::string("_") + TAVRO_DECLARED_ENTRIES;
    for (uint32_t i = 0; i < symbolCount; ++i) {
        const size_t s = symbols + size_t(i) * kCoffSymbolSize;
        std::string name;
        // A zero first word marks a long name, and the next word is its offset into the string
        // table.
        if (Get32(b, s) == 0) {  // long name in the string table
            const uint64_t at = strings + Get32(b, s + 4);
            for (uint64_t k = at; k < b.size() && b[k]; ++k) name.push_back(char(b[k]));
        } else {
            // A short name fills up to 8 bytes and needs no terminating NUL, hence strnlen.
            name.assign(reinterpret_cast<const char*>(&b[s]),
                        strnlen(reinterpret_cast<const char*>(&b[s]), 8));
        }
        const uint8_t auxCount = b[s + 17];
        if (name == wanted) {
            const uint32_t value = Get32(b, s + 8);
            const int16_t section = int16_t(Get16(b, s + 12));
            // Section numbers start at 1. Zero and the negative special values name no section, so
            // the search stops and the "no symbol" error is returned.
            if (section < 1 || section > sections) break;
            // Section headers follow the file header and the optional header. Within one, the
            // raw-data size sits at +16 and its file offset at +20.
            const size_t header =
                kCoffHeaderSize + optional + size_t(section - 1) * kCoffSectionSize;
            const uint32_t rawSize = Get32(b, header + 16), rawOffset = Get32(b, header + 20);
            entries->clear();
            // The symbol's value is its offset inside the section. Records are taken while a whole
            // one fits both in the section's raw data and in the file.
            for (uint64_t at = uint64_t(rawOffset) + value;
                 at + sizeof(DeclaredEntry) <= uint64_t(rawOffset) + rawSize &&
                 at + sizeof(DeclaredEntry) <= b.size();
                 at += sizeof(DeclaredEntry)) {
                DeclaredEntry e;
                memcpy(&e, &b[at], sizeof e);
                // The last byte is forced to NUL, so a name without an end cannot run past the
                // record.
                e.name[kDeclaredNameSize - 1] = '\0';
                // The all-zero record that closes tvDeclaredEntries has an empty name and ends the
                // list successfully.
                if (!e.name[0]) return true;
                entries->push_back(e);
            }
            *error = objectPath + ": the declared entries have no end";
            return false;
        }
        // Skips this symbol's auxiliary records so the next loop turn lands on a real symbol.
        i += auxCount;
    }
    *error = objectPath + ": no symbol " + wanted;
    return false;
}

// The listing of objdump -d: "ADDR <symbol>:" opens a function, "ADDR:\tBYTES\tINSN" is an
// instruction; ret and ret $N are the returns.
bool Disassemble(const std::string& file, std::vector<DisassembledFunction>* functions,
                 std::string* error, uint64_t start, uint64_t stop)
{
    // A width of 16 bytes keeps every x86 instruction (at most 15 bytes) on a single line, which
    // the byte count below relies on.
    std::string command = std::string(TAVRO_OBJDUMP32) + " -d --insn-width=16 ";
    if (stop > start) {
        char range[96];
        snprintf(range, sizeof range, "--start-address=0x%llx --stop-address=0x%llx ",
                 static_cast<unsigned long long>(start), static_cast<unsigned long long>(stop));
        command += range;
    }
    // Standard error is sent into the pipe so a failure message ends up in text.
    command += Quote(file) + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        *error = "cannot run the disassembler";
        return false;
    }
    std::string text;
    char chunk[4096];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) text.append(chunk, n);
    if (pclose(pipe) != 0) {
        *error = "the disassembler failed on " + file + ": " + text.substr(0, 400);
        return false;
    }
    functions->clear();
    if (stop > start) {  // a range of a stripped image: one function without a symbol
        DisassembledFunction range;
        range.symbol = "range";
        range.start = start;
        functions->push_back(range);
    }
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        unsigned long long address;
        char symbol[1024];
        // Matches a function heading such as "00401000 <_name@8>:".
        if (sscanf(line.c_str(), "%llx <%1023[^>]>:", &address, symbol) == 2) {
            DisassembledFunction f;
            f.symbol = symbol;
            f.start = address;
            functions->push_back(f);
            continue;
        }
        // Instruction lines hold ":\t". Lines before the first function, and any other text, are
        // skipped.
        const size_t colon = line.find(":\t");
        if (functions->empty() || colon == std::string::npos) continue;
        address = strtoull(line.c_str(), nullptr, 16);
        const size_t bytesEnd = line.find('\t', colon + 2);
        const std::string bytes = line.substr(
            colon + 2, bytesEnd == std::string::npos ? std::string::npos : bytesEnd - colon - 2);
        size_t count = 0;
        // Each byte is printed as two hex digits and a space. So "c2 08 00 " counts 3, and the
        // size becomes the end of this instruction minus the function start.
        for (size_t k = 0; k + 1 < bytes.size(); k += 3)
            if (isxdigit(static_cast<unsigned char>(bytes[k]))) ++count;
        DisassembledFunction& f = functions->back();
        f.size = address + count - f.start;
        if (bytesEnd == std::string::npos) continue;
        std::string insn = line.substr(bytesEnd + 1);
        for (const char* prefix : {"repz ", "rep ", "bnd "})
            if (insn.rfind(prefix, 0) == 0) insn = insn.substr(strlen(prefix));
        // Keeps only "ret", "retl" and "retw" (after the prefixes are stripped), and skips forms
        // like "retf" or "retq".
        if (insn.rfind("ret", 0) != 0 ||
            (insn.size() > 3 && isalpha(insn[3]) && insn[3] != 'l' && insn[3] != 'w'))
            continue;
        const size_t dollar = insn.find('$');
        // "ret    $0x8" gives 8, because strtoul with base 16 accepts the 0x prefix. A bare ret
        // records 0.
        f.returnPops.push_back(dollar == std::string::npos
                                   ? 0
                                   : uint32_t(strtoul(insn.c_str() + dollar + 1, nullptr, 16)));
    }
    return true;
}

std::string DecorationSuffix(const DeclaredEntry& declared)
{
    return declared.calleeCleans ? "@" + std::to_string(declared.argumentBytes) : std::string();
}

// With 12 callee-removed bytes, for example, this gives "_DllGetClassObject@12".
std::string DecoratedCName(const std::string& name, const DeclaredEntry& declared)
{
    return "_" + name + DecorationSuffix(declared);
}

}  // namespace tv32
