// The release record of the update folder: bounded read, whole-or-nothing write.
#include "ReleaseRecord.h"

#include <cerrno>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

#include "UniqueHandle.h"

namespace tvarea {

namespace {

constexpr uint32_t kRecordDamaged = 13;  // ERROR_INVALID_DATA

// Accepts 1 to 19 decimal digits after trailing CR and LF are stripped, with no leading zero
// except "0" itself: "42\r\n" gives 42, while "042" and "" fail. Nineteen nines stay below 2^64,
// so value * 10 cannot overflow.
bool ParseRelease(const std::string& text, uint64_t& release)
{
    size_t end = text.size();
    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
    if (end == 0 || end > 19 || (end > 1 && text[0] == '0')) return false;
    uint64_t value = 0;
    for (size_t i = 0; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + uint64_t(text[i] - '0');
    }
    release = value;
    return true;
}

}  // namespace

tavro::WinResult<uint64_t> ReadReleaseRecord(const std::string& updateFolder)
{
    const std::string path = updateFolder + kReleaseRecordName;
    const tavro::UniqueStdioFile file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        // A missing record means nothing was installed yet and reads as release 0; any other open
        // failure is reported.
        if (errno == ENOENT) return uint64_t(0);
        return tavro::LastFailure("fopen", path);
    }
    // One byte beyond the limit is read, so a longer file shows up as got == 25 and is refused,
    // instead of its prefix being parsed.
    char buffer[kMaxReleaseRecordBytes + 1];
    const size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
    if (std::ferror(file.get())) return tavro::LastFailure("fread", path);
    uint64_t release = 0;
    if (got > kMaxReleaseRecordBytes || !ParseRelease(std::string(buffer, got), release))
        return tavro::FailureOf(kRecordDamaged, "ReadReleaseRecord", path);
    return release;
}

tavro::WinStatus WriteReleaseRecord(const std::string& updateFolder, uint64_t release)
{
    const std::string path = updateFolder + kReleaseRecordName;
    // The record is written to a side file and renamed over the real one, so the real record is
    // either the old one or the whole new one.
    const std::string side = path + ".new";
    {
        const tavro::UniqueStdioFile file(std::fopen(side.c_str(), "wb"));
        if (!file) return tavro::LastFailure("fopen", side);
        // ParseRelease strips this CR LF again on reading.
        const std::string text = std::to_string(release) + "\r\n";
        // The flush hands the bytes to the system before the rename; the scope closes the file
        // before it is moved.
        if (std::fwrite(text.data(), 1, text.size(), file.get()) != text.size() ||
            std::fflush(file.get()) != 0)
            return tavro::LastFailure("fwrite", side);
    }
#ifdef _WIN32
    // REPLACE_EXISTING lets the move overwrite the old record; WRITE_THROUGH makes the call return
    // only after the move is flushed to disk.
    if (!::MoveFileExA(side.c_str(), path.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return tavro::LastFailure("MoveFileExA", path);
#else
    if (std::rename(side.c_str(), path.c_str()) != 0) return tavro::LastFailure("rename", path);
#endif
    return tavro::WinStatus::Ok();
}

}  // namespace tvarea
