// Application: the message loop of the program's user-interface thread.
#include "Application.h"

namespace tvdialogs {

Application& Application::Instance()
{
    static Application application;
    return application;
}

void Application::WindowDestroyed(HWND window)
{
    if (window != nullptr && window == mainWindow_) {
        mainWindow_ = nullptr;
        ::PostQuitMessage(0);
    }
}

void Application::AddModeless(HWND dialog)
{
    for (HWND& slot : modeless_) {
        if (slot == dialog) return;
        if (slot == nullptr) {
            slot = dialog;
            return;
        }
    }
}

void Application::RemoveModeless(HWND dialog)
{
    for (HWND& slot : modeless_)
        if (slot == dialog) slot = nullptr;
}

// Gives a keyboard message to the modeless dialog it belongs to; true when that dialog took it.
bool Application::RouteToDialog(MSG& message)
{
    for (HWND dialog : modeless_) {
        if (dialog != nullptr && ::IsWindow(dialog) && ::IsDialogMessageA(dialog, &message))
            return true;
    }
    return false;
}

int Application::Run()
{
    MSG message;
    for (;;) {
        const BOOL got = ::GetMessageA(&message, nullptr, 0, 0);
        if (got == 0) return static_cast<int>(message.wParam);
        if (got == -1) return -1;
        if (RouteToDialog(message)) continue;
        ::TranslateMessage(&message);
        ::DispatchMessageA(&message);
    }
}

}  // namespace tvdialogs
