// The failures an update attempt throws to the session driver, besides those of the file work
// (UpdateFileExceptions.h) and the transport (nUpdate::exception_Internet).
#pragma once

#include <stdexcept>
#include <string>

namespace nUpdate {

// The update source of the attempt could not be opened.
class exception_MakeConnection : public std::runtime_error {
public:
    explicit exception_MakeConnection(const std::string& url)
        : std::runtime_error("Update source not opened: " + url)
    {}
};

}  // namespace nUpdate

namespace tvsession {

// A step of the attempt failed (or the attempt was cancelled); the step names itself.
class AttemptFailed : public std::runtime_error {
public:
    explicit AttemptFailed(const char* step) : std::runtime_error(step) {}
};

}  // namespace tvsession
