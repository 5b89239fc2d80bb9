// The block of lines the updater writes at the head of its log for each run, and the two
// lines that close a run.
#pragma once

#include <string>
#include <vector>

#include "UpdateLog.h"

namespace tvupd {

struct LogHeaderInfo {
    std::string computerName;
    std::string userName;
    std::string modulePath;
    std::string commandLine;  // the flag parameters collected from the command line
    std::string logPath;
    bool updateAll = false;
    bool basesOnly = false;
    std::string osText;  // DescribeOperatingSystem; empty: no line
};

// Program version shown in the header: v6.00.16 (6.00.16.06240).
extern const char* const kUpdaterVersionText;

// Each element is one LogLine text (the first is empty: a bare line break).
std::vector<std::string> LogHeaderLines(const LogHeaderInfo& info);
std::vector<std::string> LogFooterLines();
void WriteLogHeader(UpdateLog& log, const LogHeaderInfo& info);
void WriteLogFooter(UpdateLog& log);

}  // namespace tvupd
