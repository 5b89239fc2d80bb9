// The service log tvcom.log: prefixed lines "[MM/DD/YY HH:MM:SS tttttttt] " written and
// flushed under one recursive lock, continuations, and truncation beyond MaxLogSize. A thread
// may gather its lines in a LogBatch (a scan's per-object lines) that is written in one piece.
#pragma once

#include "MessageTable.h"
#include "ServiceConfig.h"
#include "UniqueHandle.h"
#include "WinResult.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace tavro {

class CriticalSection;

// Lines formatted as the log formats them (prefix taken when the line is made, by the thread
// that makes it), kept in memory until ServiceLog::Commit writes them. Touched only under the
// log lock, so a thread killed while the log lock is held by its killer never leaves a batch
// half changed.
class LogBatch {
public:
    bool Empty() const { return text_.empty(); }
    size_t Size() const { return text_.size(); }

private:
    friend class ServiceLog;
    std::string text_;
    std::vector<size_t> lineStarts_;  // offsets of the prefixed lines, for the size check
};

class ServiceLog {
public:
    // The size limit is read from config.MaxLogSize before every prefixed line.
    explicit ServiceLog(const ServiceConfig& config);
    ~ServiceLog();
    ServiceLog(const ServiceLog&) = delete;
    ServiceLog& operator=(const ServiceLog&) = delete;

    // Opens the file for appending (the log's access list applied). A failure names the path
    // with the system error.
    WinStatus Open(const char* path);
    void Write(const char* format, ...);
    void WriteV(const char* format, va_list args);
    void Write(MsgId id, ...);
    void Append(const char* format, ...);
    void AppendV(const char* format, va_list args);
    void Append(MsgId id, ...);
    void Lock();
    void Unlock();
    void Close();

    // Binds a batch to the calling thread (null unbinds): its Write and Append calls go to the
    // batch instead of the file, and the batch is committed by itself when it grows beyond
    // kBatchCommitBytes.
    void Capture(LogBatch* batch);
    // Writes a batch's lines to the file with one flush (the size check still runs before
    // each of its prefixed lines) and empties it.
    void Commit(LogBatch& batch);

    static constexpr size_t kBatchCommitBytes = 64 * 1024;

    bool IsOpen() const { return static_cast<bool>(file_); }

private:
    // Empties the file and opens it again once it is larger than MaxLogSize; a failure
    // leaves the log closed.
    WinStatus SizeCheck();
    WinStatus OpenAppend();
    void PutFormatted(const char* format, va_list args);
    // The calling thread's batch, or null when it writes to the file.
    LogBatch* Captured() const;
    // The prefix of a line written now by the calling thread; returns its length.
    static int FormatPrefix(char* out, size_t size);
    void CommitLocked(LogBatch& batch);

    const ServiceConfig& config_;
    char path_[kConfigPathChars] = {};
    UniqueStdioFile file_;
    std::unique_ptr<CriticalSection> lock_;
    DWORD captureSlot_ = TLS_OUT_OF_INDEXES;  // thread slot naming a thread's bound batch
};

// Replaces (protected, not inherited) the access list of a file with the log's own
// (ServiceLogFileSddl: the system and the administrators only; it lists mail addresses).
WinStatus ApplyLogFileAccess(const char* path);
// The same for the folder of the log's path (ServiceLogFolderSddl).
WinStatus ApplyLogFolderAccess(const char* path);

}  // namespace tavro
