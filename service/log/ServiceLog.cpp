// The shared service log: prefix, lock, size check and the log file's access list.
#include "ServiceLog.h"

#include "AccessControl.h"
#include "Locks.h"
#include "UniqueHandle.h"

#include <aclapi.h>
#include <fcntl.h>
#include <io.h>

#include <cstring>
#include <vector>

namespace tavro {

ServiceLog::ServiceLog(const ServiceConfig& config) : config_(config), captureSlot_(::TlsAlloc()) {}

ServiceLog::~ServiceLog()
{
    Close();
    if (captureSlot_ != TLS_OUT_OF_INDEXES) ::TlsFree(captureSlot_);
}

namespace {

// The folder part of a path, without its last separator; empty when there is none.
std::string FolderOf(const char* path)
{
    const char* slash = strrchr(path, '\\');
    return slash ? std::string(path, static_cast<size_t>(slash - path)) : std::string();
}

// Contract: the log file opened for appending in text mode, created with the log's own list
// when it is new (never for a moment with an inherited one), shared for reading and writing.
WinResult<UniqueStdioFile> OpenLogStream(const char* path)
{
    auto descriptor = DescriptorFromSddl(ServiceLogFileSddl());
    if (!descriptor) return descriptor.failure();
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.value().get(), FALSE};
    UniqueHandle file(::CreateFileA(path, GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return LastFailure("CreateFileA", path);
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file.get()), _O_APPEND | _O_TEXT);
    if (fd < 0) return LastFailure("_open_osfhandle", path);
    file.release();  // the descriptor owns it now
    UniqueStdioFile stream(_fdopen(fd, "a"));
    if (!stream) {
        _close(fd);
        return LastFailure("_fdopen", path);
    }
    return stream;
}

}  // namespace

WinStatus ApplyLogFileAccess(const char* path)
{
    return ApplyProtectedDacl(path, SE_FILE_OBJECT, ServiceLogFileSddl());
}

WinStatus ApplyLogFolderAccess(const char* path)
{
    const std::string folder = FolderOf(path);
    if (folder.empty()) return FailureOf(ERROR_BAD_PATHNAME, "ApplyLogFolderAccess", path);
    return ApplyProtectedDacl(folder, SE_FILE_OBJECT, ServiceLogFolderSddl());
}

WinStatus ServiceLog::OpenAppend()
{
    auto stream = OpenLogStream(path_);
    if (!stream) return stream.failure();
    file_ = std::move(stream.value());
    // The file is written either way; a list that cannot be applied leaves the one it has.
    static_cast<void>(ApplyLogFileAccess(path_));
    return WinStatus::Ok();
}

WinStatus ServiceLog::Open(const char* path)
{
    if (file_) return WinStatus::Ok();
    size_t n = strnlen(path, sizeof path_ - 1);
    memcpy(path_, path, n);
    path_[n] = '\0';
    // Nobody but the system and the administrators may replace or link the log in its folder.
    static_cast<void>(ApplyLogFolderAccess(path_));
    WinStatus opened = OpenAppend();
    if (!opened) return opened;
    WinStatus checked = SizeCheck();
    if (!checked) return checked;
    fflush(file_.get());
    if (!lock_) lock_ = std::make_unique<CriticalSection>();
    return WinStatus::Ok();
}

WinStatus ServiceLog::SizeCheck()
{
    if (!file_ || config_.MaxLogSize == 0) return WinStatus::Ok();
    fflush(file_.get());
    long long size = _filelengthi64(_fileno(file_.get()));
    if (size <= static_cast<long long>(config_.MaxLogSize)) return WinStatus::Ok();
    file_.reset();
    {
        UniqueStdioFile empty(fopen(path_, "w"));
        if (!empty) return LastFailure("fopen", path_);  // the log stays closed
    }
    return OpenAppend();
}

namespace {

constexpr size_t kLineChars = 1024;  // a formatted piece that fits is made on the stack
constexpr size_t kPrefixChars = 48;  // "[MM/DD/YY HH:MM:SS tttttttt] " with room to spare

// Formats into a string's tail.
void AppendFormattedTo(std::string& out, const char* format, va_list args)
{
    char stackBuf[kLineChars];
    va_list copy;
    va_copy(copy, args);
    const int n = vsnprintf(stackBuf, sizeof stackBuf, format, copy);
    va_end(copy);
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof stackBuf) {
        out.append(stackBuf, static_cast<size_t>(n));
        return;
    }
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(n) + 1);
    vsnprintf(&out[at], static_cast<size_t>(n) + 1, format, args);
    out.resize(at + static_cast<size_t>(n));
}

// Bytes that text[from, to) takes in the file: the text-mode stream writes a line feed as two.
long long FileBytes(const std::string& text, size_t from, size_t to)
{
    long long bytes = static_cast<long long>(to - from);
    for (size_t i = from; i < to; ++i)
        if (text[i] == '\n') ++bytes;
    return bytes;
}

}  // namespace

void ServiceLog::PutFormatted(const char* format, va_list args)
{
    char stackBuf[kLineChars];
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(stackBuf, sizeof stackBuf, format, copy);
    va_end(copy);
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof stackBuf) {
        fwrite(stackBuf, 1, n, file_.get());
        return;
    }
    std::vector<char> big(static_cast<size_t>(n) + 1);
    vsnprintf(big.data(), big.size(), format, args);
    fwrite(big.data(), 1, n, file_.get());
}

int ServiceLog::FormatPrefix(char* out, size_t size)
{
    SYSTEMTIME t;
    ::GetLocalTime(&t);
    const int n = snprintf(out, size, "[%02u/%02u/%02u %02u:%02u:%02u %08lx] ", t.wMonth, t.wDay,
                           t.wYear % 100, t.wHour, t.wMinute, t.wSecond,
                           static_cast<unsigned long>(::GetCurrentThreadId()));
    return n < 0 ? 0 : (static_cast<size_t>(n) < size ? n : static_cast<int>(size) - 1);
}

LogBatch* ServiceLog::Captured() const
{
    return captureSlot_ == TLS_OUT_OF_INDEXES ? nullptr
                                              : static_cast<LogBatch*>(::TlsGetValue(captureSlot_));
}

void ServiceLog::Capture(LogBatch* batch)
{
    if (captureSlot_ != TLS_OUT_OF_INDEXES) ::TlsSetValue(captureSlot_, batch);
}

void ServiceLog::Commit(LogBatch& batch)
{
    if (!lock_) {
        batch.text_.clear();
        batch.lineStarts_.clear();
        return;
    }
    ScopedLock<CriticalSection> guard(*lock_);
    CommitLocked(batch);
}

// The batch goes out in pieces only where the size check empties the file: before each of
// its prefixed lines the file's size (as it would be had every earlier line been written
// alone) is compared with MaxLogSize, as WriteV does.
void ServiceLog::CommitLocked(LogBatch& batch)
{
    const std::string& text = batch.text_;
    if (file_ && !text.empty()) {
        size_t from = 0;
        long long size = 0;
        const bool limited = config_.MaxLogSize != 0;
        if (limited) {
            fflush(file_.get());
            size = _filelengthi64(_fileno(file_.get()));
        }
        for (size_t start : batch.lineStarts_) {
            if (!limited ||
                size + FileBytes(text, from, start) <= static_cast<long long>(config_.MaxLogSize))
                continue;
            fwrite(text.data() + from, 1, start - from, file_.get());
            from = start;
            static_cast<void>(SizeCheck());  // a log that could not be reopened stays closed
            if (!file_) break;
            fflush(file_.get());
            size = _filelengthi64(_fileno(file_.get()));
        }
        if (file_) {
            fwrite(text.data() + from, 1, text.size() - from, file_.get());
            fflush(file_.get());
        }
    }
    batch.text_.clear();
    batch.lineStarts_.clear();
}

void ServiceLog::WriteV(const char* format, va_list args)
{
    if (!file_ || !lock_) return;
    ScopedLock<CriticalSection> guard(*lock_);
    if (LogBatch* batch = Captured()) {
        // A full batch goes out before a new line starts, so no line is ever split.
        if (batch->text_.size() > kBatchCommitBytes) CommitLocked(*batch);
        char prefix[kPrefixChars];
        batch->lineStarts_.push_back(batch->text_.size());
        batch->text_.append(prefix, static_cast<size_t>(FormatPrefix(prefix, sizeof prefix)));
        AppendFormattedTo(batch->text_, format, args);
        return;
    }
    static_cast<void>(SizeCheck());  // a log that could not be reopened stays closed
    if (!file_) return;
    char prefix[kPrefixChars];
    fwrite(prefix, 1, static_cast<size_t>(FormatPrefix(prefix, sizeof prefix)), file_.get());
    PutFormatted(format, args);
    fflush(file_.get());
}

void ServiceLog::Write(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    WriteV(format, args);
    va_end(args);
}

void ServiceLog::Write(MsgId id, ...)
{
    va_list args;
    va_start(args, id);
    WriteV(Msg(id), args);
    va_end(args);
}

void ServiceLog::AppendV(const char* format, va_list args)
{
    if (!file_) return;
    if (LogBatch* batch = Captured()) {
        AppendFormattedTo(batch->text_, format, args);
        return;
    }
    PutFormatted(format, args);
    fflush(file_.get());
}

void ServiceLog::Append(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    AppendV(format, args);
    va_end(args);
}

void ServiceLog::Append(MsgId id, ...)
{
    va_list args;
    va_start(args, id);
    AppendV(Msg(id), args);
    va_end(args);
}

void ServiceLog::Lock()
{
    if (lock_) lock_->lock();
}

void ServiceLog::Unlock()
{
    if (lock_) lock_->unlock();
}

void ServiceLog::Close()
{
    if (!lock_) return;
    lock_->lock();
    file_.reset();
    lock_->unlock();
    lock_.reset();
}

}  // namespace tavro
