// The harness's host services over POSIX files and the emulated heap. Values cross the
// boundary as 32-bit words: -1 is 0xFFFFFFFF, sizes and positions are the low 32 bits.
#include "HostServices32.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tv32 {

namespace {

constexpr uint32_t kFail = uint32_t(kHostFailure);
constexpr uint32_t kMaxPath = 260;             // path buffers of the contract
constexpr uint32_t kTransferChunk = 1u << 20;  // bytes moved between file and guest at once
// Handles go 0x100, 0x104, 0x108 and so on, and are never reused after a close.
constexpr uint32_t kFirstHandle = 0x100;       // file handles the engine sees
constexpr uint32_t kHandleStep = 4;
constexpr char kTempPrefix[] = "tvr";

// File attributes as the engine reads them.
constexpr uint32_t kAttributeReadOnly = 0x1;
constexpr uint32_t kAttributeDirectory = 0x10;
constexpr uint32_t kAttributeArchive = 0x20;

// DOS date and time fields.
constexpr int kDosYearBase = 1980;
constexpr int kTmYearBase = 1900;

// Reinterprets the word: 0xFFFFFFFF becomes -1.
int32_t Signed(uint32_t v)
{
    return int32_t(v);
}

}  // namespace

HostServices32::HostServices32(GuestMemory& memory, GuestHeap& heap, HostOptions options)
    : memory_(memory), heap_(heap), options_(std::move(options)), nextHandle_(kFirstHandle)
{
    if (options_.tempFolder.empty()) {
        const char* t = getenv("TMPDIR");
        options_.tempFolder = t && *t ? t : "/tmp";
    }
}

HostServices32::~HostServices32()
{
    // Any temporary file still recorded, whether created by HOST_CREATE or HOST_TEMP_FILE, is
    // removed here.
    for (const auto& f : files_) close(f.second);
    for (const std::string& name : temps_) unlink(name.c_str());
}

bool HostServices32::Provided(int entry)
{
    // Every entry in range is provided except HOST_EMPTY.
    return entry >= 0 && entry < kHostServiceCount && entry != HOST_EMPTY;
}

// The count of 32-bit argument words each entry takes; entries not listed, HOST_NOTHING among
// them, take none.
uint32_t HostServices32::ArgumentCount(int entry)
{
    switch (entry) {
        case HOST_ALLOC:
        case HOST_FREE:
        case HOST_CREATE:
        case HOST_CLOSE:
        case HOST_SEEK_START:
        case HOST_SEEK_END:
        case HOST_FILE_SIZE:
        case HOST_DELETE:
        case HOST_GET_ATTRIBUTES:
        case HOST_TEMP_FILE:
        case HOST_QUESTION:
        case HOST_IGNORED: return 1;
        case HOST_OPEN:
        case HOST_SEEK_SET:
        case HOST_SEEK_CURRENT:
        case HOST_SEEK_FROM_END:
        case HOST_RENAME:
        case HOST_TRUNCATE:
        case HOST_SET_ATTRIBUTES:
        case HOST_ZERO_OF_TWO:
        case HOST_PACKER_REPORT: return 2;
        case HOST_READ:
        case HOST_WRITE:
        case HOST_GET_TIME:
        case HOST_SET_TIME:
        case HOST_ZERO_OF_THREE: return 3;
        default: return 0;
    }
}

bool HostServices32::Path(uint32_t address, std::string* out)
{
    // A null address, an unreadable string, a path of 260 characters or more, or an empty one all
    // fail.
    return address && memory_.ReadString(address, kMaxPath, out) && !out->empty();
}

int HostServices32::Descriptor(uint32_t file) const
{
    auto it = files_.find(file);
    return it == files_.end() ? -1 : it->second;
}

uint32_t HostServices32::Open(uint32_t pathAddress, int flags, bool temporary)
{
    std::string path;
    if (!Path(pathAddress, &path)) return kFail;
    // O_CLOEXEC keeps the descriptor out of processes started through exec; 0644 matters only when
    // flags include O_CREAT.
    const int fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) return kFail;
    const uint32_t handle = nextHandle_;
    nextHandle_ += kHandleStep;
    files_[handle] = fd;
    // Files made through HOST_CREATE are recorded so they are removed with the services if the
    // engine does not delete them.
    if (temporary) temps_.push_back(path);
    return handle;
}

uint32_t HostServices32::Seek(uint32_t file, int64_t distance, int whence)
{
    const int fd = Descriptor(file);
    if (fd < 0) return kFail;
    const off_t at = lseek(fd, off_t(distance), whence);
    // Positions past 4 GiB keep only their low 32 bits: 0x100000010 answers 0x10.
    return at < 0 ? kFail : uint32_t(at);
}

// Moves count bytes between the file and the guest buffer in chunks: the bytes moved, or -1.
uint32_t HostServices32::Transfer(uint32_t file, uint32_t buffer, uint32_t count, bool write)
{
    const int fd = Descriptor(file);
    // Counts of 0x80000000 or more are refused, so the answer never collides with -1.
    if (fd < 0 || Signed(count) < 0) return kFail;
    // The staging buffer is at most one chunk, however large the request.
    std::vector<uint8_t> chunk(count < kTransferChunk ? count : kTransferChunk);
    uint32_t done = 0;
    while (done < count) {
        const uint32_t want = count - done < kTransferChunk ? count - done : kTransferChunk;
        ssize_t moved;
        if (write) {
            if (!memory_.Read(buffer + done, chunk.data(), want)) return kFail;
            moved = ::write(fd, chunk.data(), want);
        } else {
            moved = ::read(fd, chunk.data(), want);
            // Only the bytes actually read are copied into the guest.
            if (moved > 0 && !memory_.Write(buffer + done, chunk.data(), uint32_t(moved)))
                return kFail;
        }
        if (moved < 0) return kFail;
        done += uint32_t(moved);
        // For example, reading 3 MiB from a 2.5 MiB file moves 1 MiB, 1 MiB, then 0.5 MiB, and
        // answers 2.5 MiB.
        if (uint32_t(moved) < want) break;  // end of file (or a full disk)
    }
    return done;
}

uint32_t HostServices32::TempFile(uint32_t nameBuffer)
{
    if (!nameBuffer) return kFail;
    // Names come from the process id plus a running sequence, cut to four hex digits; O_EXCL makes
    // an existing name fail with EEXIST, which moves on to the next number, for up to 1000 tries.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        char name[kMaxPath];
        const int n = snprintf(name, sizeof name, "%s/%s%04X.tmp", options_.tempFolder.c_str(),
                               kTempPrefix, (getpid() + tempSequence_++) & 0xFFFFu);
        // snprintf's count excludes the terminator, so 260 or more means the name was cut short.
        if (n <= 0 || uint32_t(n) >= kMaxPath) return kFail;
        const int fd = open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return kFail;
        }
        // The name is copied with its terminator into the engine's buffer.
        if (!memory_.Write(nameBuffer, name, uint32_t(n) + 1)) {
            close(fd);
            unlink(name);
            return kFail;
        }
        const uint32_t handle = nextHandle_;
        nextHandle_ += kHandleStep;
        files_[handle] = fd;
        temps_.push_back(name);
        return handle;
    }
    return kFail;
}

uint32_t HostServices32::GetTime(uint32_t file, uint32_t dateOut, uint32_t timeOut)
{
    uint16_t date = 0, time = 0;
    struct stat st;
    struct tm local;
    const int fd = Descriptor(file);
    // Dates before 1980 cannot be written in DOS form and leave both words zero, as does an
    // unknown handle.
    if (fd >= 0 && fstat(fd, &st) == 0 && localtime_r(&st.st_mtime, &local) &&
        local.tm_year + kTmYearBase >= kDosYearBase) {
        // The date word packs years since 1980 into bits 9-15, the month 1-12 into bits 5-8 and
        // the day into bits 0-4.
        date = uint16_t((local.tm_year + kTmYearBase - kDosYearBase) << 9 |
                        (local.tm_mon + 1) << 5 | local.tm_mday);
        // The time word counts two-second steps: 14:30:42 packs as 14<<11 | 30<<5 | 21 = 0x73D5.
        time = uint16_t(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
    }
    if (dateOut) memory_.Write16(dateOut, date);
    if (timeOut) memory_.Write16(timeOut, time);
    // The answer is 0 whatever happened; failure shows only as zero words.
    return 0;
}

uint32_t HostServices32::SetTime(uint32_t file, uint32_t date, uint32_t time)
{
    const int fd = Descriptor(file);
    // An unknown handle or a zero date and time leaves the file as it is and still answers 0.
    if (fd < 0 || (date == 0 && time == 0)) return 0;
    struct tm local = {};
    local.tm_year = int((date >> 9) & 0x7F) + kDosYearBase - kTmYearBase;
    local.tm_mon = int((date >> 5) & 0xF) - 1;
    local.tm_mday = int(date & 0x1F);
    local.tm_hour = int((time >> 11) & 0x1F);
    local.tm_min = int((time >> 5) & 0x3F);
    local.tm_sec = int(time & 0x1F) * 2;
    // tm_isdst -1 lets mktime decide whether daylight saving applies to that local time.
    local.tm_isdst = -1;
    const time_t when = mktime(&local);
    if (when != time_t(-1)) {
        // Access and modification times are both set to the decoded time.
        const struct timespec times[2] = {{when, 0}, {when, 0}};
        futimens(fd, times);
    }
    return 0;
}

uint32_t HostServices32::Attributes(uint32_t pathAddress)
{
    std::string path;
    struct stat st;
    if (!Path(pathAddress, &path) || stat(path.c_str(), &st) != 0)
        return uint32_t(kHostNoAttributes);
    if (S_ISDIR(st.st_mode)) return kAttributeDirectory;
    // Files always carry the archive bit, plus read-only when the owner cannot write: 0x21 for
    // such a file, 0x20 otherwise.
    return kAttributeArchive | ((st.st_mode & S_IWUSR) ? 0 : kAttributeReadOnly);
}

uint32_t HostServices32::SetAttributes(uint32_t pathAddress, uint32_t attributes)
{
    std::string path;
    struct stat st;
    if (!Path(pathAddress, &path) || stat(path.c_str(), &st) != 0) return kFail;
    // Read-only clears every write bit; clearing it restores only the owner's.
    const mode_t mode =
        (attributes & kAttributeReadOnly) ? (st.st_mode & ~mode_t(0222)) : (st.st_mode | S_IWUSR);
    return chmod(path.c_str(), mode) == 0 ? 0 : kFail;
}

uint32_t HostServices32::Question(uint32_t question)
{
    switch (Signed(question)) {
        case QUESTION_CURE: return options_.cure ? 1 : 0;
        case QUESTION_CATEGORY_ENABLED: return 1;
        case QUESTION_UNPACK_ARCHIVES: return options_.unpackArchives ? 1 : 0;
        case QUESTION_ALWAYS_ONE: return 1;
        // Unknown questions answer 0.
        default: return 0;
    }
}

uint32_t HostServices32::Serve(const ServiceCall& call)
{
    const int e = call.entry;
    // An entry out of range is refused before it is counted.
    if (e < 0 || e >= kHostServiceCount) return kFail;
    ++calls_[size_t(e)];
    const auto& a = call.args;
    switch (e) {
        case HOST_NOTHING:
        case HOST_ZERO_OF_TWO:
        case HOST_ZERO_OF_THREE:
        case HOST_IGNORED: return 0;
        case HOST_ALLOC: {
            // Requests of 2 GiB or more are refused; the heap's 0 for exhaustion becomes the
            // failure word.
            if (Signed(a[0]) < 0) return kFail;
            const uint32_t block = heap_.Allocate(a[0], BlockOwner::Engine);
            return block ? block : kFail;
        }
        // Freeing 0 succeeds; an address that is not the start of a live block fails.
        case HOST_FREE: return a[0] == 0 || heap_.Free(a[0]) ? 0 : kFail;
        // Creating truncates an existing file and marks it temporary.
        case HOST_CREATE: return Open(a[0], O_RDWR | O_CREAT | O_TRUNC, true);
        case HOST_OPEN:
            switch (Signed(a[1])) {
                case OPEN_READ: return Open(a[0], O_RDONLY, false);
                case OPEN_WRITE: return Open(a[0], O_WRONLY, false);
                case OPEN_READ_WRITE: return Open(a[0], O_RDWR, false);
                default: return kFail;
            }
        case HOST_CLOSE: {
            const int fd = Descriptor(a[0]);
            if (fd < 0) return kFail;
            // The handle is dropped before close, so it is gone even when close fails.
            files_.erase(a[0]);
            return close(fd) == 0 ? 0 : kFail;
        }
        case HOST_READ: return Transfer(a[0], a[1], a[2], false);
        case HOST_WRITE: return Transfer(a[0], a[1], a[2], true);
        case HOST_SEEK_START: return Seek(a[0], 0, SEEK_SET);
        case HOST_SEEK_END: return Seek(a[0], 0, SEEK_END);
        // Absolute positions must not be negative as 32-bit values; relative distances are
        // sign-extended.
        case HOST_SEEK_SET: return Signed(a[1]) < 0 ? kFail : Seek(a[0], a[1], SEEK_SET);
        case HOST_SEEK_CURRENT: return Seek(a[0], Signed(a[1]), SEEK_CUR);
        case HOST_SEEK_FROM_END: return Seek(a[0], Signed(a[1]), SEEK_END);
        case HOST_FILE_SIZE: {
            struct stat st;
            const int fd = Descriptor(a[0]);
            return fd >= 0 && fstat(fd, &st) == 0 ? uint32_t(st.st_size) : kFail;
        }
        case HOST_RENAME: {
            std::string from, to;
            if (!Path(a[0], &from) || !Path(a[1], &to) || rename(from.c_str(), to.c_str()) != 0)
                return kFail;
            for (std::string& t : temps_)  // a temporary file stays one under its new name
                if (t == from) t = to;
            return 0;
        }
        case HOST_TRUNCATE: {
            const int fd = Descriptor(a[0]);
            if (fd < 0 || Signed(a[1]) < 0 || ftruncate(fd, off_t(a[1])) != 0) return kFail;
            // After truncating, the position moves to the new end.
            return lseek(fd, off_t(a[1]), SEEK_SET) < 0 ? kFail : 0;
        }
        case HOST_DELETE: {
            std::string path;
            if (!Path(a[0], &path) || unlink(path.c_str()) != 0) return kFail;
            // After an erase, i-- makes the loop look at the element that moved into place;
            // unsigned wrap-around at 0 is undone by the ++. All copies of the path are removed.
            for (size_t i = 0; i < temps_.size(); ++i)
                if (temps_[i] == path) temps_.erase(temps_.begin() + long(i--));
            return 0;
        }
        case HOST_GET_TIME: return GetTime(a[0], a[1], a[2]);
        case HOST_SET_TIME: return SetTime(a[0], a[1], a[2]);
        case HOST_GET_ATTRIBUTES: return Attributes(a[0]);
        case HOST_SET_ATTRIBUTES: return SetAttributes(a[0], a[1]);
        case HOST_TEMP_FILE: return TempFile(a[0]);
        case HOST_PACKER_REPORT: {
            // With reporting off the engine gets 0 and nothing is recorded; with it on, 1, even if
            // the name is unreadable, in which case the entry carries an empty name.
            if (!options_.reportPackers) return 0;
            std::string name;
            if (!Path(a[0], &name)) name.clear();
            packers_.push_back((a[1] ? "packed by " : "immunized by ") + name);
            return 1;
        }
        case HOST_QUESTION: return Question(a[0]);
        default: return kFail;  // the entries the service does not provide
    }
}

}  // namespace tv32
