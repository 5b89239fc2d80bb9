// A private temporary folder for one test: made fresh under the system's temporary folder with
// a name no other fixture and no other test program running beside this one uses, and removed
// with everything in it when the owner goes.
#pragma once

#include <filesystem>
#include <string>

namespace tvtest {

// The id of this process: part of every name that test programs running side by side must
// not share.
unsigned long ProcessId();

class TempFolder {
public:
    // Makes "<temporary folder>/<prefix>-<process id>-<sequence>", empty (a leftover of that
    // name from an earlier program with the same id is removed first).
    explicit TempFolder(const std::string& prefix = "tvtest");
    ~TempFolder();  // removes the folder and its contents, read-only files included
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // The folder as text ending with the separator, for code that appends names to it.
    std::string Dir() const;
    // The path of a name inside the folder (the name may hold subfolders).
    std::string File(const std::string& name) const;
    // Writes content as the whole named file inside the folder: its path, or empty when the
    // file could not be written.
    std::string Write(const std::string& name, const std::string& content) const;
    // The whole named file inside the folder; empty when it cannot be read.
    std::string Read(const std::string& name) const;

private:
    std::filesystem::path path_;
};

// Removes a folder and everything in it, clearing read-only marks first; true when nothing is
// left.
bool RemoveFolderTree(const std::filesystem::path& folder);

}  // namespace tvtest
