// The seams of the installation towards the running program: message boxes, the shared
// program files folder, and a hook called after every change on disk (the crash-safety test
// stops a process there). Win32InstallHost is the product's implementation.
#pragma once

#include <string>

namespace tvinstall {

class InstallHost {
public:
    virtual ~InstallHost() = default;
    // A modal message box with the text (never called in silent mode).
    virtual void ShowMessageBox(const std::string& text) = 0;
    // The system's common files folder ending with a backslash; empty when unknown.
    virtual std::string CommonFilesFolder() = 0;
    // Called after each step that changed something on disk: step names the operation and
    // path what it changed.
    virtual void StepDone(const char* step, const std::string& path)
    {
        (void)step;
        (void)path;
    }
};

class Win32InstallHost : public InstallHost {
public:
    void ShowMessageBox(const std::string& text) override;
    std::string CommonFilesFolder() override;
};

}  // namespace tvinstall
