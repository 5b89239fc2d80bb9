// Dialog: creation from resources and the dispatch of messages to the virtual handlers.
#include "Dialog.h"

#include <vector>

#include "Application.h"
#include "RunOnWindowThread.h"

namespace tvdialogs {

namespace {
// Longest text ItemText reads.
constexpr int kItemTextMax = 4096;
}  // namespace

// A modeless window still open is destroyed here, while the object exists, so its last messages
// still find it; the handlers called then are this class's own, since the derived part is already
// gone.
Dialog::~Dialog()
{
    Destroy();
}

tavro::WinResult<INT_PTR> Dialog::RunModal(HWND owner)
{
    // Set before the run starts so that OnCommand and OnClose end it with EndModal rather than
    // destroying the window.
    modal_ = true;
    ::SetLastError(0);
    // The object's address travels as the WM_INITDIALOG parameter, where Procedure stores it in
    // the window's user data.
    const INT_PTR result = ::DialogBoxParamA(instance_, MAKEINTRESOURCEA(resourceId_), owner,
                                             &Dialog::Procedure, reinterpret_cast<LPARAM>(this));
    modal_ = false;
    // Only -1 means the dialog could not be made; any other value is what EndModal passed, e.g. 2
    // when Cancel ends the run through the default OnCommand.
    if (result == -1)
        return tavro::LastFailure("DialogBoxParamA", "dialog " + std::to_string(resourceId_));
    return result;
}

tavro::WinStatus Dialog::CreateModeless(HWND owner)
{
    modal_ = false;
    HWND made = ::CreateDialogParamA(instance_, MAKEINTRESOURCEA(resourceId_), owner,
                                     &Dialog::Procedure, reinterpret_cast<LPARAM>(this));
    if (made == nullptr)
        return tavro::LastFailure("CreateDialogParamA", "dialog " + std::to_string(resourceId_));
    // Registered so the loop feeds its keyboard messages to IsDialogMessage; Procedure removes it
    // on WM_NCDESTROY.
    Application::Instance().AddModeless(made);
    return tavro::WinStatus::Ok();
}

void Dialog::EndModal(INT_PTR result)
{
    if (hwnd_ != nullptr && modal_) ::EndDialog(hwnd_, result);
}

void Dialog::Destroy()
{
    // A modal window is ended through EndModal instead.
    if (hwnd_ != nullptr && !modal_) ::DestroyWindow(hwnd_);
}

void Dialog::BeginModalState()
{
    if (hwnd_ != nullptr) ::EnableWindow(hwnd_, FALSE);
}

void Dialog::EndModalState()
{
    if (hwnd_ != nullptr) ::EnableWindow(hwnd_, TRUE);
}

bool Dialog::OnCommand(int id, int code, HWND control)
{
    (void)code;
    (void)control;
    // Only in a modal run do OK and Cancel end it, with their own id as the result; a modeless
    // dialog leaves them unhandled.
    if (modal_ && (id == IDOK || id == IDCANCEL)) {
        EndModal(id);
        return true;
    }
    return false;
}

bool Dialog::OnNotify(int id, NMHDR* header, LRESULT* result)
{
    (void)id;
    (void)header;
    (void)result;
    return false;
}

void Dialog::OnClose()
{
    if (modal_)
        EndModal(IDCANCEL);
    else
        Destroy();
}

bool Dialog::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    (void)message;
    (void)wParam;
    (void)lParam;
    (void)result;
    return false;
}

INT_PTR CALLBACK Dialog::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Dialog* self = nullptr;
    // Messages that arrive before WM_INITDIALOG find user data 0 and go unhandled below.
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<Dialog*>(lParam);
        self->hwnd_ = hwnd;
        ::SetWindowLongPtrA(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
    } else {
        self = reinterpret_cast<Dialog*>(::GetWindowLongPtrA(hwnd, DWLP_USER));
    }
    if (self == nullptr) return FALSE;
    const INT_PTR handled = self->Dispatch(message, wParam, lParam);
    // Cleared after the last dispatch so that no later message reaches the object; a null hwnd_
    // turns Destroy and EndModal into no-ops, and the main window's end stops the loop.
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrA(hwnd, DWLP_USER, 0);
        if (!self->modal_) Application::Instance().RemoveModeless(hwnd);
        self->hwnd_ = nullptr;
        Application::Instance().WindowDestroyed(hwnd);
    }
    return handled;
}

// Calls the handler of one message; the value the dialog procedure returns. A handled
// message with a result of its own sets DWLP_MSGRESULT.
INT_PTR Dialog::Dispatch(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
        // TRUE lets the system give the focus to the first control.
        case WM_INITDIALOG: return OnInitDialog() ? TRUE : FALSE;
        case WM_COMMAND:
            return OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam))
                       ? TRUE
                       : FALSE;
        case WM_NOTIFY: {
            // A dialog procedure's return value only says "handled", so a notification's own
            // result has to go through DWLP_MSGRESULT.
            LRESULT result = 0;
            if (!OnNotify(static_cast<int>(wParam), reinterpret_cast<NMHDR*>(lParam), &result))
                return FALSE;
            ::SetWindowLongPtrA(hwnd_, DWLP_MSGRESULT, result);
            return TRUE;
        }
        case WM_TIMER: OnTimer(wParam); return TRUE;
        case WM_CLOSE: OnClose(); return TRUE;
        case WM_DESTROY: OnDestroy(); return TRUE;
        // The work's return value reaches the waiting sender through DWLP_MSGRESULT.
        case kRunOnWindowThreadMessage:
            ::SetWindowLongPtrA(hwnd_, DWLP_MSGRESULT, HandleWindowThreadWork(wParam, lParam));
            return TRUE;
        default: {
            LRESULT result = 0;
            if (!OnMessage(message, wParam, lParam, &result)) return FALSE;
            // Colour and a few other messages return their value directly.
            switch (message) {
                // These messages take the brush from the return value itself, not from
                // DWLP_MSGRESULT.
                case WM_CTLCOLORDLG:
                case WM_CTLCOLORSTATIC:
                case WM_CTLCOLORBTN:
                case WM_CTLCOLOREDIT:
                case WM_CTLCOLORLISTBOX:
                case WM_CTLCOLORSCROLLBAR:
                case WM_CTLCOLORMSGBOX: return static_cast<INT_PTR>(result);
                default: ::SetWindowLongPtrA(hwnd_, DWLP_MSGRESULT, result); return TRUE;
            }
        }
    }
}

void SetItemText(HWND dialog, int id, const std::string& text)
{
    ::SetDlgItemTextA(dialog, id, text.c_str());
}

std::string ItemText(HWND dialog, int id)
{
    // A longer text is cut to 4095 characters plus the terminator; the returned count bounds the
    // string, giving an empty one for a missing item.
    std::vector<char> buffer(kItemTextMax, '\0');
    const UINT length = ::GetDlgItemTextA(dialog, id, buffer.data(), kItemTextMax);
    return std::string(buffer.data(), length);
}

void ShowItem(HWND dialog, int id, bool visible)
{
    ::ShowWindow(::GetDlgItem(dialog, id), visible ? SW_SHOW : SW_HIDE);
}

void EnableItem(HWND dialog, int id, bool enabled)
{
    ::EnableWindow(::GetDlgItem(dialog, id), enabled ? TRUE : FALSE);
}

}  // namespace tvdialogs
