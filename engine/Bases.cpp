// Reading *.vdb files into the shared record set, and matching objects against it.
#include "Bases.h"

#include "format/Checksums.h"
#include "format/VdbFormat.h"

// One base file's record area, copied so it outlives the caller's buffer. Records point their name
// and data into data, so a block stays on the files chain until BasesDestroy. It is allocated as
// sizeof(VdbFileBlock) + size bytes.
struct VdbFileBlock {
    VdbFileBlock* next;
    uint32_t size;
    unsigned char data[1];  // the record area, size bytes
};

namespace {

// The stop flag is polled once per 65536 scanned offsets rather than at every offset.
constexpr uint32_t kStopCheckInterval = 65536;
constexpr uint32_t kMaxWindow = 255;    // shifts fit a byte
constexpr uint32_t kPairCount = 65536;  // entries of the shift table

// Forms a 16-bit index from two bytes, low byte first, which addresses one of the 65536 shift
// entries.
uint32_t Pair(const unsigned char* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8);
}

// The offset of a valid header inside the first 512 bytes, or -1.
int FindHeader(const unsigned char* file, uint32_t size)
{
    // The file must hold at least a full header area. Each start offset is tried while 96 bytes
    // still fit inside that area, and the first offset where both four-byte tags match is
    // returned.
    if (size < kVdbHeaderSize) return -1;
    for (uint32_t o = 0; o + 96 <= kVdbHeaderSize; ++o)
        if (EngineEqual(file + o, "ITVR", 4) &&
            EngineEqual(file + o + vdb::kMarkerOffset, "nayk", 4))
            return int(o);
    return -1;
}

// On growth, capacity starts at 64 and doubles until it covers needed. For example, 0 with needed
// 150 goes 64, 128, 256. The old records are copied over before the old array is freed; if
// allocation fails, the old array stays in place.
bool Grow(VirusBases* b, uint32_t needed)
{
    if (needed <= b->capacity) return true;
    uint32_t capacity = b->capacity ? b->capacity : 64;
    while (capacity < needed) capacity *= 2;
    VdbRecord* records = static_cast<VdbRecord*>(EngineAlloc(capacity * sizeof(VdbRecord)));
    if (!records) return false;
    EngineCopy(records, b->records, b->recordCount * sizeof(VdbRecord));
    EngineFree(b->records);
    b->records = records;
    b->capacity = capacity;
    return true;
}

// The record header holds a 16-bit total size, then type, category, action and name length, a
// 16-bit data length and a 32-bit offset. The total size must equal header plus name plus data,
// and must fit in what is left of the area. For example, a name of 5 and data of 16 give the
// header size + 21.
bool ParseRecord(const unsigned char* p, uint32_t left, VdbRecord* r, uint32_t* used)
{
    if (left < kVdbRecordHeaderSize) return false;
    const uint16_t size = VdbGet16(p);
    r->type = p[2];
    r->category = p[3];
    r->action = p[4];
    r->nameLength = p[5];
    r->dataLength = VdbGet16(p + 6);
    r->offset = VdbGet32(p + 8);
    if (size != kVdbRecordHeaderSize + r->nameLength + r->dataLength || size > left) return false;
    if (r->nameLength == 0 || r->category == 0 || r->action > kVdbLastAction) return false;
    // Marker records are only accepted as fixed-offset patterns. Hash records must carry exactly
    // 16 bytes, and any other type rejects the record.
    if (VdbIsMarker(r->action) && r->type != VDB_PATTERN_AT) return false;
    if (r->type == VDB_HASH) {
        if (r->dataLength != 16) return false;
    } else if (r->type == VDB_PATTERN_ANYWHERE || r->type == VDB_PATTERN_AT) {
        if (r->dataLength == 0) return false;
    } else {
        return false;
    }
    r->name = p + kVdbRecordHeaderSize;
    r->data = r->name + r->nameLength;
    *used = size;
    return true;
}

bool Matches(const VdbRecord& r, const unsigned char* data, uint32_t size, uint32_t at)
{
    // The length is checked against size first, so size - dataLength cannot wrap.
    return r.dataLength <= size && at <= size - r.dataLength &&
           EngineEqual(data + at, r.data, r.dataLength);
}

// The window and the shift table of the "anywhere" records (see VirusBases). A record's
// pair of bytes ending at offset j of its window lets the window move window - 1 - j at most.
bool BuildShifts(VirusBases* b)
{
    // The window is the length of the shortest "anywhere" record, capped at 255.
    uint32_t window = kMaxWindow;
    for (uint32_t i = 0; i < b->recordCount; ++i) {
        const VdbRecord& r = b->records[i];
        if (r.type == VDB_PATTERN_ANYWHERE && r.dataLength < window) window = r.dataLength;
    }
    b->window = window;
    // No table is built when there are no "anywhere" records or the window is one byte.
    // MatchAnywhere then tries every offset directly.
    if (b->anywhereStart[256] == 0 || window < 2) return true;
    b->shift = static_cast<uint8_t*>(EngineAlloc(kPairCount));
    if (!b->shift) return false;
    // A pair found in no record's window lets the window move its full length less one.
    for (uint32_t p = 0; p < kPairCount; ++p) b->shift[p] = uint8_t(window - 1);
    for (uint32_t i = 0; i < b->recordCount; ++i) {
        const VdbRecord& r = b->records[i];
        if (r.type != VDB_PATTERN_ANYWHERE) continue;
        // For window 4 and a record starting ABCD: pair AB ends at j=1 and allows shift 2, BC
        // allows 1, and CD allows 0. The smallest value over all records is kept.
        for (uint32_t j = 1; j < window; ++j) {
            uint8_t& s = b->shift[Pair(r.data + j - 1)];
            if (s > window - 1 - j) s = uint8_t(window - 1 - j);
        }
    }
    return true;
}

// The first "anywhere" record starting at offset at, in base order, or null.
const VdbRecord* MatchAt(const VirusBases* b, const unsigned char* data, uint32_t size, uint32_t at)
{
    const unsigned char c = data[at];
    // These are the records whose first byte is c, in the order BasesFinish gave them.
    for (uint32_t k = b->anywhereStart[c]; k < b->anywhereStart[c + 1]; ++k) {
        const VdbRecord& r = b->records[b->anywhere[k]];
        if (Matches(r, data, size, at)) return &r;
    }
    return nullptr;
}

// The "anywhere" record found at the lowest offset (base order among records at the same
// offset), or null. Offsets are visited in rising order; the shift table skips those where
// no record's window can start.
const VdbRecord* MatchAnywhere(const VirusBases* b, const unsigned char* data, uint32_t size,
                               bool* stopped)
{
    uint32_t nextStopCheck = kStopCheckInterval;
    // Polls only once at passes a multiple of the interval. For example, at 70000 polls and sets
    // the next check to 131072. A stop is also written to *stopped.
    const auto stopNow = [&](uint32_t at) {
        if (at < nextStopCheck) return false;
        nextStopCheck = at - at % kStopCheckInterval + kStopCheckInterval;
        return *stopped = EngineStopRequested();
    };
    const uint32_t window = b->window;
    // Without a table the window is one byte, and every offset whose byte starts some record is
    // checked.
    if (!b->shift) {  // a one-byte record: every offset whose byte starts a record
        for (uint32_t at = 0; at < size; ++at) {
            if (stopNow(at)) return nullptr;
            const unsigned char c = data[at];
            if (b->anywhereStart[c] == b->anywhereStart[c + 1]) continue;
            if (const VdbRecord* r = MatchAt(b, data, size, at)) return r;
        }
        return nullptr;
    }
    // An object shorter than the window cannot hold any "anywhere" record.
    if (size < window) return nullptr;
    const uint32_t last = size - window;  // the last offset a window fits at
    for (uint32_t at = 0;;) {
        if (stopNow(at)) return nullptr;
        // The pair is the last two bytes of the window. A shift of 0 means the pair ends some
        // record's window, so the full records are compared at this offset.
        const uint8_t s = b->shift[Pair(data + at + window - 2)];
        if (s == 0) {
            if (const VdbRecord* r = MatchAt(b, data, size, at)) return r;
        }
        // After a failed check the scan moves on by at least one byte.
        const uint32_t step = s ? s : 1;
        // Stops before the window would run past the end, without overflowing. For example, with
        // size 10 and window 4, last is 6; at 5 a step of 2 exceeds 1, so the scan ends.
        if (step > last - at) return nullptr;
        at += step;
    }
}

}  // namespace

VirusBases* BasesCreate()
{
    // EngineAlloc zero-fills the block, so counts, pointers and finished all start at zero; only
    // the magic is set.
    VirusBases* b = static_cast<VirusBases*>(EngineAlloc(sizeof(VirusBases)));
    if (b) b->magic = kVirusBasesMagic;
    return b;
}

int BasesAddFile(VirusBases* b, const unsigned char* file, uint32_t size)
{
    if (!b || b->finished || !file) return kBaseFailed;
    const int o = FindHeader(file, size);
    if (o < 0) return kBaseFailed;
    const unsigned char* h = file + o;
    const uint16_t version = VdbGet16(h + vdb::kVersionOffset);
    if (version == 0) return kBaseFailed;
    // Version 0 counts as damage, while a newer version is skipped rather than failed.
    if (version > kVdbFormatVersion) return kBaseSkipped;
    const uint32_t areaSize = VdbGet32(h + vdb::kAreaSizeOffset);
    // The record area must be exactly the bytes after the header area. FindHeader has already
    // ensured size >= kVdbHeaderSize, so the subtraction cannot wrap.
    if (areaSize > kVdbMaxRecordArea || size - kVdbHeaderSize != areaSize) return kBaseFailed;
    const unsigned char* area = file + kVdbHeaderSize;
    if (Crc32Update(0, area, areaSize) != VdbGet32(h + vdb::kAreaCrcOffset)) return kBaseFailed;
    const uint32_t count = VdbGet32(h + vdb::kRecordCountOffset);
    // Every record takes at least a record header, which bounds the count.
    if (count > areaSize / kVdbRecordHeaderSize) return kBaseFailed;

    VdbFileBlock* block = static_cast<VdbFileBlock*>(EngineAlloc(sizeof(VdbFileBlock) + areaSize));
    if (!block) return kBaseFailed;
    block->size = areaSize;
    EngineCopy(block->data, area, areaSize);
    // Parsed records are written past recordCount, which moves only on success. A rejected file
    // therefore leaves the set unchanged.
    if (!Grow(b, b->recordCount + count)) {
        EngineFree(block);
        return kBaseFailed;
    }
    uint32_t pos = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t used = 0;
        if (!ParseRecord(block->data + pos, areaSize - pos, &b->records[b->recordCount + i],
                         &used)) {
            EngineFree(block);
            return kBaseFailed;
        }
        pos += used;
    }
    // The counted records must use up the whole area.
    if (pos != areaSize) {  // bytes after the last counted record
        EngineFree(block);
        return kBaseFailed;
    }
    b->recordCount += count;
    block->next = b->files;
    b->files = block;
    return int(count);
}

bool BasesFinish(VirusBases* b)
{
    if (!b) return false;
    if (b->finished) return true;
    // This is a counting sort by first pattern byte. The per-byte counts become running starts, so
    // anywhereStart[c]..anywhereStart[c+1] is byte c's run and anywhereStart[256] is the total.
    uint32_t counts[256] = {};
    uint32_t total = 0;
    for (uint32_t i = 0; i < b->recordCount; ++i) {
        const VdbRecord& r = b->records[i];
        if (r.type == VDB_PATTERN_ANYWHERE) {
            counts[r.data[0]]++;
            ++total;
        } else if (r.type == VDB_HASH) {
            b->hashCount++;
        }
    }
    // At least one entry is requested, so bases with no "anywhere" records still get a non-null
    // array past the null check.
    b->anywhere = static_cast<uint32_t*>(EngineAlloc((total ? total : 1) * sizeof(uint32_t)));
    if (!b->anywhere) return false;
    uint32_t start = 0;
    for (int c = 0; c < 256; ++c) {
        b->anywhereStart[c] = start;
        start += counts[c];
    }
    b->anywhereStart[256] = start;
    uint32_t fill[256];
    for (int c = 0; c < 256; ++c) fill[c] = b->anywhereStart[c];
    // Records keep their base order inside each run, so the first loaded base wins ties.
    for (uint32_t i = 0; i < b->recordCount; ++i) {
        const VdbRecord& r = b->records[i];
        if (r.type == VDB_PATTERN_ANYWHERE) b->anywhere[fill[r.data[0]]++] = i;
    }
    // When the table cannot be built, finished stays 0 and the index array is freed.
    if (!BuildShifts(b)) {
        EngineFree(b->anywhere);
        b->anywhere = nullptr;
        return false;
    }
    b->finished = 1;
    return true;
}

void BasesDestroy(VirusBases* b)
{
    if (!b) return;
    while (b->files) {
        VdbFileBlock* next = b->files->next;
        EngineFree(b->files);
        b->files = next;
    }
    EngineFree(b->records);
    EngineFree(b->anywhere);
    EngineFree(b->shift);
    // The magic is cleared before the block is freed.
    b->magic = 0;
    EngineFree(b);
}

bool BasesValid(const VirusBases* b)
{
    return b && b->magic == kVirusBasesMagic && b->finished;
}

const VdbRecord* BasesMatch(const VirusBases* b, const unsigned char* data, uint32_t size,
                            bool* stopped)
{
    *stopped = false;
    if (!BasesValid(b) || !data) return nullptr;
    // Patterns at fixed offsets, then whole-object hashes, then patterns anywhere.
    for (uint32_t i = 0; i < b->recordCount; ++i) {
        const VdbRecord& r = b->records[i];
        if (r.type == VDB_PATTERN_AT && !VdbIsMarker(r.action) && Matches(r, data, size, r.offset))
            return &r;
    }
    if (b->hashCount) {
        bool digested = false;
        unsigned char digest[16];
        for (uint32_t i = 0; i < b->recordCount; ++i) {
            const VdbRecord& r = b->records[i];
            // A hash record keeps the object size in offset. The MD5 digest is computed at most
            // once, and only when some record has this object's size.
            if (r.type != VDB_HASH || r.offset != size) continue;
            if (!digested) {
                Md5::Digest(data, size, digest);
                digested = true;
            }
            if (EngineEqual(digest, r.data, 16)) return &r;
        }
    }
    if (b->anywhereStart[256] == 0) return nullptr;
    return MatchAnywhere(b, data, size, stopped);
}

const VdbRecord* BasesMatchMarker(const VirusBases* b, const unsigned char* data, uint32_t size)
{
    if (!BasesValid(b) || !data) return nullptr;
    for (uint32_t i = 0; i < b->recordCount; ++i) {
        const VdbRecord& r = b->records[i];
        if (r.type == VDB_PATTERN_AT && VdbIsMarker(r.action) && Matches(r, data, size, r.offset))
            return &r;
    }
    return nullptr;
}
