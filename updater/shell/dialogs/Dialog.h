// Dialog: the base of every window of the program, a plain Win32 dialog made from a dialog
// resource, modal or modeless, whose messages reach virtual handlers of the derived class.
// The dialog procedure finds the object through the window's user data, set on the first
// message; the object outlives the window it owns.
#pragma once

#include <windows.h>

#include <string>

#include "WinResult.h"

namespace tvdialogs {

class Dialog {
public:
    Dialog(HINSTANCE instance, int resourceId) : instance_(instance), resourceId_(resourceId) {}
    virtual ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // Runs the dialog modally over owner; the value passed to EndModal, or the failure of
    // the creation.
    tavro::WinResult<INT_PTR> RunModal(HWND owner);
    // Creates the dialog modeless (hidden unless the resource says otherwise) and enters it
    // in the application's message loop.
    tavro::WinStatus CreateModeless(HWND owner);
    // Ends a modal run with result.
    void EndModal(INT_PTR result);
    // Destroys a modeless dialog now (no-op when already destroyed).
    void Destroy();

    HWND hwnd() const { return hwnd_; }
    HINSTANCE instance() const { return instance_; }
    HWND Item(int id) const { return ::GetDlgItem(hwnd_, id); }
    bool modal() const { return modal_; }

    // Modal-state hooks around a modal window the dialog opens over itself.
    virtual void BeginModalState();
    virtual void EndModalState();

protected:
    // WM_INITDIALOG; true to let the system set the focus.
    virtual bool OnInitDialog() { return true; }
    // WM_COMMAND; true when handled.
    virtual bool OnCommand(int id, int code, HWND control);
    // WM_NOTIFY; true when handled (the result goes to *result).
    virtual bool OnNotify(int id, NMHDR* header, LRESULT* result);
    virtual void OnTimer(UINT_PTR timerId) { (void)timerId; }
    // WM_CLOSE: the default ends a modal run with IDCANCEL and destroys a modeless one.
    virtual void OnClose();
    // WM_DESTROY, while the controls still exist.
    virtual void OnDestroy() {}
    // Any other message (private messages, painting, colours); true when handled, the value
    // goes to *result.
    virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

private:
    static INT_PTR CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Dispatch(UINT message, WPARAM wParam, LPARAM lParam);

    HINSTANCE instance_;
    int resourceId_;
    HWND hwnd_ = nullptr;
    bool modal_ = false;
};

// Sets the text of a dialog item; UTF-8 is not used by the program: texts are ANSI.
void SetItemText(HWND dialog, int id, const std::string& text);
std::string ItemText(HWND dialog, int id);
void ShowItem(HWND dialog, int id, bool visible);
void EnableItem(HWND dialog, int id, bool enabled);

}  // namespace tvdialogs
