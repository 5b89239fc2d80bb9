// CMessageBox: the program's message box as a dialog (resource 191). Shown through
// ShowProgramMessageBox (ProgramMessageBox.h).
#pragma once

#include "DlgBase.h"
#include "SessionSeams.h"

namespace tvwindow {

// The box's result values (EndModal) for the three buttons.
enum BoxResult : INT_PTR { kBoxClosed = 0, kBoxFirstButton = 1, kBoxSecondButton = 2 };

class CMessageBox : public CDlgBase {
public:
    CMessageBox(HINSTANCE instance, const tvsession::MessageBoxRequest& request);

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    void OnClose() override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    virtual void OnFirstButton() { EndModal(kBoxFirstButton); }
    virtual void OnSecondButton() { EndModal(kBoxSecondButton); }
    virtual void OnClosingButton() { EndModal(kBoxClosed); }

private:
    void SetTexts();
    void SetButtons();
    void LayOut();

    const tvsession::MessageBoxRequest& request_;
    tavro::UniqueIcon boxIcon_;
    tavro::UniqueIcon smallIcon_;
    tavro::UniqueIcon largeIcon_;
    tavro::UniqueFont headlineFont_;
};

// The icon resource for the icon bits of flags (information when none).
int BoxIconResource(uint32_t flags);
// The control that is the default button for the buttons shown.
int BoxDefaultButton(bool firstShown, bool secondShown);
// Edit controls break lines only at "\r\n": every lone "\n" gets its "\r".
std::string WithCarriageReturns(const std::string& text);

}  // namespace tvwindow
