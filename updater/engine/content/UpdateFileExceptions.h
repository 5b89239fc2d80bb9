// Exceptions of the update session raised by the file work: a download target that cannot be
// created ends the whole session.
#pragma once

#include <stdexcept>
#include <string>

#include "WinResult.h"

namespace nUpdate {

// Carries the target's path and why it could not be created.
class exception_FileAccessDenied : public std::runtime_error {
public:
    exception_FileAccessDenied(const std::string& path, const tavro::WinFailure& cause)
        : std::runtime_error("Cannot create file " + path + ": " + cause.Describe()),
          path_(path),
          cause_(cause)
    {}
    const std::string& Path() const { return path_; }
    const tavro::WinFailure& Cause() const { return cause_; }

private:
    std::string path_;
    tavro::WinFailure cause_;
};

}  // namespace nUpdate
