// Windows file operations of the updater log.
#include "LogFile.h"

#include <windows.h>

#include <vector>

#include "LogFormat.h"
#include "UniqueHandle.h"

namespace tvupd {
namespace logfile {
namespace {

using tavro::LastFailure;
using tavro::UniqueHandle;
using tavro::WinStatus;

// Largest piece handed to one WriteFile call.
constexpr std::size_t kWriteChunk = 0x40000000;

// Writes in pieces of at most kWriteChunk (2^30 bytes) because WriteFile takes a DWORD count. For
// example, 2.5 * 2^30 bytes goes out as 2^30, 2^30, then 2^29. Any write that returns fewer bytes
// than asked stops the loop and is reported as a full disk rather than retried.
WinStatus WriteAll(HANDLE h, const char* data, std::size_t size, const std::string& path)
{
    while (size > 0) {
        DWORD chunk =
            size > kWriteChunk ? static_cast<DWORD>(kWriteChunk) : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(h, data, chunk, &written, nullptr)) return LastFailure("WriteFile", path);
        if (written != chunk) return tavro::FailureOf(ERROR_HANDLE_DISK_FULL, "WriteFile", path);
        data += written;
        size -= written;
    }
    return WinStatus::Ok();
}

// Returns an empty handle on failure and does no reporting itself. The caller must test the handle
// and read the last error at once, before any other call overwrites it.
UniqueHandle OpenForWriting(const std::string& path, DWORD share, DWORD disposition)
{
    return UniqueHandle(CreateFileA(path.c_str(), GENERIC_WRITE, share, nullptr, disposition,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace

// OPEN_ALWAYS creates a missing log, and seeking to the end makes every call add after the
// existing bytes. FILE_SHARE_READ lets readers keep the log open while other writers are shut out
// for the duration.
WinStatus Append(const std::string& path, const std::string& bytes)
{
    const UniqueHandle f = OpenForWriting(path, FILE_SHARE_READ, OPEN_ALWAYS);
    if (!f) return LastFailure("CreateFileA", path);
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(f.get(), zero, nullptr, FILE_END))
        return LastFailure("SetFilePointerEx", path);
    return WriteAll(f.get(), bytes.data(), bytes.size(), path);
}

WinStatus Truncate(const std::string& path)
{
    // CREATE_ALWAYS empties an existing file or makes a new one; the handle is closed when the
    // function returns.
    const UniqueHandle f = OpenForWriting(path, FILE_SHARE_READ, CREATE_ALWAYS);
    if (!f) return LastFailure("CreateFileA", path);
    return WinStatus::Ok();
}

// Keeps the given head plus the last KeptTailLength bytes, written to "~name" beside the log,
// which then replaces the log. Example: size 150 with limit 100 keeps 50 bytes read from offset
// 100; size 300 with limit 100 keeps 100 bytes from offset 200.
WinStatus CutToTail(const std::string& path, std::uint64_t limit, const std::string& head)
{
    std::string tmpPath = CutTemporaryPath(path);
    {
        // OPEN_ALWAYS makes a missing log into an empty one of size 0, which the size test below
        // leaves alone.
        const UniqueHandle in(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!in) return LastFailure("CreateFileA", path);
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(in.get(), &size)) return LastFailure("GetFileSizeEx", path);
        std::uint64_t s = static_cast<std::uint64_t>(size.QuadPart);
        std::uint64_t keep = KeptTailLength(s, limit);
        if (s <= limit) return WinStatus::Ok();
        // Share mode 0 keeps anyone else from opening the temporary file while it is being filled.
        UniqueHandle out = OpenForWriting(tmpPath, 0, CREATE_ALWAYS);
        if (!out) return LastFailure("CreateFileA", tmpPath);
        WinStatus copied = WriteAll(out.get(), head.data(), head.size(), tmpPath);
        LARGE_INTEGER from;
        from.QuadPart = static_cast<LONGLONG>(s - keep);
        // Each step runs only while copied is still Ok, so after the first failure nothing more is
        // read or written and that first failure is what gets returned.
        if (copied && !SetFilePointerEx(in.get(), from, nullptr, FILE_BEGIN))
            copied = LastFailure("SetFilePointerEx", path);
        std::vector<char> block(kCutBlock);
        std::uint64_t left = keep;
        while (copied && left > 0) {
            DWORD want =
                left < kCutBlock ? static_cast<DWORD>(left) : static_cast<DWORD>(kCutBlock);
            DWORD got = 0;
            if (!ReadFile(in.get(), block.data(), want, &got, nullptr))
                copied = LastFailure("ReadFile", path);
            else if (got != want)
                copied = tavro::FailureOf(ERROR_HANDLE_EOF, "ReadFile", path);
            else
                copied = WriteAll(out.get(), block.data(), got, tmpPath);
            // On success got equals want, so left reaches exactly 0. On a failure the loop ends
            // through copied instead.
            left -= got;
        }
        // The copy counts only when its last write reached the file.
        if (!out.close() && copied) copied = LastFailure("CloseHandle", tmpPath);
        // On any failure the temporary file is removed and the original log stays as it was.
        if (!copied) {
            DeleteFileA(tmpPath.c_str());
            return copied;
        }
    }
    // The block above has already closed both handles. The log was opened without delete sharing,
    // so replacing it while it was still open would fail.
    if (!MoveFileExA(tmpPath.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        WinStatus moved = LastFailure("MoveFileExA", tmpPath);
        DeleteFileA(tmpPath.c_str());
        return moved;
    }
    return WinStatus::Ok();
}

}  // namespace logfile
}  // namespace tvupd
