// Exceptions of the update session raised by the file work: a download target that cannot be
// created ends the whole session.
#pragma once

#include <stdexcept>
#include <string>

namespace nUpdate {

class exception_FileAccessDenied : public std::runtime_error {
public:
    explicit exception_FileAccessDenied(const std::string& path)
        : std::runtime_error("Cannot create file " + path), path_(path)
    {}
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

}  // namespace nUpdate
