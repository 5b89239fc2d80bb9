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

bool BuildLogFileAcl(std::vector<unsigned char>& buffer)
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
        if (!::CreateWellKnownSid(entries[i].type, nullptr, sids[i], &size)) return false;
        aclSize += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + ::GetLengthSid(sids[i]);
    }
    buffer.assign(aclSize, 0);
    PACL acl = reinterpret_cast<PACL>(buffer.data());
    if (!::InitializeAcl(acl, aclSize, ACL_REVISION)) return false;
    for (int i = 0; i < 3; ++i) {
        if (!::AddAccessAllowedAce(acl, ACL_REVISION, entries[i].mask, sids[i])) return false;
    }
    return true;
}

bool ApplyLogFileAccess(const char* path)
{
    std::vector<unsigned char> buffer;
    if (!BuildLogFileAcl(buffer)) return false;
    PACL acl = reinterpret_cast<PACL>(buffer.data());
    return ::SetNamedSecurityInfoA(const_cast<char*>(path), SE_FILE_OBJECT,
                                   DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                   nullptr, nullptr, acl, nullptr) == ERROR_SUCCESS;
}

bool ServiceLog::OpenAppend()
{
    file_ = fopen(path_, "a");
    if (!file_) return false;
    ApplyLogFileAccess(path_);
    return true;
}

bool ServiceLog::Open(const char* path)
{
    if (file_) return true;
    size_t n = strnlen(path, sizeof path_ - 1);
    memcpy(path_, path, n);
    path_[n] = '\0';
    if (!OpenAppend()) return false;
    SizeCheck();
    if (file_) fflush(file_);
    if (!lock_) lock_ = std::make_unique<CriticalSection>();
    return file_ != nullptr;
}

void ServiceLog::SizeCheck()
{
    if (!file_ || config_.MaxLogSize == 0) return;
    fflush(file_);
    long long size = _filelengthi64(_fileno(file_));
    if (size <= static_cast<long long>(config_.MaxLogSize)) return;
    fclose(file_);
    file_ = nullptr;
    FILE* empty = fopen(path_, "w");
    if (!empty) return;  // the log stays closed
    fclose(empty);
    OpenAppend();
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
        fwrite(stackBuf, 1, n, file_);
        return;
    }
    std::vector<char> big(static_cast<size_t>(n) + 1);
    vsnprintf(big.data(), big.size(), format, args);
    fwrite(big.data(), 1, n, file_);
}

void ServiceLog::WriteV(const char* format, va_list args)
{
    if (!file_ || !lock_) return;
    ScopedLock<CriticalSection> guard(*lock_);
    SizeCheck();
    if (!file_) return;
    SYSTEMTIME t;
    ::GetLocalTime(&t);
    char date[16], time[16];
    snprintf(date, sizeof date, "%02u/%02u/%02u", t.wMonth, t.wDay, t.wYear % 100);
    snprintf(time, sizeof time, "%02u:%02u:%02u", t.wHour, t.wMinute, t.wSecond);
    fprintf(file_, "[%s %s %08lx] ", date, time,
            static_cast<unsigned long>(::GetCurrentThreadId()));
    PutFormatted(format, args);
    fflush(file_);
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
    fflush(file_);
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
    if (file_) {
        fclose(file_);
        file_ = nullptr;
    }
    lock_->unlock();
    lock_.reset();
}

}  // namespace tavro
