// Shared helpers of the signature tests: the material made at build time and a recorder of
// the checks' trace texts.
#pragma once
#include <string>
#include <vector>

namespace sigtest {

// Path of a file of the build-time material, relative to the test's working folder.
std::string DataPath(const std::string& name);
std::wstring WideDataPath(const std::string& name);
std::string ReadData(const std::string& name);

// Installs itself as the trace hook for its lifetime and keeps the reasons (the texts
// ending with a line feed, without it).
class TraceRecorder {
public:
    TraceRecorder();
    ~TraceRecorder();
    const std::vector<std::string>& Reasons() const;
    bool Saw(const std::string& reason) const;
};

}  // namespace sigtest
