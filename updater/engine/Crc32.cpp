// The table-driven CRC-32 of the updater. The tables are built once on first use; the main
// loop consumes 16 bytes per step with sixteen derived tables ("slicing"), which gives the
// same values as the one-table byte loop, only faster.
#include "Crc32.h"

#include <cstring>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdio>
#endif

namespace {

// Table t[0] is the per-byte table of the reflected polynomial 0xEDB88320; each t[s][i] is
// t[s-1][i] advanced through one more zero byte, so t[s] gives byte i's contribution when s
// further bytes follow it in the block.
struct CrcTables {
    uint32_t t[16][256];
    CrcTables()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : (c >> 1);
            t[0][i] = c;
        }
        for (uint32_t i = 0; i < 256; ++i)
            for (int s = 1; s < 16; ++s)
                t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    }
};

const CrcTables& Tables()
{
    // The function-local static is built on the first call only, and C++11 makes that first
    // initialization thread-safe.
    static const CrcTables tables;
    return tables;
}

inline uint32_t Load32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

uint32_t Crc32Update(uint32_t crc, const void* data, size_t size)
{
    const auto& T = Tables().t;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    // Because of the invert on entry and exit, a caller starts with 0 and passes the previous
    // result to continue. An empty input returns the crc unchanged, e.g. 0 stays 0.
    crc = ~crc;
    while (size >= 16) {
        // The 32-bit register overlaps only the first four bytes, so only a takes crc. Load32
        // reads little-endian on any host, and the byte at offset j uses table 15-j because 15-j
        // bytes of the block follow it.
        uint32_t a = Load32(p) ^ crc, b = Load32(p + 4), c = Load32(p + 8), d = Load32(p + 12);
        crc = T[15][a & 0xFF] ^ T[14][(a >> 8) & 0xFF] ^ T[13][(a >> 16) & 0xFF] ^ T[12][a >> 24] ^
              T[11][b & 0xFF] ^ T[10][(b >> 8) & 0xFF] ^ T[9][(b >> 16) & 0xFF] ^ T[8][b >> 24] ^
              T[7][c & 0xFF] ^ T[6][(c >> 8) & 0xFF] ^ T[5][(c >> 16) & 0xFF] ^ T[4][c >> 24] ^
              T[3][d & 0xFF] ^ T[2][(d >> 8) & 0xFF] ^ T[1][(d >> 16) & 0xFF] ^ T[0][d >> 24];
        p += 16;
        size -= 16;
    }
    // The 0 to 15 bytes left over go through the one-table loop.
    while (size--)
        crc = (crc >> 8) ^ T[0][(crc ^ *p++) & 0xFF];
    return ~crc;
}

bool FileCrc32(const std::string& path, uint32_t& crc)
{
    // Larger blocks than the classic 1 KiB: fewer system calls, same result.
    std::vector<unsigned char> buffer(64 * 1024);
    uint32_t value = 0;
#ifdef _WIN32
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    struct Closer { HANDLE h; ~Closer() { CloseHandle(h); } } closer{h};
    for (;;) {
        DWORD got = 0;
        // On a read error crc is left untouched, because it is only assigned after the whole file
        // has been read.
        if (!ReadFile(h, buffer.data(), DWORD(buffer.size()), &got, nullptr))
            return false;
        // A file of zero bytes reaches this at once, so crc becomes 0.
        if (got == 0)
            break;
        value = Crc32Update(value, buffer.data(), got);
    }
#else
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    struct Closer { std::FILE* f; ~Closer() { std::fclose(f); } } closer{f};
    for (;;) {
        size_t got = std::fread(buffer.data(), 1, buffer.size(), f);
        if (got == 0) {
            if (std::ferror(f))
                return false;
            break;
        }
        value = Crc32Update(value, buffer.data(), got);
    }
#endif
    crc = value;
    return true;
}
