// UpdateLog: the updater's log file. Every line carries a local time stamp and may carry a
// detail after " : "; the file is opened and closed for each line so that it can be read or
// removed while the updater runs, and it keeps its newest tail when it outgrows its limit.
// Every call may come from any thread and leaves the thread's last system error unchanged.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "WinResult.h"

namespace tvupd {

class UpdateLog {
public:
    // Shows the write-failure report: main text and detail (the program's message box).
    using FailureReporter = std::function<void(const std::string& main, const std::string& detail)>;

    UpdateLog() = default;
    UpdateLog(const UpdateLog&) = delete;
    UpdateLog& operator=(const UpdateLog&) = delete;

    // Logging switch (loggingEnabled) and the OEM conversion (on unless LogFormat is ANSI).
    // Set both before Open.
    void SetEnabled(bool enabled);
    void SetOemConversion(bool convert);
    void SetFailureReporter(FailureReporter reporter);

    // Stores the parameters, creates the log folder for a drive path, empties the file
    // (overwrite) or applies the size limit (limitKb > 0), then writes openText as a line.
    void Open(const std::string& path, bool overwrite, const std::string& openText,
              const std::string& closeText, unsigned limitKb, const std::string& cutText);
    // Writes closeText as a line.
    void Close();

    void Line(const std::string& text, const std::string& detail = std::string());
    // The line, then a second line of the time stamp and LastErrorText().
    void LineWithLastError(const std::string& text, const std::string& detail = std::string());

    bool disabled() const;
    std::string path() const;

private:
    bool Writable() const;
    void WriteRaw(const std::string& line);  // under the lock
    void ApplySizeLimit();                   // under the lock
    // Under the lock: logging off for the run, and the report with the failure's error.
    void WriteFailed(const tavro::WinFailure& failure);

    mutable std::recursive_mutex lock_;
    std::string pending_;
    std::string path_;
    std::string openText_, closeText_, cutText_;
    unsigned limitKb_ = 0;
    bool enabled_ = true;
    bool oem_ = false;
    bool disabled_ = false;
    FailureReporter reporter_;
};

struct UpdateOptions;

// Default log file: "%USERPROFILE%\Velmora\" and the program's file name with the extension
// "log" (appended when it has none); without USERPROFILE the bare file name, which is then
// resolved against the update folder.
std::string DefaultLogFile(const std::string& modulePath, bool userProfileSet);

// Opens log for a run: logging switch, OEM conversion unless ANSI, overwrite mode, the size
// limit when LimitLog is on, and message 508 as the cut line.
void OpenLogForRun(UpdateLog& log, const UpdateOptions& options, const std::string& path);

// The process-wide log and its shorthands.
UpdateLog& TheUpdateLog();
void LogLine(const std::string& text);
void LogLine(const std::string& text, const std::string& detail);
void LogLineWithLastError(const std::string& text);
void LogLineWithLastError(const std::string& text, const std::string& detail);

}  // namespace tvupd
