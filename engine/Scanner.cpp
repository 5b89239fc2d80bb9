// Object scanning and the container stack behind the archive commands.
#include "Scanner.h"

#include "format/VdbFormat.h"

struct ContainerLevel {
    ContainerLevel* up;
    Blob blob;
    int type;
    int opened;  // listed (ZIP or MIME structures are valid)
    int reportedDamage;
    uint32_t next;     // index of the next item to list
    uint32_t current;  // index of the last item listed, valid when haveCurrent
    int haveCurrent;
    MimeMessage mime;
    ZipArchive zip;
    // The decoded content of the current MIME item: decoded once by NEXT (which reports its
    // size) and handed on by SCAN_ITEM; released when the walk moves on without scanning it.
    Blob pending;
};

namespace {

uint32_t FlagForCategory(int category)
{
    if (category == CATEGORY_MODIFICATION) return RESULT_MODIFICATION;
    if (category == CATEGORY_PROBABLY) return RESULT_PROBABLY;
    return RESULT_INFECTED;
}

#if TAVRO_ENGINE_TEST_ACTIONS
volatile uint32_t g_spin;  // keeps the test-only loops from being optimised away

// Test-only behaviour of marked records: proves the service's time limit, fault handling and
// clean-up of temporary files. Only the test build of the library has it: whoever can write
// a base must not be able to stop or crash the shipped engine.
void RunAction(uint8_t action, const Blob& blob)
{
    if (action == VDB_SPILL) EngineSpillToTemporaryFiles(blob.data, blob.size);
    if (action == VDB_HANG) {
        for (;;) g_spin = g_spin + 1;
    }
    if (action == VDB_FAULT) {
        volatile uintptr_t address = 16;
        *reinterpret_cast<volatile int*>(address) = 1;  // access violation
    }
    if (action == VDB_STALL) {
        while (!EngineStopRequested()) g_spin = g_spin + 1;
    }
    if (action == VDB_ALLOC_LOOP) {
        for (;;) EngineFree(EngineAlloc(64));
    }
    if (action == VDB_OWN_FAULT) EngineRaiseAndHandleOwnFault();
}

// Test-only behaviour of marked records when the host asks for the finding's name.
void RunInfoAction(uint8_t action)
{
    if (action == VDB_INFO_HANG) {
        for (;;) g_spin = g_spin + 1;
    }
    if (action == VDB_INFO_FAULT) {
        volatile uintptr_t address = 16;
        *reinterpret_cast<volatile int*>(address) = 1;  // access violation
    }
}
#else
// The shipped library: a marked record is an ordinary record.
void RunAction(uint8_t, const Blob&) {}
void RunInfoAction(uint8_t) {}
#endif

void FreeLevel(ContainerLevel* level)
{
    BlobRelease(level->pending);
    if (level->opened) {
        if (level->type == kContainerMime)
            MimeClose(&level->mime);
        else
            ZipClose(&level->zip);
    }
    BlobRelease(level->blob);
    EngineFree(level);
}

// Item names come from the archive or message: control characters (line breaks that would
// forge lines in the service's log) are shown as '?'.
void CleanName(char* name)
{
    for (; *name; ++name)
        if (static_cast<unsigned char>(*name) < 0x20 || *name == 0x7F) *name = '?';
}

void FillItem(EngineItem* item, uint32_t unpacked, uint32_t packed)
{
    item->unpackedSize = unpacked;
    item->packedSize = packed;
}

}  // namespace

void ScannerReset(Scanner* s)
{
    s->top = nullptr;
    s->findingName[0] = 0;
    s->findingCategory = 0;
    s->findingAction = VDB_REPORT;
}

void ScannerCloseAll(Scanner* s)
{
    while (s->top) ScannerArchiveClose(s);
}

tvEngineValue ScannerScanObject(Scanner* s, Blob blob)
{
    s->findingName[0] = 0;
    s->findingCategory = 0;
    s->findingAction = VDB_REPORT;
    if (ZipDetect(blob.data, blob.size) || MimeDetect(blob.data, blob.size)) {
        ContainerLevel* level = static_cast<ContainerLevel*>(EngineAlloc(sizeof(ContainerLevel)));
        if (!level) {
            BlobRelease(blob);
            return RESULT_NO_MEMORY;
        }
        level->blob = blob;
        level->type = ZipDetect(blob.data, blob.size) ? kContainerZip : kContainerMime;
        level->up = s->top;
        s->top = level;
        return RESULT_CONTAINER;
    }
    if (const VdbRecord* mark = BasesMatchMarker(s->bases, blob.data, blob.size)) {
        char name[sizeof s->findingName];
        EngineStrCopy(name, sizeof name, reinterpret_cast<const char*>(mark->name),
                      mark->nameLength);
        EngineReportPacker(name, mark->action == VDB_PACKED);
    }
    bool stopped = false;
    const VdbRecord* r = BasesMatch(s->bases, blob.data, blob.size, &stopped);
    if (r) RunAction(r->action, blob);
    BlobRelease(blob);
    if (!r) return 0;
    EngineStrCopy(s->findingName, sizeof s->findingName, reinterpret_cast<const char*>(r->name),
                  r->nameLength);
    s->findingCategory = r->category;
    s->findingAction = r->action;
    return FlagForCategory(r->category);
}

// The names of the container types, by code.
struct ContainerTypeName {
    int code;
    const char* name;
};
static const ContainerTypeName kContainerTypeNames[] = {{kContainerZip, "ZIP"},
                                                        {kContainerMime, "MIME"}};

tvEngineValue ScannerArchiveType(Scanner* s, char* typeName)
{
    if (!s->top) return -1;
    for (const ContainerTypeName& t : kContainerTypeNames) {
        if (t.code != s->top->type) continue;
        if (typeName)
            EngineStrCopy(typeName, kArchiveTypeNameSize, t.name, EngineStrLen(t.name, 8));
        return t.code;
    }
    return -1;
}

tvEngineValue ScannerArchiveOpen(Scanner* s, tvEngineValue unpack)
{
    ContainerLevel* level = s->top;
    if (!level) return -1;
    if (level->opened) {
        const uint32_t count = level->type == kContainerMime ? level->mime.count : level->zip.count;
        return count ? 0 : tvEngineValue(RESULT_END);
    }
    if (!unpack) return RESULT_END;  // not to be unpacked: nothing to list
    bool ok;
    if (level->type == kContainerMime)
        ok = MimeOpen(level->blob.data, level->blob.size, &level->mime);
    else
        ok = ZipOpen(level->blob.data, level->blob.size, &level->zip);
    if (!ok) return -1;
    level->opened = 1;
    if (level->type == kContainerZip && level->zip.damaged) return 0;  // reported by NEXT
    const uint32_t count = level->type == kContainerMime ? level->mime.count : level->zip.count;
    return count ? 0 : tvEngineValue(RESULT_END);
}

tvEngineValue ScannerArchiveNext(Scanner* s, EngineItem* item)
{
    ContainerLevel* level = s->top;
    if (!level || !item) return -1;
    item->name[0] = 0;
    FillItem(item, 0, 0);
    level->haveCurrent = 0;
    BlobRelease(level->pending);
    if (!level->opened || EngineStopRequested()) return RESULT_END;
    if (level->type == kContainerZip) {
        if (level->zip.damaged) {
            if (level->reportedDamage) return RESULT_END;
            level->reportedDamage = 1;
            return RESULT_BAD_HEADER;
        }
        if (level->next >= level->zip.count) return RESULT_END;
        const ZipEntry& e = level->zip.entries[level->next];
        EngineStrCopy(item->name, kItemNameSize,
                      reinterpret_cast<const char*>(level->blob.data + e.nameStart), e.nameLength);
        CleanName(item->name);
        FillItem(item, e.unpackedSize, e.packedSize);
        level->current = level->next++;
        level->haveCurrent = 1;
        return ZipEntryStatus(e);
    }
    if (level->next >= level->mime.count) return RESULT_END;
    const MimePart& part = level->mime.parts[level->next];
    MimeItemName(level->blob.data, level->mime, level->next, item->name, kItemNameSize);
    CleanName(item->name);
    // An encoded item is decoded here, once; short of memory, only its size is worked out
    // (SCAN_ITEM then tries the decoding again).
    uint32_t decodedSize = part.body.length;
    if (part.encoding != MIME_IDENTITY) {
        if (MimeExtract(level->blob.data, part, &level->pending))
            decodedSize = level->pending.size;
        else
            decodedSize = MimeDecodedSize(level->blob.data, part);
    }
    FillItem(item, decodedSize, part.body.length);
    level->current = level->next++;
    level->haveCurrent = 1;
    return 0;
}

tvEngineValue ScannerArchiveScanItem(Scanner* s, EngineItem*)
{
    ContainerLevel* level = s->top;
    if (!level || !level->haveCurrent) return -1;
    level->haveCurrent = 0;
    Blob blob = {nullptr, 0, nullptr};
    uint32_t extra = 0;
    if (level->type == kContainerZip) {
        const ZipEntry& e = level->zip.entries[level->current];
        if (ZipEntryStatus(e)) return ZipEntryStatus(e);
        switch (ZipExtract(level->blob.data, level->blob.size, e, &blob)) {
            case ZIP_EXTRACTED: break;
            case ZIP_CRC_MISMATCH: extra = RESULT_CRC_ERROR; break;
            case ZIP_BAD_HEADER: return RESULT_BAD_HEADER;
            case ZIP_BAD_DATA: return RESULT_UNPACK_ERROR;
            case ZIP_NO_MEMORY: return RESULT_NO_MEMORY;
            case ZIP_STOPPED: return 0;
        }
    } else if (level->pending.data) {
        blob = level->pending;  // the scan takes it over
        level->pending = {nullptr, 0, nullptr};
    } else if (!MimeExtract(level->blob.data, level->mime.parts[level->current], &blob)) {
        return RESULT_NO_MEMORY;
    }
    return ScannerScanObject(s, blob) | extra;
}

void ScannerArchiveClose(Scanner* s)
{
    ContainerLevel* level = s->top;
    if (!level) return;
    s->top = level->up;
    FreeLevel(level);
}

tvEngineValue ScannerVirusInfo(Scanner* s, char* name)
{
    RunInfoAction(s->findingAction);
    if (name)
        EngineStrCopy(name, kVirusNameSize, s->findingName,
                      EngineStrLen(s->findingName, kFindingNameSize));
    return s->findingCategory;
}
