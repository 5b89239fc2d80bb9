// CMessageBox and ShowProgramMessageBox: the program's own message box.
#include "MessageBox.h"

#include "MessageBoxLayout.h"

#include "ProgramMessageBox.h"
#include "WindowIds.h"
#include "WindowTexts.h"
#include "UpdateLog.h"

namespace tvwindow {

namespace {

// The box icon is loaded at a fixed 32 by 32 pixels, whatever the system's icon metrics are.
constexpr int kBoxIconSize = 32;

// The box's rectangle of a control in client coordinates.
BoxRect ControlRect(HWND dialog, int id)
{
    // The window rectangle is in screen coordinates; mapping its two corners as points gives
    // client coordinates of the box.
    RECT r;
    ::GetWindowRect(::GetDlgItem(dialog, id), &r);
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return BoxRect{r.left, r.top, r.right, r.bottom};
}

// Turns the edges back into position and size, keeping the z-order and not activating the control.
void PlaceControl(HWND dialog, int id, const BoxRect& r)
{
    ::SetWindowPos(::GetDlgItem(dialog, id), nullptr, r.left, r.top, r.right - r.left,
                   r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Lines the multi-line edit id shows for its text (wrapped at its width).
int LineCount(HWND dialog, int id)
{
    // An edit with no text still reports one line, which is why LayOut checks the detail's length
    // first.
    return static_cast<int>(::SendDlgItemMessageA(dialog, id, EM_GETLINECOUNT, 0, 0));
}

// The full height of a line of font (ascent and descent: with the ascent alone the last
// line is cut).
int LineHeight(HWND dialog, HFONT font)
{
    // The font is selected into a window DC of the box so the metrics are those of the font the
    // texts use; tmHeight holds ascent plus descent.
    tavro::UniqueWindowDc dc(dialog);
    tavro::ScopedSelection selected(dc.get(), font);
    TEXTMETRICA metrics{};
    ::GetTextMetricsA(dc.get(), &metrics);
    return metrics.tmHeight;
}

// This order is the index order of MessageBoxGeometry::buttons; both loops in LayOut rely on it,
// so it must not change on one side alone.
const int kButtonIds[kBoxButtonCount] = {IDC_BOX_SECOND_BUTTON, IDC_BOX_FIRST_BUTTON,
                                         IDC_BOX_CLOSE_BUTTON};

}  // namespace

int BoxIconResource(uint32_t flags)
{
    // Only the icon bits count; none set or an unknown value gives the information icon.
    switch (flags & tvsession::kBoxIconMask) {
        case tvsession::kBoxIconError: return IDI_BOX_ERROR;
        case tvsession::kBoxIconQuestion: return IDI_BOX_QUESTION;
        case tvsession::kBoxIconWarning: return IDI_BOX_WARNING;
        default: return IDI_BOX_INFORMATION;
    }
}

int BoxDefaultButton(bool firstShown, bool secondShown)
{
    // The second extra button is preferred, then the first, then the close button: with only a
    // first label set, the first button is the default.
    if (secondShown) return IDC_BOX_SECOND_BUTTON;
    if (firstShown) return IDC_BOX_FIRST_BUTTON;
    return IDC_BOX_CLOSE_BUTTON;
}

std::string WithCarriageReturns(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    // Each lone '\n' gets a '\r' before it, as multi-line edits need; "a\nb\r\nc" becomes
    // "a\r\nb\r\nc", and an empty text stays empty.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

CMessageBox::CMessageBox(HINSTANCE instance, const tvsession::MessageBoxRequest& request)
    : CDlgBase(instance, IDD_MESSAGE_BOX, IDC_BOX_HEADLINE), request_(request)
{}

// Caption, icons and texts; the headline form puts the detail above the main text.
void CMessageBox::SetTexts()
{
    HWND box = hwnd();
    ::SetWindowTextA(box, CaptionText(nullptr).c_str());
    // The icons are kept in members so they exist for as long as the box shows them.
    smallIcon_.reset(static_cast<HICON>(
        ::LoadImageA(instance(), MAKEINTRESOURCEA(IDI_APPLICATION_ICON), IMAGE_ICON,
                     ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), 0)));
    largeIcon_.reset(static_cast<HICON>(
        ::LoadImageA(instance(), MAKEINTRESOURCEA(IDI_APPLICATION_ICON), IMAGE_ICON,
                     ::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON), 0)));
    ::SendMessageA(box, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_.get()));
    ::SendMessageA(box, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(largeIcon_.get()));
    boxIcon_.reset(static_cast<HICON>(
        ::LoadImageA(instance(), MAKEINTRESOURCEA(BoxIconResource(request_.flags)), IMAGE_ICON,
                     kBoxIconSize, kBoxIconSize, 0)));
    ::SendDlgItemMessageA(box, IDC_BOX_ICON, STM_SETICON, reinterpret_cast<WPARAM>(boxIcon_.get()),
                          0);

    // The stock font is set without redraw on every text and button; LayOut measures lines with
    // the same font.
    HFONT guiFont = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    for (int id : {IDC_BOX_MAIN_TEXT, IDC_BOX_DETAIL_TEXT, IDC_BOX_HEADLINE, IDC_BOX_FIRST_BUTTON,
                   IDC_BOX_SECOND_BUTTON, IDC_BOX_CLOSE_BUTTON})
        ::SendDlgItemMessageA(box, id, WM_SETFONT, reinterpret_cast<WPARAM>(guiFont), FALSE);

    tvdialogs::SetItemText(box, IDC_BOX_MAIN_TEXT, WithCarriageReturns(request_.mainText));
    // In the headline form the detail goes to the larger headline, and the detail edit is emptied
    // so LayOut gives it no lines.
    if ((request_.flags & tvsession::kBoxDetailAsHeadline) != 0) {
        headlineFont_ = MakeLargerGuiFont(FW_NORMAL);
        ::SendDlgItemMessageA(box, IDC_BOX_HEADLINE, WM_SETFONT,
                              reinterpret_cast<WPARAM>(headlineFont_.get()), FALSE);
        tvdialogs::SetItemText(box, IDC_BOX_HEADLINE, request_.detailText);
        tvdialogs::ShowItem(box, IDC_BOX_HEADLINE, true);
        tvdialogs::SetItemText(box, IDC_BOX_DETAIL_TEXT, "");
    } else {
        tvdialogs::SetItemText(box, IDC_BOX_DETAIL_TEXT, WithCarriageReturns(request_.detailText));
    }
}

// Labels, hidden extra buttons and the default button.
void CMessageBox::SetButtons()
{
    HWND box = hwnd();
    // The closing button reads Close when the flag is set, otherwise OK.
    const bool closeLabel = (request_.flags & tvsession::kBoxCloseLabel) != 0;
    tvdialogs::SetItemText(box, IDC_BOX_CLOSE_BUTTON,
                           WindowTextOf(nullptr, closeLabel ? kTextClose : kTextOk));
    // An extra button is shown only when its label is non-empty.
    const bool firstShown = !request_.firstButton.empty();
    const bool secondShown = !request_.secondButton.empty();
    tvdialogs::SetItemText(box, IDC_BOX_FIRST_BUTTON, request_.firstButton);
    tvdialogs::SetItemText(box, IDC_BOX_SECOND_BUTTON, request_.secondButton);
    tvdialogs::ShowItem(box, IDC_BOX_FIRST_BUTTON, firstShown);
    tvdialogs::ShowItem(box, IDC_BOX_SECOND_BUTTON, secondShown);
    const int defaultId = BoxDefaultButton(firstShown, secondShown);
    // All three buttons get their style so only the default one has the default border;
    // DM_SETDEFID makes Enter press it.
    for (int id : kButtonIds)
        ::SendDlgItemMessageA(box, id, BM_SETSTYLE,
                              id == defaultId ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
    ::SendMessageA(box, DM_SETDEFID, defaultId, 0);
    ::SetFocus(Item(defaultId));
}

// Sizes the text areas to their lines and moves the rest below them.
void CMessageBox::LayOut()
{
    HWND box = hwnd();
    // The designed geometry is the resource layout; the client bottom is the client height because
    // the client top is 0.
    MessageBoxGeometry designed;
    designed.mainText = ControlRect(box, IDC_BOX_MAIN_TEXT);
    designed.detailText = ControlRect(box, IDC_BOX_DETAIL_TEXT);
    designed.separator = ControlRect(box, IDC_BOX_SEPARATOR);
    for (int i = 0; i < kBoxButtonCount; ++i) designed.buttons[i] = ControlRect(box, kButtonIds[i]);
    RECT client;
    ::GetClientRect(box, &client);
    designed.clientHeight = client.bottom;

    const int lineHeight = LineHeight(box, static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT)));
    const int mainLines = LineCount(box, IDC_BOX_MAIN_TEXT);
    const bool detailShown = ::GetWindowTextLengthA(Item(IDC_BOX_DETAIL_TEXT)) > 0;
    // The detail is counted only when it has text, since an empty edit would still report one
    // line.
    const int detailLines = detailShown ? LineCount(box, IDC_BOX_DETAIL_TEXT) : 0;
    const MessageBoxGeometry laid = LayOutMessageBox(designed, lineHeight, mainLines, detailLines);

    PlaceControl(box, IDC_BOX_MAIN_TEXT, laid.mainText);
    PlaceControl(box, IDC_BOX_DETAIL_TEXT, laid.detailText);
    PlaceControl(box, IDC_BOX_SEPARATOR, laid.separator);
    for (int i = 0; i < kBoxButtonCount; ++i) PlaceControl(box, kButtonIds[i], laid.buttons[i]);
    // The frame changes by the client height's difference: designed 200 and laid 260 make the
    // window 60 pixels taller, at the same position.
    RECT frame;
    ::GetWindowRect(box, &frame);
    ::SetWindowPos(box, nullptr, 0, 0, frame.right - frame.left,
                   frame.bottom - frame.top + laid.clientHeight - designed.clientHeight,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool CMessageBox::OnInitDialog()
{
    // SetTexts must come before LayOut, whose line counts depend on the texts and fonts set there.
    SetTexts();
    SetButtons();
    LayOut();
    return false;  // the focus is on the default button
}

bool CMessageBox::OnCommand(int id, int code, HWND control)
{
    (void)code;
    (void)control;
    switch (id) {
        case IDC_BOX_FIRST_BUTTON: OnFirstButton(); return true;
        case IDC_BOX_SECOND_BUTTON: OnSecondButton(); return true;
        // The close button and Escape (IDCANCEL) both take the closing path; other ids are left
        // unhandled.
        case IDC_BOX_CLOSE_BUTTON:
        case IDCANCEL: OnClosingButton(); return true;
        default: return false;
    }
}

void CMessageBox::OnClose()
{
    // Closing from the caption counts as the closing button.
    OnClosingButton();
}

bool CMessageBox::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // The application notification: nothing to do.
    if (message == WM_APP) return true;
    return CDlgBase::OnMessage(message, wParam, lParam, result);
}

bool IsSilentRun(const tvupd::UpdateOptions& options)
{
    return options.stealth || options.autoStart;
}

tvsession::BoxChoice ShowProgramMessageBox(HWND owner, const tvsession::MessageBoxRequest& request,
                                           bool silent, HINSTANCE instance)
{
    // A silent run creates no box at all and reports kNotShown.
    if (silent) return tvsession::BoxChoice::kNotShown;
    if (instance == nullptr) instance = ::GetModuleHandleA(nullptr);
    CMessageBox box(instance, request);
    const tavro::WinResult<INT_PTR> ended = box.RunModal(owner);
    // A box that could not run is logged and reported as not shown.
    if (!ended) {
        tvupd::LogLine(ended.failure().Describe());
        return tvsession::BoxChoice::kNotShown;
    }
    switch (ended.value()) {
        case kBoxFirstButton: return tvsession::BoxChoice::kFirstExtraButton;
        case kBoxSecondButton: return tvsession::BoxChoice::kSecondExtraButton;
        // Any end value other than the two extra-button codes counts as the closing button.
        default: return tvsession::BoxChoice::kClosingButton;
    }
}

}  // namespace tvwindow
