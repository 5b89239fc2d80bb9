// The engine library contract: what the service and an engine library (tavro32.dll) agree
// on. The engine is entered through its one export TAVRO_InitDll, which returns the
// engine's dispatch function EngineProc; every further request is a numbered command sent
// through it. The engine does its file and memory work only through the HostServices table
// it is given.
//
// Every value passed across this boundary is pointer-sized (32 bits in the 32-bit build,
// 64 bits in the 64-bit build) and every call uses the C calling convention (the caller
// removes the arguments). This header is plain C++ with no library dependencies, so the
// engine itself (built without any run time) includes it too.
#pragma once

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define TAVRO_CDECL __cdecl
#else
#define TAVRO_CDECL
#endif

// The per-scan context of the service. Its first member is the stop flag, an int the engine
// tests between blocks of work: non-zero asks the engine to finish as soon as it can. The
// engine hands the context back, untouched, as the first argument of every host service.
struct ScanContext;

// The stop flag of a context (its first 32-bit word).
inline int TavroStopRequested(const ScanContext* context)
{
    return context ? *reinterpret_cast<const volatile int*>(context) : 0;
}

typedef intptr_t tvEngineValue;  // a "32-bit value" of the contract: pointer-sized here

// --- The engine's dispatch function ------------------------------------------------------

// EngineProc(context, command, arguments...) -> result. Commands take up to four arguments;
// unused trailing ones are passed as 0.
typedef tvEngineValue(TAVRO_CDECL* EngineProc)(ScanContext* context, tvEngineValue command,
                                               tvEngineValue a1, tvEngineValue a2, tvEngineValue a3,
                                               tvEngineValue a4);

enum EngineCommand : int {
    CMD_LOAD_BASE =
        0,  // (path of a base file) -> records loaded; LOAD_BASE_FAILED; LOAD_BASE_SKIPPED
    CMD_BASES_DONE = 1,          // () -> shared-bases handle
    CMD_UNLOAD_BASES = 2,        // () -> none
    CMD_SHUTDOWN = 3,            // () -> none; the image is unmapped next
    CMD_SCAN_FILE = 4,           // (cure flag, heuristic flag, path, 0) -> result flags or -1
    CMD_ENGINE_VERSION = 8,      // () -> major * 100 + minor
    CMD_ARCHIVE_TYPE = 11,       // (32-byte type name buffer) -> container type code or -1
    CMD_ARCHIVE_OPEN = 12,       // (unpack flag) -> flags; 0x8000 nothing to list; -1
    CMD_ARCHIVE_NEXT = 13,       // (item record, 0) -> 0 item ready; 0x8000 end; status bits; -1
    CMD_ARCHIVE_SCAN_ITEM = 14,  // (item record, heuristic flag) -> result flags or -1
    CMD_ARCHIVE_CLOSE = 15,      // (item record) -> none
    CMD_INTERFACE_VERSION = 17,  // () -> upper 16 bits are the interface version
    CMD_VIRUS_INFO = 18,         // (516-byte name buffer) -> category code
};

// CMD_ENGINE_VERSION answers major * kEngineVersionScale + minor.
constexpr unsigned kEngineVersionScale = 100;

// What a command answers when the engine failed on it.
constexpr tvEngineValue kEngineFailed = -1;

// Answers of CMD_LOAD_BASE other than a record count.
enum LoadBaseAnswer : int {
    LOAD_BASE_FAILED = -1,
    LOAD_BASE_SKIPPED = -2,
};

// The interface version the service requires (upper 16 bits of CMD_INTERFACE_VERSION).
constexpr int kEngineInterfaceVersion = 2;
constexpr int kInterfaceVersionShift = 16;
constexpr uint32_t kInterfaceVersionMask = 0xFFFF;

// The interface version in an answer of CMD_INTERFACE_VERSION.
inline int InterfaceVersionOf(tvEngineValue answer)
{
    return static_cast<int>((static_cast<uint32_t>(answer) >> kInterfaceVersionShift) &
                            kInterfaceVersionMask);
}

constexpr size_t kArchiveTypeNameSize = 32;  // buffer of CMD_ARCHIVE_TYPE
constexpr size_t kVirusNameSize = 516;       // buffer of CMD_VIRUS_INFO
constexpr size_t kItemNameSize = 8196;

// One container item, filled by CMD_ARCHIVE_NEXT and handed back to CMD_ARCHIVE_SCAN_ITEM
// and CMD_ARCHIVE_CLOSE.
struct EngineItem {
    uint32_t unpackedSize;
    uint32_t packedSize;
    char name[kItemNameSize];  // NUL-terminated
};
static_assert(sizeof(EngineItem) == 8 + 8196, "item record layout");

// Category codes returned by CMD_VIRUS_INFO; other values record no name.
enum EngineCategory : int {
    CATEGORY_INFECTED = 1,
    CATEGORY_MODIFICATION = 2,
    CATEGORY_PROBABLY = 4,
    CATEGORY_ADWARE = 5,
    CATEGORY_DIALER = 6,
    CATEGORY_JOKE = 7,
    CATEGORY_RISKWARE = 8,
    CATEGORY_HACKTOOL = 9,
};

// Result flags of CMD_SCAN_FILE, CMD_ARCHIVE_NEXT and CMD_ARCHIVE_SCAN_ITEM. The last three
// are set by the service's scan runner, never by the engine. -1 means the engine failed.
enum EngineResultFlag : uint32_t {
    RESULT_INFECTED = 0x1,
    RESULT_MODIFICATION = 0x2,
    RESULT_PROBABLY = 0x4,
    RESULT_CURED = 0x8,
    RESULT_INCURABLE = 0x10,
    RESULT_READ_ERROR = 0x20,
    RESULT_WRITE_ERROR = 0x40,
    RESULT_UNPACK_ERROR = 0x80,
    RESULT_PASSWORD = 0x100,
    RESULT_DELETED = 0x200,
    RESULT_MOVED = 0x400,
    RESULT_RENAMED = 0x800,
    RESULT_CONTAINER = 0x1000,
    RESULT_CRC_ERROR = 0x2000,
    RESULT_BAD_HEADER = 0x4000,
    RESULT_END = 0x8000,
    RESULT_NO_MEMORY = 0x10000,
    RESULT_SPLIT = 0x20000,
    RESULT_CONTAINER_ERROR = 0x40000,
    RESULT_TOO_LARGE = 0x8000000,
    RESULT_TOO_COMPRESSED = 0x10000000,
    RESULT_TOO_DEEP = 0x20000000,
};

// A failed command (kEngineFailed) read as result flags: every bit set. It is ORed into the
// flags of a scan like any other answer.
constexpr uint32_t kResultEngineFailed = 0xFFFFFFFFu;
// A finding of any kind: the engine names it through CMD_VIRUS_INFO.
constexpr uint32_t kResultFinding = RESULT_INFECTED | RESULT_MODIFICATION | RESULT_PROBABLY;
// Findings that cannot be cured as they are: the runner marks them incurable.
constexpr uint32_t kResultNotCurable = RESULT_MODIFICATION | RESULT_PROBABLY;
// The object is gone or changed on disk: curing does not repeat.
constexpr uint32_t kResultObjectChanged = RESULT_DELETED | RESULT_MOVED | RESULT_RENAMED;
// Item answers that end the walk of their container.
constexpr uint32_t kResultEndsWalk =
    RESULT_CONTAINER_ERROR | RESULT_BAD_HEADER | RESULT_WRITE_ERROR | RESULT_READ_ERROR;

// Container type codes of CMD_ARCHIVE_TYPE that are unpacked whether or not archives are to
// be unpacked; what they stand for is the engine's.
constexpr tvEngineValue kAlwaysUnpackedTypes[] = {6, 7, 8, 9, 10, 11, 13, 18, 19, 21, 22};

// --- Host services -----------------------------------------------------------------------

// A host service: called with the context first, then its own arguments (at most six).
// Callers pass all six slots, filling unused ones with 0; the C calling convention makes
// that harmless for a service that reads fewer.
typedef tvEngineValue(TAVRO_CDECL* HostServiceFn)(ScanContext* context, tvEngineValue a1,
                                                  tvEngineValue a2, tvEngineValue a3,
                                                  tvEngineValue a4, tvEngineValue a5,
                                                  tvEngineValue a6);

// One entry of the table: the function (null for an empty entry) and how many arguments it
// takes after the context.
struct HostService {
    HostServiceFn function;
    tvEngineValue argumentCount;
};

constexpr int kHostServiceCount = 56;

// Entry numbers of the services an engine uses; the table has kHostServiceCount entries.
enum HostServiceEntry : int {
    HOST_NOTHING = 0,                // () -> 0
    HOST_ALLOC = 1,                  // (size) -> zero-filled block, or -1 when out of memory
    HOST_FREE = 2,                   // (block) -> none; null ignored
    HOST_CREATE = 3,                 // (path) -> file, created or truncated, read/write; -1
    HOST_OPEN = 4,                   // (path, mode 0 read / 1 write / 2 read-write) -> file; -1
    HOST_CLOSE = 5,                  // (file) -> 0 or -1
    HOST_READ = 6,                   // (file, buffer, count) -> bytes read or -1
    HOST_WRITE = 7,                  // (file, buffer, count) -> bytes written or -1
    HOST_SEEK_START = 8,             // (file) -> new position or -1
    HOST_SEEK_END = 9,               // (file) -> new position (the size) or -1
    HOST_SEEK_SET = 10,              // (file, position) -> new position or -1
    HOST_SEEK_CURRENT = 11,          // (file, distance) -> new position or -1
    HOST_SEEK_FROM_END = 12,         // (file, distance) -> new position or -1
    HOST_FILE_SIZE = 13,             // (file) -> size or -1
    HOST_RENAME = 14,                // (old path, new path) -> 0 or -1
    HOST_TRUNCATE = 15,              // (file, length) -> 0 or -1
    HOST_DELETE = 16,                // (path) -> 0 or -1
    HOST_GET_TIME = 17,              // (file, date out, time out) -> 0
    HOST_SET_TIME = 18,              // (file, date, time) -> 0
    HOST_GET_ATTRIBUTES = 19,        // (path) -> attributes, 0xFFFFFFFF on error
    HOST_SET_ATTRIBUTES = 20,        // (path, attributes) -> 0 or -1
    HOST_UNPROVIDED_LOW_FIRST = 21,  // 21..26: not provided, -1
    HOST_UNPROVIDED_LOW_LAST = 26,
    HOST_TEMP_FILE = 27,              // (260-byte name buffer) -> new temporary file; -1
    HOST_ZERO_OF_TWO = 28,            // (2 arguments) -> 0
    HOST_EMPTY = 29,                  // no function
    HOST_PACKER_REPORT = 30,          // (name, packed flag) -> 1 when reported, else 0
    HOST_ZERO_OF_THREE = 31,          // (3 arguments) -> 0
    HOST_QUESTION = 32,               // (question) -> answer
    HOST_UNPROVIDED_HIGH_FIRST = 33,  // 33..55: not provided, -1 (except HOST_IGNORED)
    HOST_IGNORED = 52,                // (1 argument) -> 0, does nothing
    HOST_UNPROVIDED_HIGH_LAST = 55,
};
static_assert(HOST_UNPROVIDED_HIGH_LAST + 1 == kHostServiceCount, "entries of the table");

// Modes of HOST_OPEN.
enum HostOpenMode : int {
    OPEN_READ = 0,
    OPEN_WRITE = 1,
    OPEN_READ_WRITE = 2,
};

// Questions of HOST_QUESTION.
enum HostQuestion : int {
    QUESTION_CURE = 0,
    QUESTION_CATEGORY_ENABLED = 1,  // is the category of the last finding enabled
    QUESTION_UNPACK_ARCHIVES = 4,
    QUESTION_ALWAYS_ONE = 5,
};

// The value a failing service returns (a failed open or create returns it as the handle).
constexpr tvEngineValue kHostFailure = -1;
// What HOST_GET_ATTRIBUTES answers when a file has no attributes to read.
constexpr tvEngineValue kHostNoAttributes = static_cast<tvEngineValue>(0xFFFFFFFFu);

// --- The library's entry -----------------------------------------------------------------

// The three words the service passes to TAVRO_InitDll.
constexpr uint32_t kInitWords[3] = {9, 432, 0};

// TAVRO_InitDll(table, entry count (56), the three words, shared-bases handle of an earlier
// instance or null) -> the instance's EngineProc, or null when the engine cannot start.
typedef EngineProc(TAVRO_CDECL* TavroInitDllFn)(const HostService* services,
                                                tvEngineValue serviceCount,
                                                const uint32_t* initWords, void* sharedBases);

// The export the service resolves.
#define TAVRO_INIT_EXPORT "TAVRO_InitDll"
