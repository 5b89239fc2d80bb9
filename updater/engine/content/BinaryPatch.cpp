// ApplyBinaryPatch: in memory, old file read whole, every block bounds-checked, and every
// block required to be used up exactly.
#include "BinaryPatch.h"

#include <cstring>
#include <memory>
#include <new>

int64_t ReadPatchNumber(const unsigned char* p)
{
    int64_t magnitude =
        int64_t(p[0]) | int64_t(p[1]) << 8 | int64_t(p[2]) << 16 | int64_t(p[3] & 0x7F) << 24;
    return (p[7] & 0x80) ? -magnitude : magnitude;
}

void WritePatchNumber(int64_t value, unsigned char* p)
{
    uint64_t magnitude = uint64_t(value < 0 ? -value : value);
    for (int i = 0; i < 8; ++i) p[i] = (unsigned char)(magnitude >> (8 * i));
    if (value < 0) p[7] |= 0x80;
}

namespace {

// A block of the patch read front to back.
struct Block {
    const unsigned char* data;
    size_t size;
    size_t pos = 0;
    size_t Left() const { return size - pos; }
    bool Take(size_t n, const unsigned char*& where)
    {
        if (n > Left()) return false;
        where = data + pos;
        pos += n;
        return true;
    }
};

// The whole old file, in a buffer that is not cleared first (it is overwritten at once).
bool ReadOldFile(std::FILE* f, std::unique_ptr<unsigned char[]>& old, size_t& oldSize)
{
    if (std::fseek(f, 0, SEEK_END) != 0) return false;
    long size = std::ftell(f);
    if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) return false;
    old.reset(new (std::nothrow) unsigned char[size_t(size) + 1]);
    if (!old) return false;
    oldSize = size_t(size);
    return size == 0 || std::fread(old.get(), 1, oldSize, f) == oldSize;
}

}  // namespace

int ApplyBinaryPatch(std::FILE* oldFile, const std::string& patch, std::string& out)
{
    if (!oldFile) return kPatchNoArgument;
    if (patch.size() < kPatchHeaderSize) return kPatchCorrupt;

    const unsigned char* p = reinterpret_cast<const unsigned char*>(patch.data());
    bool threeNumbers;
    if (std::memcmp(p, "BSDIFF40", 8) == 0)
        threeNumbers = true;
    else if (std::memcmp(p, "BSDIFF30", 8) == 0 || std::memcmp(p, "QSUFDIFF", 8) == 0)
        threeNumbers = false;
    else
        return kPatchCorrupt;

    int64_t ctrlLen = ReadPatchNumber(p + 8);
    int64_t diffLen = ReadPatchNumber(p + 16);
    int64_t newLen = ReadPatchNumber(p + 24);
    if (ctrlLen < 0 || diffLen < 0 || newLen < 0) return kPatchCorrupt;
    uint64_t body = patch.size() - kPatchHeaderSize;
    if (threeNumbers) {
        if (uint64_t(ctrlLen) + uint64_t(diffLen) > body) return kPatchCorrupt;
    } else if (uint64_t(ctrlLen) + uint64_t(diffLen) != body) {
        return kPatchCorrupt;
    }

    Block ctrl{p + kPatchHeaderSize, size_t(ctrlLen)};
    Block diff{ctrl.data + ctrl.size, size_t(diffLen)};
    Block extra{diff.data + diff.size, threeNumbers ? size_t(body - ctrl.size - diff.size) : 0};

    // Every new byte comes from the difference or the extra block: a longer new file can only
    // end in a short read, so it is refused before anything is allocated.
    if (uint64_t(newLen) > uint64_t(diff.size) + extra.size) return kPatchCorrupt;

    std::unique_ptr<unsigned char[]> old;
    size_t oldBytes = 0;
    if (!ReadOldFile(oldFile, old, oldBytes)) return kPatchOldUnreadable;
    std::string fresh;
    try {
        fresh.resize(size_t(newLen) + 1);
    } catch (const std::exception&) {
        return kPatchNoMemory;
    }
    unsigned char* nw = reinterpret_cast<unsigned char*>(&fresh[0]);
    const int64_t oldSize = int64_t(oldBytes);
    const size_t entrySize = threeNumbers ? 24 : 16;

    int64_t newpos = 0, oldpos = 0;
    while (newpos < newLen) {
        const unsigned char* entry;
        if (!ctrl.Take(entrySize, entry)) return kPatchCorrupt;
        int64_t addLen = ReadPatchNumber(entry);
        int64_t second = ReadPatchNumber(entry + 8);
        int64_t adjust = threeNumbers ? ReadPatchNumber(entry + 16) : 0;
        if (!threeNumbers) oldpos += second;
        // A negative length would move the write position backwards.
        if (addLen < 0 || newpos + addLen > newLen) return kPatchCorrupt;
        const unsigned char* src;
        if (!diff.Take(size_t(addLen), src)) return kPatchCorrupt;
        std::memcpy(nw + newpos, src, size_t(addLen));
        // Only the part of [oldpos, oldpos + addLen) inside the old file is added.
        int64_t from = oldpos < 0 ? -oldpos : 0;
        int64_t to = oldSize - oldpos < addLen ? oldSize - oldpos : addLen;
        for (int64_t i = from; i < to; ++i)
            nw[newpos + i] = (unsigned char)(nw[newpos + i] + old[size_t(oldpos + i)]);
        newpos += addLen;
        oldpos += addLen;
        if (threeNumbers) {
            int64_t copyLen = second;
            if (copyLen < 0 || newpos + copyLen > newLen) return kPatchCorrupt;
            if (!extra.Take(size_t(copyLen), src)) return kPatchCorrupt;
            std::memcpy(nw + newpos, src, size_t(copyLen));
            newpos += copyLen;
            oldpos += adjust;
        }
    }
    if (ctrl.Left() || diff.Left() || extra.Left()) return kPatchCorrupt;

    fresh.resize(size_t(newLen));
    out.swap(fresh);
    return kPatchOk;
}
