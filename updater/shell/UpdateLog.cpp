// The updater log: one process-wide object, a lock around every line, the size limit applied
// at open, and logging switched off for the run after the first write failure.
#include "UpdateLog.h"

#include <vector>

#include "LastError.h"
#include "LogFile.h"
#include "LogFormat.h"
#include "UpdateOptions.h"
#include "UpdaterMessages.h"

#ifdef _WIN32
#include <windows.h>

#include "Folders.h"
#endif

namespace tvupd {
namespace {

// Converts in place in a buffer of the same size, so the result has the same length as the line.
// An empty line is returned as it is, without calling the system.
std::string ToOem(const std::string& line)
{
#ifdef _WIN32
    if (line.empty()) return line;
    std::vector<char> buffer(line.begin(), line.end());
    CharToOemBuffA(buffer.data(), buffer.data(), static_cast<DWORD>(buffer.size()));
    return std::string(buffer.begin(), buffer.end());
#else
    return line;  // the portable build has no OEM code page
#endif
}

}  // namespace

void UpdateLog::SetEnabled(bool enabled)
{
    // Each setter takes the lock, so it cannot change a flag while another thread is writing a
    // line.
    LastErrorKeeper keep;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    enabled_ = enabled;
}

void UpdateLog::SetOemConversion(bool convert)
{
    LastErrorKeeper keep;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    oem_ = convert;
}

void UpdateLog::SetFailureReporter(FailureReporter reporter)
{
    LastErrorKeeper keep;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    reporter_ = std::move(reporter);
}

bool UpdateLog::disabled() const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return disabled_;
}

std::string UpdateLog::path() const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return path_;
}

// Reads the fields without locking, because only members that already hold lock_ call it. A write
// failure sets disabled_, and no shown method clears it, so logging stays off for the rest of the
// run.
bool UpdateLog::Writable() const
{
    return enabled_ && !disabled_ && !path_.empty();
}

void UpdateLog::Open(const std::string& path, bool overwrite, const std::string& openText,
                     const std::string& closeText, unsigned limitKb, const std::string& cutText)
{
    LastErrorKeeper keep;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        path_ = path;
        openText_ = openText;
        closeText_ = closeText;
        limitKb_ = limitKb;
        cutText_ = cutText;
#ifdef _WIN32
        // A drive path gets its folder created, whether or not anything is written.
        if (path_.size() > 3 && path_[1] == ':' && path_[2] == '\\') {
            std::size_t slash = path_.find_last_of('\\');
            if (slash > 2) CreateFolderPath(path_.substr(0, slash + 1));
        }
#endif
        // A disabled log or one without a path skips both the truncation and the cut, but its
        // folder has already been created above.
        if (Writable()) {
            if (overwrite) {
                const tavro::WinStatus emptied = logfile::Truncate(path_);
                // A failed truncation turns logging off, so the opening line below writes nothing.
                if (!emptied) WriteFailed(emptied.failure());
            } else if (limitKb_ > 0) {
                ApplySizeLimit();
            }
        }
    }
    // Taking the lock again here is harmless because the mutex is recursive, and Line applies its
    // own Writable check.
    Line(openText);
}

void UpdateLog::Close()
{
    Line(closeText_);
}

// A limitKb_ of 512 keeps a tail of 524288 bytes. The 64-bit product cannot overflow for any
// unsigned limit. The cut line is converted here because it does not pass through WriteRaw.
void UpdateLog::ApplySizeLimit()
{
    std::string head = ComposeLogLine(FormatTimeStamp(CurrentLocalTime()), cutText_, "") + "\r\n";
    if (oem_) head = ToOem(head);
    // A failed cut leaves the log as it was; the lines still go to the end of it.
    static_cast<void>(logfile::CutToTail(path_, static_cast<std::uint64_t>(limitKb_) * 1024, head));
}

void UpdateLog::Line(const std::string& text, const std::string& detail)
{
    LastErrorKeeper keep;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!Writable()) return;
    pending_ = ComposeLogLine(FormatTimeStamp(CurrentLocalTime()), text, detail);
    WriteRaw(pending_);
    pending_.clear();
}

void UpdateLog::LineWithLastError(const std::string& text, const std::string& detail)
{
    LastErrorKeeper keep;
    // The error code is taken at entry, before locking or writing can change the thread's last
    // error.
    std::string errorText = LastErrorText(keep.code());
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!Writable()) return;
    std::string stamp = FormatTimeStamp(CurrentLocalTime());
    pending_ = ComposeLogLine(stamp, text, detail);
    WriteRaw(pending_);
    // Both lines share one stamp. The error line is skipped when the first write has just switched
    // logging off.
    if (Writable()) WriteRaw(ComposeLogLine(stamp, errorText, ""));
    pending_.clear();
}

void UpdateLog::WriteRaw(const std::string& line)
{
    // OEM conversion happens only at write time, so lines are composed in ANSI.
    const tavro::WinStatus written = logfile::Append(path_, oem_ ? ToOem(line) : line);
    if (!written) WriteFailed(written.failure());
}

void UpdateLog::WriteFailed(const tavro::WinFailure& failure)
{
    std::string errorText = LastErrorText(failure.error);
    // The flag is set before reporting: if the reporter logs, its calls re-enter the recursive
    // lock and return at the Writable check.
    disabled_ = true;
    if (!reporter_) return;
    // The main text is message 509. The detail is messages 510 and 511, then 512 with the path,
    // then the error text, separated by blank lines.
    std::string detail = std::string(MessageText(510)) + "\n\n" + MessageText(511) + "\n\n" +
                         MessageText(512) + " " + path_ + "\n\n" + errorText;
    reporter_(MessageText(509), detail);
}

std::string DefaultLogFile(const std::string& modulePath, bool userProfileSet)
{
    std::size_t slash = modulePath.find_last_of("\\/");
    std::string name = slash == std::string::npos ? modulePath : modulePath.substr(slash + 1);
    std::size_t dot = name.find_last_of('.');
    name = (dot == std::string::npos ? name : name.substr(0, dot)) + ".log";
    return userProfileSet ? "%USERPROFILE%\\Velmora\\" + name : name;
}

void OpenLogForRun(UpdateLog& log, const UpdateOptions& options, const std::string& path)
{
    log.SetEnabled(options.loggingEnabled);
    // Both the OEM and the None formats convert; only ANSI writes lines unchanged.
    log.SetOemConversion(options.logFormat != kLogAnsi);
    // Both flags are set before Open because its truncation, cut and opening line depend on them.
    // When LimitLog is off, a limit of 0 turns the cut off.
    log.Open(path, options.logOverwrite, "", "", options.limitLog ? options.maxLogSizeKb : 0,
             MessageText(508));
}

UpdateLog& TheUpdateLog()
{
    // Constructed on first use, and C++ makes this initialisation thread-safe.
    static UpdateLog log;
    return log;
}

void LogLine(const std::string& text)
{
    TheUpdateLog().Line(text);
}
void LogLine(const std::string& text, const std::string& detail)
{
    TheUpdateLog().Line(text, detail);
}
void LogLineWithLastError(const std::string& text)
{
    TheUpdateLog().LineWithLastError(text);
}
void LogLineWithLastError(const std::string& text, const std::string& detail)
{
    TheUpdateLog().LineWithLastError(text, detail);
}

}  // namespace tvupd
