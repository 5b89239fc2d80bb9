// The service log tvcom.log: prefixed lines "[MM/DD/YY HH:MM:SS tttttttt] " written and
// flushed under one recursive lock, continuations, and truncation beyond MaxLogSize.
#pragma once

#include "MessageTable.h"
#include "ServiceConfig.h"
#include "UniqueHandle.h"
#include "WinResult.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <vector>

namespace tavro {

class CriticalSection;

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

    bool IsOpen() const { return static_cast<bool>(file_); }

private:
    // Empties the file and opens it again once it is larger than MaxLogSize; a failure
    // leaves the log closed.
    WinStatus SizeCheck();
    WinStatus OpenAppend();
    void PutFormatted(const char* format, va_list args);

    const ServiceConfig& config_;
    char path_[kConfigPathChars] = {};
    UniqueStdioFile file_;
    std::unique_ptr<CriticalSection> lock_;
};

// The log file's access list: administrators and LocalSystem full control, everyone read.
WinStatus BuildLogFileAcl(std::vector<unsigned char>& acl);

// Replaces (protected, not inherited) the access list of a file with one that lets
// administrators and LocalSystem change it and every account read it.
WinStatus ApplyLogFileAccess(const char* path);

}  // namespace tavro
