// Keeps a file's attributes across a rewrite: remembers them and clears them (so that a
// read-only file can be written) on construction, restores them on destruction (normal
// attributes when the file did not exist).
#pragma once

#include <string>

namespace tvupd {

class FileAttributesKeeper {
public:
    explicit FileAttributesKeeper(const std::string& path);
    ~FileAttributesKeeper();
    FileAttributesKeeper(const FileAttributesKeeper&) = delete;
    FileAttributesKeeper& operator=(const FileAttributesKeeper&) = delete;

private:
    std::string path_;
    unsigned long attributes_ = 0;
    bool existed_ = false;
};

}  // namespace tvupd
