// CTvUpdateCommandLineInfo: the program's own pass over its arguments as the system splits
// them. It only collects the flag parameters for the log's "Command line:" line; the options
// themselves come from SplitCommandLine and ParseOptions.
#pragma once

#include <string>
#include <vector>

namespace tvapp {

class CTvUpdateCommandLineInfo {
public:
    // One argument as written; flag: it began with "/" or "-"; last: no argument follows.
    void ParseParam(const std::string& argument, bool flag, bool last);
    // The flag parameters, each as "/" and the text after its first character, blank-separated.
    const std::string& collected() const { return collected_; }

private:
    std::string collected_;
};

// Feeds every argument after the program's name to info.ParseParam.
void ParseCommandLine(const std::vector<std::string>& arguments, CTvUpdateCommandLineInfo& info);
// The process's arguments as the system splits its command line (the program's name first).
std::vector<std::string> ProcessArguments();

}  // namespace tvapp
