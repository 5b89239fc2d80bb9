// Application: the program's message loop. Messages of the program's modeless dialogs go
// through IsDialogMessage; the loop ends when the main window is destroyed.
#pragma once

#include <windows.h>

namespace tvdialogs {

class Application {
public:
    // The one application object of the process (the loop runs on the thread that calls Run).
    static Application& Instance();

    // The window whose destruction ends the loop.
    void SetMainWindow(HWND window) { mainWindow_ = window; }
    HWND mainWindow() const { return mainWindow_; }
    // Called by a window being destroyed: ends the loop when it is the main window.
    void WindowDestroyed(HWND window);

    // Modeless dialogs whose keyboard messages IsDialogMessage handles.
    void AddModeless(HWND dialog);
    void RemoveModeless(HWND dialog);

    // Runs the loop until the main window is destroyed (or WM_QUIT arrives); the quit code.
    int Run();

private:
    Application() = default;
    bool RouteToDialog(MSG& message);

    static constexpr int kMaxModeless = 16;
    HWND mainWindow_ = nullptr;
    HWND modeless_[kMaxModeless] = {};
};

}  // namespace tvdialogs
