// The shared service log: prefix, lock, size check and the log file's access list.
#include "ServiceLog.h"

#include "Locks.h"
#include "UniqueHandle.h"

#include <aclapi.h>
#include <io.h>

#include <cstring>
#include <vector>

namespace tavro {

ServiceLog::ServiceLog(const ServiceConfig& config) : config_(config) {}

ServiceLog::~ServiceLog()
{
    Close();
}

WinStatus BuildLogFileAcl(std::vector<unsigned char>& buffer)
{
    struct Entry {
        WELL_KNOWN_SID_TYPE type;
        ACCESS_MASK mask;
    };
    const Entry entries[] = {{WinBuiltinAdministratorsSid, FILE_ALL_ACCESS},
                             {WinLocalSystemSid, FILE_ALL_ACCESS},
                             {WinWorldSid, FILE_GENERIC_READ}};
    BYTE sids[3][SECURITY_MAX_SID_SIZE];
    DWORD aclSize = sizeof(ACL);
    for (int i = 0; i < 3; ++i) {
        DWORD size = SECURITY_MAX_SID_SIZE;
        if (!::CreateWellKnownSid(entries[i].type, nullptr, sids[i], &size))
            return LastFailure("CreateWellKnownSid");
        aclSize += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + ::GetLengthSid(sids[i]);
    }
    buffer.assign(aclSize, 0);
    PACL acl = reinterpret_cast<PACL>(buffer.data());
    if (!::InitializeAcl(acl, aclSize, ACL_REVISION)) return LastFailure("InitializeAcl");
    for (int i = 0; i < 3; ++i) {
        if (!::AddAccessAllowedAce(acl, ACL_REVISION, entries[i].mask, sids[i]))
            return LastFailure("AddAccessAllowedAce");
    }
    return WinStatus::Ok();
}

WinStatus ApplyLogFileAccess(const char* path)
{
    std::vector<unsigned char> buffer;
    WinStatus built = BuildLogFileAcl(buffer);
    if (!built) return built;
    PACL acl = reinterpret_cast<PACL>(buffer.data());
    const DWORD rc =
        ::SetNamedSecurityInfoA(const_cast<char*>(path), SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, acl, nullptr);
    if (rc != ERROR_SUCCESS) return FailureOf(rc, "SetNamedSecurityInfoA", path);
    return WinStatus::Ok();
}

WinStatus ServiceLog::OpenAppend()
{
    file_.reset(fopen(path_, "a"));
    if (!file_) return LastFailure("fopen", path_);
    // The file is written either way; a list that cannot be applied leaves the inherited one.
    static_cast<void>(ApplyLogFileAccess(path_));
    return WinStatus::Ok();
}

WinStatus ServiceLog::Open(const char* path)
{
    if (file_) return WinStatus::Ok();
    size_t n = strnlen(path, sizeof path_ - 1);
    memcpy(path_, path, n);
    path_[n] = '\0';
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

void ServiceLog::PutFormatted(const char* format, va_list args)
{
    char stackBuf[1024];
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

void ServiceLog::WriteV(const char* format, va_list args)
{
    if (!file_ || !lock_) return;
    ScopedLock<CriticalSection> guard(*lock_);
    static_cast<void>(SizeCheck());  // a log that could not be reopened stays closed
    if (!file_) return;
    SYSTEMTIME t;
    ::GetLocalTime(&t);
    char date[16], time[16];
    snprintf(date, sizeof date, "%02u/%02u/%02u", t.wMonth, t.wDay, t.wYear % 100);
    snprintf(time, sizeof time, "%02u:%02u:%02u", t.wHour, t.wMinute, t.wSecond);
    fprintf(file_.get(), "[%s %s %08lx] ", date, time,
            static_cast<unsigned long>(::GetCurrentThreadId()));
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
