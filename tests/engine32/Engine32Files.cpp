// Paths into the sibling builds and the run of the 64-bit engine under Wine.
#include "Engine32Files.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tv32 {

namespace fs = std::filesystem;

namespace {

// Wraps text in single quotes for the POSIX shell, turning each embedded quote into '\'' (close,
// escaped quote, reopen): it's becomes 'it'\''s', so paths with spaces or quotes pass as one word.
std::string Quote(const std::string& text)
{
    std::string q = "'";
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Wine shows the build machine's files under drive Z:.
std::string WinePath(const std::string& path)
{
    // Expects an absolute path, so /work/a.eml becomes Z:/work/a.eml.
    return "Z:" + path;
}

std::string Win64EngineDll()
{
    return std::string(TAVRO_WIN64_BUILD_DIR) + "/engine/tavro32.dll";
}

std::string Win64AnswerProgram()
{
    return std::string(TAVRO_WIN64_BUILD_DIR) + "/tests/engine32/engine_answers.exe";
}

std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        // Drops a trailing carriage return so lines written with CRLF endings compare equal to the
        // same lines written with LF.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

std::string Win32EngineDll()
{
    const char* over = getenv("TAVRO_WIN32_ENGINE");
    // An empty TAVRO_WIN32_ENGINE counts as unset.
    return over && *over ? over : std::string(TAVRO_WIN32_BUILD_DIR) + "/engine/tavro32.dll";
}

std::vector<std::string> SampleBases()
{
    return {std::string(TAVRO_SAMPLE_BASES) + "tvrmain.vdb",
            std::string(TAVRO_SAMPLE_BASES) + "tvrtoday.vdb"};
}

std::string MissingWin32Build()
{
    const std::string dll = Win32EngineDll();
    if (fs::is_regular_file(dll)) return {};
    return "the win32 build's engine " + dll +
           " is missing: run ./scripts/build.sh win32 before the host tests (scripts/test.sh "
           "builds all three builds first)";
}

std::string MissingWin64Build()
{
    // Checks the engine before the answer program and reports only the first file missing.
    for (const std::string& file : {Win64EngineDll(), Win64AnswerProgram()})
        if (!fs::is_regular_file(file))
            return file + " is missing: run ./scripts/build.sh win64 before the host tests";
    return {};
}

std::vector<std::string> MakeSampleMessages(const std::string& folder)
{
    const std::string command = Quote(std::string(TAVRO_SOURCE_DIR) + "/scripts/make-samples.sh") +
                                " " + Quote(folder) + " >/dev/null";
    std::vector<std::string> files;
    // A failing script gives an empty list; every regular file in the folder is listed, including
    // any already there before the script ran.
    if (std::system(command.c_str()) != 0) return files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file()) files.push_back(entry.path().string());
    // Sorted because directory iteration order is unspecified, so the scan order, and with it the
    // transcript, is the same on every run.
    std::sort(files.begin(), files.end());
    return files;
}

bool Engine64Transcript(const std::vector<std::string>& bases,
                        const std::vector<std::string>& files, const std::string& workFolder,
                        std::vector<std::string>* lines, std::string* error)
{
    const std::string out = workFolder + "/engine64.out";
    const std::string err = workFolder + "/engine64.err";
    std::string command = Quote(std::string(TAVRO_SOURCE_DIR) + "/scripts/wine.sh") + " run " +
                          Quote(std::string(TAVRO_WIN64_BUILD_DIR) + "/wineprefix") + " " +
                          Quote(Win64AnswerProgram()) + " " + Quote(WinePath(Win64EngineDll()));
    for (const std::string& base : bases) command += " --base " + Quote(WinePath(base));
    for (const std::string& file : files) command += " --scan " + Quote(WinePath(file));
    command += " >" + Quote(out) + " 2>" + Quote(err);
    const int status = std::system(command.c_str());
    *lines = ReadLines(out);
    if (status != 0) {
        *error = "the 64-bit engine under Wine failed (status " + std::to_string(status) + ")";
        for (const std::string& line : ReadLines(err)) *error += "\n  " + line;
        return false;
    }
    return true;
}

}  // namespace tv32
