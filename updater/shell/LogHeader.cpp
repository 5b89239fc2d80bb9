// Log header and footer lines of a run.
#include "LogHeader.h"

#include "UpdaterMessages.h"

namespace tvupd {

const char* const kUpdaterVersionText = "v6.00.16 (6.00.16.06240)";

// Lines come out in a fixed order between two 77-character rules. The first, empty line gives a
// bare line break that separates this run from the one before.
std::vector<std::string> LogHeaderLines(const LogHeaderInfo& info)
{
    const std::string rule(77, '=');
    std::vector<std::string> lines;
    lines.push_back("");
    lines.push_back(rule);
    lines.push_back(std::string(MessageText(78)) + " " + kUpdaterVersionText);
    lines.push_back(MessageText(79));
    lines.push_back("User: [" + info.computerName + "][" + info.userName + "]");
    lines.push_back(std::string(MessageText(80)) + " " + info.modulePath + " " + info.commandLine);
    lines.push_back("Path to log: " + info.logPath);
    // When basesOnly is set it takes precedence: with both flags set, only message 379 appears.
    if (info.updateAll && !info.basesOnly) lines.push_back(MessageText(378));
    if (info.basesOnly) lines.push_back(MessageText(379));
    // The operating-system line is left out when no description could be built.
    if (!info.osText.empty()) lines.push_back(MessageWith(474, {info.osText}));
    lines.push_back(rule);
    return lines;
}

// A run ends with a bare line break followed by the same 77-character rule.
std::vector<std::string> LogFooterLines()
{
    return {"", std::string(77, '=')};
}

void WriteLogHeader(UpdateLog& log, const LogHeaderInfo& info)
{
    for (const std::string& line : LogHeaderLines(info)) log.Line(line);
}

void WriteLogFooter(UpdateLog& log)
{
    for (const std::string& line : LogFooterLines()) log.Line(line);
}

}  // namespace tvupd
