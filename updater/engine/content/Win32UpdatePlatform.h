// Windows side of the update-list reader and the file selection: folder operations, the
// platform facts of UpdateSelectionSettings, and 64-bit file-system redirection.
#pragma once

#include <string>

#include "UpdateSelectionSettings.h"

class Win32FolderOps : public UpdateFolderOps {
public:
    std::string ExpandEnvironment(const std::string& text) override;
    bool IsDirectory(const std::string& path) override;
    bool CreateFolderPath(const std::string& path) override;
};

// Fills the system, Windows, program and filter folders, the platform and the installed
// components of settings from the running system.
void FillPlatformSettings(UpdateSelectionSettings& settings);

// Whether the process is a 32-bit process on 64-bit Windows.
bool IsWow64Process32();

// Switches 64-bit file-system redirection off for its lifetime when asked and possible, and
// always restores it.
class RedirectionOff {
public:
    explicit RedirectionOff(bool wanted);
    ~RedirectionOff();
    RedirectionOff(const RedirectionOff&) = delete;
    RedirectionOff& operator=(const RedirectionOff&) = delete;
    bool Active() const { return active_; }

private:
    void* token_ = nullptr;
    bool active_ = false;
};

bool FileExists(const std::string& path);  // exists and is not a directory
bool MakeWritableAndDelete(const std::string& path);
