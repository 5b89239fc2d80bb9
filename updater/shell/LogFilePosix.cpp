// POSIX file operations of the updater log (the portable build).
#include "LogFile.h"

#include <cstdio>
#include <vector>

#include "LogFormat.h"
#include "UniqueHandle.h"

namespace tvupd {
namespace logfile {
namespace {

using tavro::LastFailure;
using tavro::UniqueStdioFile;
using tavro::WinStatus;

// The stream's data counts as written only when its close succeeds.
WinStatus CloseWritten(UniqueStdioFile& file, const std::string& path)
{
    // A failed close, for example when buffered data cannot be flushed, counts as a failed write.
    if (!file.close()) return LastFailure("fclose", path);
    return WinStatus::Ok();
}

}  // namespace

WinStatus Append(const std::string& path, const std::string& bytes)
{
    // Append mode makes every write land at the end of the file.
    UniqueStdioFile f(std::fopen(path.c_str(), "ab"));
    if (!f) return LastFailure("fopen", path);
    if (std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size())
        return LastFailure("fwrite", path);
    return CloseWritten(f, path);
}

WinStatus Truncate(const std::string& path)
{
    // "wb" creates the file or empties an existing one.
    UniqueStdioFile f(std::fopen(path.c_str(), "wb"));
    if (!f) return LastFailure("fopen", path);
    return CloseWritten(f, path);
}

WinStatus CutToTail(const std::string& path, std::uint64_t limit, const std::string& head)
{
    std::string tmpPath = CutTemporaryPath(path);
    {
        const UniqueStdioFile in(std::fopen(path.c_str(), "rb"));
        // Any failure to open for reading, not only a missing file, leads to creating the log
        // empty.
        if (!in) return Truncate(path);
        if (std::fseek(in.get(), 0, SEEK_END) != 0) return LastFailure("fseek", path);
        long end = std::ftell(in.get());
        if (end < 0) return LastFailure("ftell", path);
        std::uint64_t s = static_cast<std::uint64_t>(end);
        // A log at or under the limit is left alone, and no temporary file is made.
        if (s <= limit) return WinStatus::Ok();
        std::uint64_t keep = KeptTailLength(s, limit);
        UniqueStdioFile out(std::fopen(tmpPath.c_str(), "wb"));
        if (!out) return LastFailure("fopen", tmpPath);
        WinStatus copied;
        if (std::fwrite(head.data(), 1, head.size(), out.get()) != head.size())
            copied = LastFailure("fwrite", tmpPath);
        // Each later step runs only while copied is still Ok, so the first failure is the one
        // reported.
        if (copied && std::fseek(in.get(), static_cast<long>(s - keep), SEEK_SET) != 0)
            copied = LastFailure("fseek", path);
        std::vector<char> block(kCutBlock);
        std::uint64_t left = keep;
        while (copied && left > 0) {
            std::size_t want = left < kCutBlock ? static_cast<std::size_t>(left) : kCutBlock;
            if (std::fread(block.data(), 1, want, in.get()) != want)
                copied = LastFailure("fread", path);
            else if (std::fwrite(block.data(), 1, want, out.get()) != want)
                copied = LastFailure("fwrite", tmpPath);
            // left shrinks even after a failure; the loop ends anyway because copied is then
            // false.
            left -= want;
        }
        // The temporary file is closed even after a failed copy, before it is removed. Its close
        // error replaces copied only when the copy itself succeeded, so an earlier failure is
        // kept.
        WinStatus closed = CloseWritten(out, tmpPath);
        if (copied && !closed) copied = closed;
        if (!copied) {
            std::remove(tmpPath.c_str());
            return copied;
        }
    }
    // By this point the input stream has been closed by the block's end; the rename then replaces
    // the log in one step.
    if (std::rename(tmpPath.c_str(), path.c_str()) != 0) {
        WinStatus moved = LastFailure("rename", tmpPath);
        // When the move fails, the temporary file is dropped and the log stays as it was.
        std::remove(tmpPath.c_str());
        return moved;
    }
    return WinStatus::Ok();
}

}  // namespace logfile
}  // namespace tvupd
