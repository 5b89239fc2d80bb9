// Where the 32-bit engine tests find what other builds made: the win32 build's engine, the
// win64 build's engine and its answer program, the sample bases, and the sample messages.
// A missing file is a failure with the command that makes it, never a skipped test.
#pragma once

#include <string>
#include <vector>

namespace tv32 {

// The win32 build's tavro32.dll (TAVRO_WIN32_ENGINE in the environment overrides it).
std::string Win32EngineDll();
// The sample bases of the host build, in load order.
std::vector<std::string> SampleBases();
// Empty when every file the tests need is there; else which one is missing and how to make it.
std::string MissingWin32Build();
std::string MissingWin64Build();

// Writes the sample messages into folder: their paths, sorted.
std::vector<std::string> MakeSampleMessages(const std::string& folder);

// Runs the win64 engine under Wine on the bases and files: the lines it printed, or false
// with the reason in *error.
bool Engine64Transcript(const std::vector<std::string>& bases,
                        const std::vector<std::string>& files, const std::string& workFolder,
                        std::vector<std::string>* lines, std::string* error);

}  // namespace tv32
