// The settings sheet and its pages (see SettingsSheet.h): the framework's property sheet with
// the sheet window subclassed for its picture band, links, dots, line and help button.
#include "SettingsSheet.h"

#include <commctrl.h>
#include <prsht.h>
#include <shlobj.h>

#include <atomic>
#include <cmath>
#include <vector>

#include "ProgramMessageBox.h"
#include "SettingsIds.h"
#include "UpdateLog.h"
#include "UpdaterMessages.h"

namespace tvsettings {

namespace {

// Texts of the sheet (message numbers).
constexpr int kMsgRightsMissing = 513;
constexpr int kMsgSettings = 514;
constexpr int kMsgGeneral = 515;
constexpr int kMsgUpdateSource = 516;
constexpr int kMsgNetworkAccess = 517;
constexpr int kMsgAppearance = 518;
constexpr int kMsgShowTrayIcon = 519;
constexpr int kMsgBasesOnly = 520;
constexpr int kMsgConnectionMode = 526;
constexpr int kMsgAddressAndPort = 527;
constexpr int kMsgUserName = 528;
constexpr int kMsgPassword = 529;
constexpr int kMsgDirect = 530;
constexpr int kMsgSystemProxy = 531;
constexpr int kMsgUserDefined = 532;
constexpr int kMsgOfficialServers = 571;
constexpr int kMsgMirrorServers = 572;
constexpr int kMsgBrowse = 573;
constexpr int kMsgUpdateMode = 574;
constexpr int kMsgUpdateAll = 575;
constexpr int kMsgProgramName = 37;

// Title of the folder picker; it is a fixed text, not taken from the message table.
constexpr char kBrowseTitle[] = "Tavro Updater";
constexpr char kRegisteredMark[] = "(R)";
// One byte in the ANSI code page; SheetTitle puts it in place of each "(R)".
constexpr char kRegisteredSign[] = "\xAE";
constexpr char kTitleJoin[] = " - ";

constexpr COLORREF kHeadingColour = RGB(0, 51, 153);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr char kLinkFace[] = "Arial";
// Scaled to the screen in Parts: at 120 dots per inch, MulDiv(12, 120, 96) gives 15 pixels.
constexpr int kLinkFontPixels = 12;  // at 96 dots per inch
// Converted to pixels in Procedure: at 96 dots per inch, MulDiv(15, 96, 72) gives a 20-pixel
// height.
constexpr int kTitleFontPoints = 15;
constexpr int kBaseDpi = 96;
constexpr int kPointsPerInch = 72;
constexpr UINT kHoverTimer = 1;
// The links poll the cursor at this interval to drop the hover look, because a static control gets
// no message when the mouse leaves.
constexpr UINT kHoverTimerMs = 100;
// The dot's diameter is this share of the smaller of the control's height and the font's height.
constexpr double kDotShare = 0.4;

// The sheet's own controls in client pixels.
constexpr RECT kLinkRects[2] = {{30, 30, 130, 50}, {30, 60, 130, 120}};
// Each dot sits just left of its link, with the same top.
constexpr RECT kDotRects[2] = {{16, 30, 27, 50}, {16, 60, 27, 80}};
constexpr int kLinkIds[2] = {IDC_LINK_GENERAL, IDC_LINK_PROXY};
constexpr int kDotIds[2] = {IDC_DOT_GENERAL, IDC_DOT_PROXY};
constexpr int kLinkTexts[2] = {kMsgGeneral, kMsgNetworkAccess};
// Example: IDC_LINK_GENERAL 700 % 100 gives page 0, and IDC_LINK_PROXY 701 % 100 gives page 1.
constexpr int kLinkIdBase = 100;  // a link's page index is its id modulo this
// The etched line starts at x 175 and runs to the Apply button's right edge, kLineAboveButtons
// pixels above the buttons.
constexpr int kLineLeft = 175;
constexpr int kLineAboveButtons = 10;
constexpr int kLineHeight = 2;
constexpr int kHelpButtonSize = 24;
constexpr int kHelpButtonFromRight = 19;
constexpr int kHelpButtonTop = 4;
// The framework gives no symbolic id for Apply, so PlaceFrameworkControls finds it by this number.
constexpr int kApplyButtonId = 0x3021;  // the framework's Apply button
// A page's help context: this base plus its dialog resource id.
constexpr DWORD_PTR kHelpContextBase = 0x20000;

// COM on the calling thread while it lasts (the new-style folder picker needs it); a thread
// that already has it keeps it.
class ComApartment {
public:
    // SUCCEEDED covers both S_OK and S_FALSE (already joined), and each of them must be balanced
    // by CoUninitialize. A thread in another apartment mode fails here and is left as it is.
    ComApartment() : joined_(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~ComApartment()
    {
        if (joined_) ::CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    bool joined_;
};

// The executable's own module; the bitmaps, icon and dialog templates are loaded from it.
HINSTANCE ProgramModule()
{
    return ::GetModuleHandleA(nullptr);
}

// The states double as indexes into the three link fonts: normal, underlined and bold.
enum LinkState { kLinkNormal = 0, kLinkHover = 1, kLinkSelected = 2 };

// The one open sheet of the process.
std::atomic<HWND> g_openSheet{nullptr};
// The sheet being built on this thread, for the framework's callback, which carries no data.
thread_local CSettingsSheet* t_building = nullptr;

// The caption is "settings text - program name".
std::string SheetTitle()
{
    std::string title = std::string(tvupd::MessageText(kMsgSettings)) + kTitleJoin +
                        tvupd::MessageText(kMsgProgramName);
    // The search goes on from the position just replaced; the one-byte sign cannot start a new
    // "(R)", so each mark is replaced once.
    for (std::size_t at = title.find(kRegisteredMark); at != std::string::npos;
         at = title.find(kRegisteredMark, at))
        title.replace(at, sizeof kRegisteredMark - 1, kRegisteredSign);
    return title;
}

int ScreenDpi()
{
    // The screen's device context gives the vertical dots per inch used to scale both fonts.
    tavro::UniqueWindowDc screen(nullptr);
    return ::GetDeviceCaps(screen.get(), LOGPIXELSY);
}

// A negative height asks for that character height in pixels. Every font of the sheet is Arial,
// whatever the weight or underline.
tavro::UniqueFont MakeFont(int height, int weight, bool underline)
{
    return tavro::UniqueFont(::CreateFontA(height, 0, 0, 0, weight, FALSE, underline ? TRUE : FALSE,
                                           FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                           DEFAULT_PITCH | FF_SWISS, kLinkFace));
}

// Converts the window's screen rectangle, as its two corner points, into the parent's client
// coordinates.
RECT ClientRectIn(HWND window, HWND parent)
{
    RECT rect;
    ::GetWindowRect(window, &rect);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

void MoveTo(HWND window, const RECT& rect)
{
    ::SetWindowPos(window, nullptr, rect.left, rect.top, rect.right - rect.left,
                   rect.bottom - rect.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Moves a rectangle right by dx; used to push framework controls past the picture.
RECT Shifted(RECT rect, int dx)
{
    ::OffsetRect(&rect, dx, 0);
    return rect;
}

bool IsChecked(HWND page, int id)
{
    return ::IsDlgButtonChecked(page, id) == BST_CHECKED;
}

// One byte more than the text length for the terminator; an empty control yields "".
std::string ItemText(HWND page, int id)
{
    HWND item = ::GetDlgItem(page, id);
    std::vector<char> text(static_cast<std::size_t>(::GetWindowTextLengthA(item)) + 1);
    ::GetWindowTextA(item, text.data(), static_cast<int>(text.size()));
    return text.data();
}

void SetText(HWND page, int id, int message)
{
    ::SetDlgItemTextA(page, id, tvupd::MessageText(message));
}

void Enable(HWND page, int id, bool enabled)
{
    ::EnableWindow(::GetDlgItem(page, id), enabled);
}

}  // namespace

// --- Background ---------------------------------------------------------------------------

tavro::WinStatus CBkDialogST::SetBitmaps(HINSTANCE instance, int pictureId, int bandId)
{
    // The picture is loaded first; when it fails, the band is not loaded and the failure is
    // returned.
    picture_.reset(static_cast<HBITMAP>(
        ::LoadImageA(instance, MAKEINTRESOURCEA(pictureId), IMAGE_BITMAP, 0, 0, 0)));
    if (!picture_) return tavro::LastFailure("LoadImageA", "bitmap " + std::to_string(pictureId));
    band_.reset(static_cast<HBITMAP>(
        ::LoadImageA(instance, MAKEINTRESOURCEA(bandId), IMAGE_BITMAP, 0, 0, 0)));
    if (!band_) return tavro::LastFailure("LoadImageA", "bitmap " + std::to_string(bandId));
    // The sizes are kept so PaintBackground does not query the bitmaps on every paint.
    BITMAP info{};
    ::GetObjectA(picture_.get(), sizeof info, &info);
    pictureWidth_ = info.bmWidth;
    pictureHeight_ = info.bmHeight;
    ::GetObjectA(band_.get(), sizeof info, &info);
    bandHeight_ = info.bmHeight;
    return tavro::WinStatus::Ok();
}

tavro::WinStatus CBkDialogST::SetMode(int mode)
{
    // Modes from 0 to kMaxDrawingMode are accepted; anything else fails and leaves the current
    // mode.
    if (mode < 0 || mode > kMaxDrawingMode)
        return tavro::FailureOf(ERROR_INVALID_PARAMETER, "SetMode", std::to_string(mode));
    mode_ = mode;
    return tavro::WinStatus::Ok();
}

void CBkDialogST::SetBkColor(COLORREF colour)
{
    backgroundColour_ = colour;
    // Replacing the brush releases the previous one, so repeated calls do not pile up brushes.
    backgroundBrush_.reset(::CreateSolidBrush(colour));
}

void CBkDialogST::PaintBackground(HDC dc, const RECT& client) const
{
    // Without SetBkColor, the stock white brush fills the client area.
    HBRUSH brush = backgroundBrush_ ? backgroundBrush_.get()
                                    : static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
    ::FillRect(dc, &client, brush);
    // Only the band-above-picture mode with both bitmaps loaded draws pictures; anything else
    // stays a plain fill.
    if (mode_ != kModeBandAbovePicture || !picture_ || !band_) return;
    tavro::UniqueMemoryDc memory(::CreateCompatibleDC(dc));
    // The picture is drawn at the bottom-left corner of the client area.
    const int pictureTop = client.bottom - pictureHeight_;
    {
        tavro::ScopedSelection selected(memory.get(), picture_.get());
        ::BitBlt(dc, client.left, pictureTop, pictureWidth_, pictureHeight_, memory.get(), 0, 0,
                 SRCCOPY);
    }
    tavro::ScopedSelection selected(memory.get(), band_.get());
    // The band is tiled upward from the picture's top. Example: client 0 to 400, picture 100 high,
    // band 50: pictureTop is 300, and tiles land at 250, 200, ..., 0; the loop stops at -50.
    for (int y = pictureTop - bandHeight_; y > client.top - bandHeight_; y -= bandHeight_)
        ::BitBlt(dc, client.left, y, pictureWidth_, bandHeight_, memory.get(), 0, 0, SRCCOPY);
}

// --- Pages ----------------------------------------------------------------------------------

// A property page with a white background; heading texts in dark blue; a disabled edit keeps
// the system's colours.
class CPropertyPageBase {
public:
    // index is the page's position in the sheet; PageActivated uses it to pick the link to select.
    CPropertyPageBase(CSettingsSheet& sheet, SettingsStore& store, int index)
        : sheet_(sheet), store_(store), index_(index)
    {}
    virtual ~CPropertyPageBase() = default;

    // The page's entry for the framework.
    PROPSHEETPAGEA Describe(int resourceId, const char* title)
    {
        // Kept for RequestHelp, which derives the help context from the dialog resource id.
        resourceId_ = resourceId;
        PROPSHEETPAGEA page{};
        page.dwSize = sizeof page;
        // PSP_HASHELP makes the sheet's Help button available while this page is shown.
        page.dwFlags = PSP_USETITLE | PSP_HASHELP;
        page.hInstance = ::GetModuleHandleA(nullptr);
        page.pszTemplate = MAKEINTRESOURCEA(resourceId);
        page.pszTitle = title;
        page.pfnDlgProc = &CPropertyPageBase::Procedure;
        // The framework hands this value back in the WM_INITDIALOG copy of the entry; that is how
        // Procedure finds the object.
        page.lParam = reinterpret_cast<LPARAM>(this);
        return page;
    }
    HWND hwnd() const { return hwnd_; }

protected:
    virtual void OnInitDialog() = 0;
    virtual void OnCommand(int id, int code) = 0;
    // The apply step (OK and Apply): stores the page's values when it was modified.
    virtual void OnApply() = 0;
    // Pages list their own heading controls; the base has none.
    virtual bool IsHeading(int id) const
    {
        (void)id;
        return false;
    }

    // Marks the page modified: the sheet's Apply becomes available.
    void MarkModified()
    {
        modified_ = true;
        // Notifies the parent sheet, which enables its Apply button.
        PropSheet_Changed(::GetParent(hwnd_), hwnd_);
    }
    // Stores the settings in the registry; a failure shows message 513 over the sheet.
    void StoreRegistry()
    {
        // Reports through StoreRegistry's box rather than back to the framework, so the sheet
        // still closes after a failed save.
        tavro::WinStatus saved = tvupd::SaveRegistrySettings(*store_.options, store_.registryKey);
        if (saved.ok()) return;
        tvupd::LogLine("CSettingsSheet: SaveRegistrySettings", saved.failure().Describe());
        tvsession::MessageBoxRequest box;
        box.mainText = tvupd::MessageText(kMsgRightsMissing);
        // Error icon with a Close button; store_.silent is passed through to the program's box.
        box.flags = tvsession::kBoxIconError | tvsession::kBoxCloseLabel;
        tvwindow::ShowProgramMessageBox(::GetParent(hwnd_), box, store_.silent);
    }
    void SetTitleFont(int id)
    {
        ::SendDlgItemMessageA(hwnd_, id, WM_SETFONT, reinterpret_cast<WPARAM>(titleFont_.get()),
                              TRUE);
    }

    CSettingsSheet& sheet_;
    SettingsStore& store_;
    HWND hwnd_ = nullptr;
    bool modified_ = false;
    bool initialising_ = false;

private:
    // Messages arriving before WM_INITDIALOG find no object in DWLP_USER and go to the default
    // handling.
    static INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_INITDIALOG) {
            // For a property page, lParam points at the page entry, whose own lParam carries the
            // object set in Describe.
            auto* self = reinterpret_cast<CPropertyPageBase*>(
                reinterpret_cast<PROPSHEETPAGEA*>(lParam)->lParam);
            ::SetWindowLongPtrA(window, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
            self->hwnd_ = window;
            // The bold title font is made per page at the screen's resolution; SetTitleFont hands
            // it to the title control.
            self->titleFont_ =
                MakeFont(-::MulDiv(kTitleFontPoints, ScreenDpi(), kPointsPerInch), FW_BOLD, false);
            // The SetDlgItemText calls in OnInitDialog raise EN_CHANGE. Dispatch ignores
            // WM_COMMAND while this flag is set, so filling the page does not mark it modified.
            self->initialising_ = true;
            self->OnInitDialog();
            self->initialising_ = false;
            // Cleared once more, so a page starts unmodified however its initialisation went.
            self->modified_ = false;
            return TRUE;
        }
        auto* self = reinterpret_cast<CPropertyPageBase*>(::GetWindowLongPtrA(window, DWLP_USER));
        if (self == nullptr) return FALSE;
        return self->Dispatch(message, wParam, lParam);
    }

    INT_PTR Dispatch(UINT message, WPARAM wParam, LPARAM lParam)
    {
        switch (message) {
            case WM_COMMAND:
                // Each WM_COMMAND counts as handled, whether or not the page acted on it.
                if (!initialising_) OnCommand(LOWORD(wParam), HIWORD(wParam));
                return TRUE;
            case WM_NOTIFY: {
                auto* header = reinterpret_cast<NMHDR*>(lParam);
                if (header->code == PSN_SETACTIVE) {
                    // Keeps the band's links and dots in step with page changes made through the
                    // framework itself.
                    sheet_.PageActivated(index_);
                    ::SetWindowLongPtrA(hwnd_, DWLP_MSGRESULT, 0);
                    return TRUE;
                }
                if (header->code == PSN_HELP) {
                    RequestHelp();
                    return TRUE;
                }
                if (header->code == PSN_APPLY) {
                    OnApply();
                    ::SetWindowLongPtrA(hwnd_, DWLP_MSGRESULT, PSNRET_NOERROR);
                    return TRUE;
                }
                return FALSE;
            }
            case WM_HELP: RequestHelp(); return TRUE;
            // White page background, to match the sheet's fill.
            case WM_CTLCOLORDLG: return reinterpret_cast<INT_PTR>(::GetStockObject(WHITE_BRUSH));
            case WM_CTLCOLORSTATIC:
            case WM_CTLCOLORBTN: {
                HWND control = reinterpret_cast<HWND>(lParam);
                char className[16] = {};
                ::GetClassNameA(control, className, sizeof className);
                // Edit controls send WM_CTLCOLORSTATIC when disabled or read-only; returning FALSE
                // keeps the system's colours for them.
                if (lstrcmpiA(className, "Edit") == 0) return FALSE;  // disabled: system colours
                HDC dc = reinterpret_cast<HDC>(wParam);
                ::SetBkColor(dc, kWhite);
                // Headings get dark blue text; every other static and button text keeps its colour
                // on white.
                if (IsHeading(::GetDlgCtrlID(control))) ::SetTextColor(dc, kHeadingColour);
                return reinterpret_cast<INT_PTR>(::GetStockObject(WHITE_BRUSH));
            }
            default: return FALSE;
        }
    }

    // Help for this page goes to the sheet's owner (the main window shows the program's help
    // file at the page's context); without an owner there is no help to show.
    void RequestHelp() const
    {
        // The sheet's owner is the window passed to the constructor; with none, help is silently
        // dropped.
        HWND owner = ::GetWindow(::GetParent(hwnd_), GW_OWNER);
        if (owner == nullptr) return;
        HELPINFO help{};
        help.cbSize = sizeof help;
        help.iContextType = HELPINFO_WINDOW;
        help.iCtrlId = resourceId_;
        help.hItemHandle = hwnd_;
        // Example: the General page, resource 179, asks for context 0x20000 + 179 = 0x200B3.
        help.dwContextId = SettingsHelpContext(resourceId_);
        ::GetCursorPos(&help.MousePos);
        ::SendMessageA(owner, WM_HELP, 0, reinterpret_cast<LPARAM>(&help));
    }

    int index_;
    int resourceId_ = 0;
    tavro::UniqueFont titleFont_;
};

class CSettingsGeneralPage : public CPropertyPageBase {
public:
    using CPropertyPageBase::CPropertyPageBase;

protected:
    void OnInitDialog() override
    {
        static constexpr std::pair<int, int> kTexts[] = {{IDC_GENERAL_TITLE, kMsgGeneral},
                                                         {IDC_SOURCE_HEADING, kMsgUpdateSource},
                                                         {IDC_SOURCE_OFFICIAL, kMsgOfficialServers},
                                                         {IDC_SOURCE_MIRROR, kMsgMirrorServers},
                                                         {IDC_MIRROR_BROWSE, kMsgBrowse},
                                                         {IDC_MODE_HEADING, kMsgUpdateMode},
                                                         {IDC_MODE_ALL, kMsgUpdateAll},
                                                         {IDC_MODE_BASES, kMsgBasesOnly},
                                                         {IDC_LOOK_HEADING, kMsgAppearance},
                                                         {IDC_SHOW_TRAY_ICON, kMsgShowTrayIcon}};
        // Each caption comes from the message table, so the dialog templates' own texts are
        // replaced.
        for (const auto& [id, message] : kTexts) SetText(hwnd_, id, message);
        SetTitleFont(IDC_GENERAL_TITLE);
        GeneralValues values = GeneralValuesFrom(*store_.options);
        ::CheckDlgButton(hwnd_, IDC_SHOW_TRAY_ICON, values.showTrayIcon ? BST_CHECKED : 0);
        ::CheckRadioButton(hwnd_, IDC_MODE_ALL, IDC_MODE_BASES,
                           values.basesOnly ? IDC_MODE_BASES : IDC_MODE_ALL);
        ::CheckRadioButton(hwnd_, IDC_SOURCE_OFFICIAL, IDC_SOURCE_MIRROR,
                           values.mirror ? IDC_SOURCE_MIRROR : IDC_SOURCE_OFFICIAL);
        ::SetDlgItemTextA(hwnd_, IDC_MIRROR_ADDRESS, values.mirrorUrl.c_str());
        // The address field's enabled state follows the source radio; Collect later reads the
        // source from it.
        EnableMirror(values.mirror);
    }

    void OnCommand(int id, int code) override
    {
        // Of the notifications other than clicks, only edits in the mirror address mark the page.
        if (code != BN_CLICKED) {
            if (id == IDC_MIRROR_ADDRESS && code == EN_CHANGE) MarkModified();
            return;
        }
        switch (id) {
            case IDC_SHOW_TRAY_ICON:
            case IDC_MODE_ALL:
            case IDC_MODE_BASES: MarkModified(); break;
            case IDC_SOURCE_OFFICIAL:
                EnableMirror(false);
                MarkModified();
                break;
            case IDC_SOURCE_MIRROR:
                EnableMirror(true);
                // With an empty address, the mirror stores the same empty source as the official
                // servers, so this alone changes nothing.
                if (!ItemText(hwnd_, IDC_MIRROR_ADDRESS).empty()) MarkModified();
                break;
            case IDC_MIRROR_BROWSE: Browse(); break;
            default: break;
        }
    }

    // Takes the page's values over and stores them; the update mode also goes to the ini file.
    void OnApply() override
    {
        // An unmodified page writes nothing, neither to the ini file nor to the registry.
        if (!modified_) return;
        // The ini file is written only when the update mode changed, and FinishModeChange follows
        // that write.
        if (TakeOverGeneral(*store_.options, Collect())) {
            tvupd::SaveIniSettings(*store_.options, *store_.ini);
            FinishModeChange(*store_.options);
        }
        // The registry is written on every apply of a modified page, after the options were
        // updated.
        StoreRegistry();
        modified_ = false;
    }

    bool IsHeading(int id) const override
    {
        return id == IDC_GENERAL_TITLE || id == IDC_SOURCE_HEADING || id == IDC_MODE_HEADING ||
               id == IDC_LOOK_HEADING;
    }

private:
    GeneralValues Collect() const
    {
        GeneralValues values;
        // The source is read from the address field's enabled state, which EnableMirror keeps in
        // line with the radios.
        values.mirror = ::IsWindowEnabled(::GetDlgItem(hwnd_, IDC_MIRROR_ADDRESS)) != FALSE;
        values.mirrorUrl = ItemText(hwnd_, IDC_MIRROR_ADDRESS);
        values.basesOnly = IsChecked(hwnd_, IDC_MODE_BASES);
        values.showTrayIcon = IsChecked(hwnd_, IDC_SHOW_TRAY_ICON);
        return values;
    }

    void EnableMirror(bool enabled)
    {
        Enable(hwnd_, IDC_MIRROR_ADDRESS, enabled);
        Enable(hwnd_, IDC_MIRROR_BROWSE, enabled);
    }

    // The system's folder picker; a chosen folder becomes the mirror address.
    void Browse()
    {
        // The new-style folder dialog needs COM on this thread; the apartment lasts until Browse
        // returns.
        ComApartment com;
        BROWSEINFOA info{};
        info.hwndOwner = hwnd_;
        info.lpszTitle = kBrowseTitle;
        // An edit box lets a path be typed in; no button for making folders is offered.
        info.ulFlags = BIF_NEWDIALOGSTYLE | BIF_EDITBOX | BIF_NONEWFOLDERBUTTON;
        PIDLIST_ABSOLUTE chosen = ::SHBrowseForFolderA(&info);
        if (chosen == nullptr) return;
        char path[MAX_PATH] = {};
        // Choices without a file-system path fail here and leave the address unchanged.
        const bool named = ::SHGetPathFromIDListA(chosen, path) != FALSE;
        ::CoTaskMemFree(chosen);
        if (!named) return;
        ::SetDlgItemTextA(hwnd_, IDC_MIRROR_ADDRESS, path);
        MarkModified();
    }
};

class CSettingsProxyPage : public CPropertyPageBase {
public:
    using CPropertyPageBase::CPropertyPageBase;

protected:
    void OnInitDialog() override
    {
        static constexpr std::pair<int, int> kTexts[] = {
            {IDC_PROXY_TITLE, kMsgNetworkAccess},
            {IDC_CONNECTION_HEADING, kMsgConnectionMode},
            {IDC_PROXY_DIRECT, kMsgDirect},
            {IDC_PROXY_SYSTEM, kMsgSystemProxy},
            {IDC_PROXY_USER_DEFINED, kMsgUserDefined},
            {IDC_PROXY_ADDRESS_LABEL, kMsgAddressAndPort},
            {IDC_PROXY_USER_LABEL, kMsgUserName},
            {IDC_PROXY_PASSWORD_LABEL, kMsgPassword}};
        for (const auto& [id, message] : kTexts) SetText(hwnd_, id, message);
        SetTitleFont(IDC_PROXY_TITLE);
        ProxyValues values = ProxyValuesFrom(*store_.options);
        ::CheckRadioButton(hwnd_, IDC_PROXY_DIRECT, IDC_PROXY_USER_DEFINED,
                           kModeRadios[values.mode]);
        ::SetDlgItemTextA(hwnd_, IDC_PROXY_HOST, values.host.c_str());
        ::SetDlgItemTextA(hwnd_, IDC_PROXY_PORT, values.port.c_str());
        ::SetDlgItemTextA(hwnd_, IDC_PROXY_USER, values.user.c_str());
        ::SetDlgItemTextA(hwnd_, IDC_PROXY_PASSWORD, values.password.c_str());
        ::SendDlgItemMessageA(hwnd_, IDC_PROXY_PORT, EM_LIMITTEXT, kProxyPortMaxChars, 0);
        EnableFields(values.mode);
    }

    void OnCommand(int id, int code) override
    {
        // A change in any of the four edits marks the page.
        const bool edit = id == IDC_PROXY_HOST || id == IDC_PROXY_PORT || id == IDC_PROXY_USER ||
                          id == IDC_PROXY_PASSWORD;
        if (edit && code == EN_CHANGE) {
            MarkModified();
            return;
        }
        // ModeOf is negative for anything but the three mode radios; a click on one of them
        // updates the enabled fields at once.
        if (code == BN_CLICKED && ModeOf(id) >= 0) {
            MarkModified();
            EnableFields(ModeOf(id));
        }
    }

    void OnApply() override
    {
        // As on the General page, an unmodified page does nothing on OK or Apply.
        if (!modified_) return;
        TakeOverProxy(*store_.options, Collect());
        StoreRegistry();
        modified_ = false;
    }

    bool IsHeading(int id) const override
    {
        return id == IDC_PROXY_TITLE || id == IDC_CONNECTION_HEADING;
    }

private:
    // A radio's position in this array is the proxy mode it stands for.
    static constexpr int kModeRadios[3] = {IDC_PROXY_DIRECT, IDC_PROXY_SYSTEM,
                                           IDC_PROXY_USER_DEFINED};

    // Returns -1 for any control that is not one of the mode radios.
    static int ModeOf(int radioId)
    {
        for (int mode = 0; mode < 3; ++mode)
            if (kModeRadios[mode] == radioId) return mode;
        return -1;
    }

    ProxyValues Collect() const
    {
        ProxyValues values;
        // The last checked radio wins. With none checked, mode keeps the ProxyValues default.
        for (int mode = 0; mode < 3; ++mode)
            if (IsChecked(hwnd_, kModeRadios[mode])) values.mode = mode;
        values.host = ItemText(hwnd_, IDC_PROXY_HOST);
        values.port = ItemText(hwnd_, IDC_PROXY_PORT);
        values.user = ItemText(hwnd_, IDC_PROXY_USER);
        values.password = ItemText(hwnd_, IDC_PROXY_PASSWORD);
        return values;
    }

    // Address fields in user-defined mode only; user and password also with the system's
    // settings; the focus to the first field that applies.
    void EnableFields(int mode)
    {
        // Address fields are enabled in the user-defined mode only; the account fields in that
        // mode and the system-settings mode.
        const bool address = mode == tvupd::kProxyUser;
        const bool account = mode == tvupd::kProxyUser || mode == tvupd::kProxyIE;
        for (int id : {IDC_PROXY_HOST, IDC_PROXY_PORT, IDC_PROXY_ADDRESS_LABEL, IDC_PROXY_COLON})
            Enable(hwnd_, id, address);
        for (int id :
             {IDC_PROXY_USER, IDC_PROXY_PASSWORD, IDC_PROXY_USER_LABEL, IDC_PROXY_PASSWORD_LABEL})
            Enable(hwnd_, id, account);
        if (address)
            ::SetFocus(::GetDlgItem(hwnd_, IDC_PROXY_HOST));
        else if (account)
            ::SetFocus(::GetDlgItem(hwnd_, IDC_PROXY_USER));
    }
};

// --- The sheet's own controls -------------------------------------------------------------

// A static text used as a link on the picture band: white, Arial; underlined under the mouse,
// bold when selected; a click on a link not selected selects its page.
class COptionLink {
public:
    COptionLink(CSettingsSheet& sheet, CBkDialogST& background, const HFONT* fonts)
        : sheet_(sheet), background_(background), fonts_(fonts)
    {}
    // The object's address travels as subclass data, so it must not move while the control lives.
    void Attach(HWND window)
    {
        hwnd_ = window;
        ::SetWindowSubclass(window, &COptionLink::Proc, 0, reinterpret_cast<DWORD_PTR>(this));
    }
    void SetState(int state)
    {
        // The whole control is repainted, so the new state's font and the band under it are
        // redrawn.
        state_ = state;
        ::InvalidateRect(hwnd_, nullptr, TRUE);
    }
    int state() const { return state_; }
    HWND hwnd() const { return hwnd_; }

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                 DWORD_PTR data)
    {
        auto* self = reinterpret_cast<COptionLink*>(data);
        switch (message) {
            case WM_PAINT: self->Paint(); return 0;
            // Erasing is skipped; Paint draws the band under the text itself, so there is no
            // flicker of a plain fill.
            case WM_ERASEBKGND: return 1;
            case WM_SETCURSOR: ::SetCursor(::LoadCursor(nullptr, IDC_HAND)); return TRUE;
            // The first move over a normal link turns on hover and starts the poll; a selected
            // link keeps its bold look.
            case WM_MOUSEMOVE:
                if (self->state_ == kLinkNormal) {
                    self->SetState(kLinkHover);
                    ::SetTimer(window, kHoverTimer, kHoverTimerMs, nullptr);
                }
                return 0;
            case WM_TIMER:
                // When the poll finds the cursor outside, the timer stops and a hovering link goes
                // back to normal.
                if (wParam == kHoverTimer && !self->CursorInside()) {
                    ::KillTimer(window, kHoverTimer);
                    if (self->state_ == kLinkHover) self->SetState(kLinkNormal);
                }
                return 0;
            case WM_LBUTTONUP:
                // A click on the selected link does nothing. Otherwise the link passes its control
                // id, which SelectPage turns into a page index.
                if (self->state_ != kLinkSelected) {
                    self->SetState(kLinkSelected);
                    self->sheet_.SelectPage(::GetDlgCtrlID(window));
                }
                return 0;
            // The timer and the subclass are removed before the control goes away, so Proc never
            // runs for a dead window.
            case WM_NCDESTROY:
                ::KillTimer(window, kHoverTimer);
                ::RemoveWindowSubclass(window, &COptionLink::Proc, 0);
                break;
            default: break;
        }
        return ::DefSubclassProc(window, message, wParam, lParam);
    }

    // Cursor and window rectangle are both in screen coordinates, so no conversion is needed.
    bool CursorInside() const
    {
        POINT cursor;
        RECT rect;
        ::GetCursorPos(&cursor);
        ::GetWindowRect(hwnd_, &rect);
        return ::PtInRect(&rect, cursor) != FALSE;
    }

    void Paint()
    {
        PAINTSTRUCT paint;
        HDC dc = ::BeginPaint(hwnd_, &paint);
        PaintOnBand(dc);
        // Link texts longer than 127 characters are cut at that length.
        char text[128] = {};
        ::GetWindowTextA(hwnd_, text, sizeof text);
        RECT client;
        ::GetClientRect(hwnd_, &client);
        // The state indexes the font array: 0 normal, 1 underlined, 2 bold.
        tavro::ScopedSelection font(dc, fonts_[state_]);
        ::SetBkMode(dc, TRANSPARENT);
        ::SetTextColor(dc, kWhite);
        ::DrawTextA(dc, text, -1, &client, DT_LEFT | DT_TOP | DT_WORDBREAK);
        ::EndPaint(hwnd_, &paint);
    }

public:
    // Paints the sheet's background under the control (it is transparent).
    void PaintOnBand(HDC dc) const { PaintUnder(hwnd_, background_, dc); }
    // The sheet's whole client area is painted through the control's DC, shifted so the part
    // behind the control lands in it.
    static void PaintUnder(HWND control, const CBkDialogST& background, HDC dc)
    {
        HWND sheet = ::GetParent(control);
        RECT at = ClientRectIn(control, sheet);
        RECT sheetClient;
        ::GetClientRect(sheet, &sheetClient);
        POINT old;
        ::SetViewportOrgEx(dc, -at.left, -at.top, &old);
        background.PaintBackground(dc, sheetClient);
        ::SetViewportOrgEx(dc, old.x, old.y, nullptr);
    }

private:
    CSettingsSheet& sheet_;
    CBkDialogST& background_;
    const HFONT* fonts_;
    HWND hwnd_ = nullptr;
    int state_ = kLinkNormal;
};

// A filled white dot at the left edge of the control, vertically centred; shown beside the
// selected link only.
class COptionDot {
public:
    COptionDot(CBkDialogST& background, HFONT font) : background_(background), font_(font) {}
    void Attach(HWND window)
    {
        hwnd_ = window;
        ::SetWindowSubclass(window, &COptionDot::Proc, 0, reinterpret_cast<DWORD_PTR>(this));
    }
    HWND hwnd() const { return hwnd_; }

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                 DWORD_PTR data)
    {
        auto* self = reinterpret_cast<COptionDot*>(data);
        if (message == WM_PAINT) {
            self->Paint();
            return 0;
        }
        if (message == WM_ERASEBKGND) return 1;
        if (message == WM_NCDESTROY) ::RemoveWindowSubclass(window, &COptionDot::Proc, 0);
        return ::DefSubclassProc(window, message, wParam, lParam);
    }

    void Paint()
    {
        PAINTSTRUCT paint;
        HDC dc = ::BeginPaint(hwnd_, &paint);
        COptionLink::PaintUnder(hwnd_, background_, dc);
        RECT client;
        ::GetClientRect(hwnd_, &client);
        TEXTMETRICA metrics{};
        {
            tavro::ScopedSelection font(dc, font_);
            ::GetTextMetricsA(dc, &metrics);
        }
        // Example: a 20-pixel dot control with a 14-pixel font gives round(0.4 * 14) = 6, and top
        // = (20 - 6) / 2 = 7.
        const int height = client.bottom - client.top;
        const int diameter = static_cast<int>(
            std::lround(kDotShare * (height < metrics.tmHeight ? height : metrics.tmHeight)));
        const int top = client.top + (height - diameter) / 2;
        tavro::ScopedSelection brush(dc, ::GetStockObject(WHITE_BRUSH));
        tavro::ScopedSelection pen(dc, ::GetStockObject(WHITE_PEN));
        ::Ellipse(dc, client.left, top, client.left + diameter, top + diameter);
        ::EndPaint(hwnd_, &paint);
    }

    CBkDialogST& background_;
    HFONT font_;
    HWND hwnd_ = nullptr;
};

// The sheet's help button: its icon on the band, a frame while the mouse is over it, a hand
// cursor.
class CHelpButton {
public:
    // The background pointer must outlive the button; here it is the sheet itself.
    void Attach(HWND button, HICON icon, const CBkDialogST& background)
    {
        hwnd_ = button;
        icon_ = icon;
        background_ = &background;
        ::SetWindowLongPtrA(button, GWL_STYLE,
                            (::GetWindowLongPtrA(button, GWL_STYLE) & ~BS_TYPEMASK) | BS_OWNERDRAW);
        ::SetWindowSubclass(button, &CHelpButton::Proc, 0, reinterpret_cast<DWORD_PTR>(this));
    }
    // WM_DRAWITEM of the button.
    void Draw(const DRAWITEMSTRUCT& item) const
    {
        COptionLink::PaintUnder(hwnd_, *background_, item.hDC);
        const RECT& r = item.rcItem;
        ::DrawIconEx(item.hDC, r.left, r.top, icon_, r.right - r.left, r.bottom - r.top, 0, nullptr,
                     DI_NORMAL);
        // The white frame shows while the mouse is over the button or while it is pressed.
        if (hover_ || (item.itemState & ODS_SELECTED) != 0) {
            RECT frame = r;
            ::FrameRect(item.hDC, &frame, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
        }
    }
    HWND hwnd() const { return hwnd_; }

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                 DWORD_PTR data)
    {
        auto* self = reinterpret_cast<CHelpButton*>(data);
        switch (message) {
            case WM_SETCURSOR: ::SetCursor(::LoadCursor(nullptr, IDC_HAND)); return TRUE;
            case WM_MOUSEMOVE:
                // TME_LEAVE asks for one WM_MOUSELEAVE. hover_ keeps further moves from
                // registering again until the leave arrives.
                if (!self->hover_) {
                    self->hover_ = true;
                    TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, window, 0};
                    ::TrackMouseEvent(&track);
                    ::InvalidateRect(window, nullptr, FALSE);
                }
                break;
            case WM_MOUSELEAVE:
                self->hover_ = false;
                ::InvalidateRect(window, nullptr, FALSE);
                break;
            case WM_NCDESTROY: ::RemoveWindowSubclass(window, &CHelpButton::Proc, 0); break;
            default: break;
        }
        return ::DefSubclassProc(window, message, wParam, lParam);
    }

    HWND hwnd_ = nullptr;
    HICON icon_ = nullptr;
    const CBkDialogST* background_ = nullptr;
    bool hover_ = false;
};

// --- The sheet ------------------------------------------------------------------------------

struct CSettingsSheet::Parts {
    // The pages take their positions 0 and 1 here; these must match the order of the page entries
    // given to the framework.
    Parts(CSettingsSheet& sheet, SettingsStore& store)
        : general(sheet, store, 0), proxy(sheet, store, 1)
    {
        const int linkPixels = -::MulDiv(kLinkFontPixels, ScreenDpi(), kBaseDpi);
        fonts[kLinkNormal] = MakeFont(linkPixels, FW_NORMAL, false);
        fonts[kLinkHover] = MakeFont(linkPixels, FW_NORMAL, true);
        fonts[kLinkSelected] = MakeFont(linkPixels, FW_BOLD, false);
        // Plain handles for COptionLink, which indexes them by state; the owning fonts live in the
        // same object.
        for (int i = 0; i < 3; ++i) fontHandles[i] = fonts[i].get();
    }
    CSettingsGeneralPage general;
    CSettingsProxyPage proxy;
    tavro::UniqueFont fonts[3];
    HFONT fontHandles[3] = {};
    // Filled by MakeSelector; a reserve of two keeps the attached objects from moving.
    std::vector<COptionLink> links;
    std::vector<COptionDot> dots;
    CHelpButton help;
    tavro::UniqueIcon helpIcon;
    // The page titles are kept here, because the framework reads the title pointers while the
    // sheet is built.
    std::string titles[2];
};

// Process-wide options and ini settings; silent is worked out from those options.
SettingsStore ProgramSettingsStore()
{
    SettingsStore store;
    store.options = &tvupd::TheUpdateOptions();
    store.ini = &tvupd::TheIniSettings();
    store.silent = tvwindow::IsSilentRun(*store.options);
    return store;
}

DWORD_PTR SettingsHelpContext(int pageResourceId)
{
    // Example: resource 183, the Network access page, gives 0x20000 + 183 = 0x200B7.
    return kHelpContextBase + static_cast<DWORD_PTR>(pageResourceId);
}

void ShowSettingsSheet(HWND owner)
{
    // The constructor runs the whole sheet, so this returns only after the sheet has closed.
    CSettingsSheet sheet(owner, 0);
}

HWND OpenSettingsSheet()
{
    // Null when no sheet is open; the value is set in OnInitSheet and cleared when the sheet is
    // destroyed.
    return g_openSheet.load();
}

CSettingsSheet::CSettingsSheet(HWND owner, int startPage, const SettingsStore& store)
    : store_(store)
{
    // Only one sheet per process: a second request brings the open sheet to the front and shows
    // nothing new.
    if (HWND open = g_openSheet.load(); open != nullptr && ::IsWindow(open)) {
        ::SetForegroundWindow(open);
        return;
    }
    // The pages, fonts and controls are created only for a sheet that is really shown.
    parts_ = std::make_unique<Parts>(*this, store_);
    parts_->titles[0] = tvupd::MessageText(kMsgGeneral);
    parts_->titles[1] = tvupd::MessageText(kMsgNetworkAccess);
    PROPSHEETPAGEA pages[2] = {
        parts_->general.Describe(IDD_SETTINGS_GENERAL, parts_->titles[0].c_str()),
        parts_->proxy.Describe(IDD_SETTINGS_PROXY, parts_->titles[1].c_str())};
    const std::string title = SheetTitle();
    PROPSHEETHEADERA header{};
    header.dwSize = sizeof header;
    // PSH_USECALLBACK routes initialisation through SheetCallback. PSH_NOCONTEXTHELP drops the
    // caption's question-mark button, leaving help to the Help button.
    header.dwFlags = PSH_PROPSHEETPAGE | PSH_USECALLBACK | PSH_HASHELP | PSH_NOCONTEXTHELP;
    header.hwndParent = owner;
    header.hInstance = ::GetModuleHandleA(nullptr);
    header.pszCaption = title.c_str();
    header.nPages = 2;
    header.nStartPage = static_cast<UINT>(startPage);
    header.ppsp = pages;
    header.pfnCallback = &CSettingsSheet::SheetCallback;
    // The callback receives no user data, so the object is handed over through this thread's
    // variable for the time of the call.
    t_building = this;
    ::PropertySheetA(&header);
    t_building = nullptr;
    // Cleared here as well as in SheetProc's WM_NCDESTROY, so the next request builds a new sheet.
    g_openSheet.store(nullptr);
}

CSettingsSheet::~CSettingsSheet() = default;

int CALLBACK CSettingsSheet::SheetCallback(HWND sheet, UINT message, LPARAM)
{
    // Only PSCB_INITIALIZED is used; it comes once the sheet window exists, before it is shown.
    if (message == PSCB_INITIALIZED && t_building != nullptr) t_building->OnInitSheet(sheet);
    return 0;
}

void CSettingsSheet::OnInitSheet(HWND sheet)
{
    // The subclass receives the sheet object, so background painting and the help button's drawing
    // reach it.
    hwnd_ = sheet;
    ::SetWindowSubclass(sheet, &CSettingsSheet::SheetProc, 0, reinterpret_cast<DWORD_PTR>(this));
    (void)SetBitmaps(ProgramModule(), IDB_SETTINGS_PICTURE,
                     IDB_SETTINGS_BAND);  // without: plain white
    (void)SetMode(kModeBandAbovePicture);
    // The white brush fills everything the picture and band do not cover.
    SetBkColor(kWhite);
    ::SetWindowTextA(sheet, SheetTitle().c_str());
    // The frame is widened and the controls moved before the links are made; they are placed in
    // the new left area.
    PlaceFrameworkControls();
    MakeSelector();
    // Published only now, once the sheet is fully set up.
    g_openSheet.store(sheet);
    // The first page's activation may arrive before the links exist, and PageActivated drops it;
    // this call sets the initial selection.
    PageActivated(PropSheet_HwndToIndex(sheet, PropSheet_GetCurrentPageHwnd(sheet)));
}

// Widens the sheet by the picture, hides the tab row (the links switch the pages), moves the
// tab area and the buttons right and turns the help button into the icon button.
void CSettingsSheet::PlaceFrameworkControls()
{
    // The sheet grows by the picture's width; when the bitmaps did not load, the width is 0 and
    // nothing moves.
    const int width = pictureWidth_;
    RECT frame;
    ::GetWindowRect(hwnd_, &frame);
    RECT work{};
    ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    // The sheet moves left by half the added width, but not past the work area. Example: left 300,
    // width 160 gives 220; left 50 would give -30, so it becomes the work area's left.
    const int left = frame.left - width / 2 < work.left ? work.left : frame.left - width / 2;
    ::SetWindowPos(hwnd_, nullptr, left, frame.top, frame.right - frame.left + width,
                   frame.bottom - frame.top, SWP_NOZORDER | SWP_NOACTIVATE);
    // The tab row's new style leaves out WS_VISIBLE, which hides it; the links switch the pages
    // instead.
    HWND tab = PropSheet_GetTabControl(hwnd_);
    ::SetWindowLongPtrA(tab, GWL_STYLE, WS_CHILD | TCS_OWNERDRAWFIXED);
    MoveTo(tab, Shifted(ClientRectIn(tab, hwnd_), width));
    // Only the page shown now is moved along with the tab area.
    if (HWND page = PropSheet_GetCurrentPageHwnd(hwnd_))
        MoveTo(page, Shifted(ClientRectIn(page, hwnd_), width));

    HWND ok = ::GetDlgItem(hwnd_, IDOK);
    HWND cancel = ::GetDlgItem(hwnd_, IDCANCEL);
    HWND apply = ::GetDlgItem(hwnd_, kApplyButtonId);
    HWND help = ::GetDlgItem(hwnd_, IDHELP);
    // All three positions are read before any button moves; otherwise a later button would take an
    // already shifted place.
    const RECT cancelAt = ClientRectIn(cancel, hwnd_);
    const RECT applyAt = ClientRectIn(apply, hwnd_);
    const RECT helpAt = ClientRectIn(help, hwnd_);
    MoveTo(ok, Shifted(cancelAt, width));
    MoveTo(cancel, Shifted(applyAt, width));
    MoveTo(apply, Shifted(helpAt, width));

    RECT client;
    ::GetClientRect(hwnd_, &client);
    // The help button becomes a 24-pixel square near the top-right of the widened client area.
    const int helpLeft = client.right - kHelpButtonFromRight - kHelpButtonSize;
    ::SetWindowPos(help, nullptr, helpLeft, kHelpButtonTop, kHelpButtonSize, kHelpButtonSize,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    // When the icon does not load, the handle is null and Draw shows only the band and the frame.
    parts_->helpIcon.reset(
        static_cast<HICON>(::LoadImageA(ProgramModule(), MAKEINTRESOURCEA(IDI_SETTINGS_HELP),
                                        IMAGE_ICON, kHelpButtonSize, kHelpButtonSize, 0)));
    parts_->help.Attach(help, parts_->helpIcon.get(), *this);

    // Read after the move, so the line follows Apply's new position.
    const RECT applyNow = ClientRectIn(apply, hwnd_);
    const int lineTop = applyNow.top - kLineAboveButtons;
    ::CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_ETCHEDHORZ, kLineLeft, lineTop,
                      applyNow.right - kLineLeft, kLineHeight, hwnd_,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_SHEET_LINE)),
                      ProgramModule(), nullptr);
}

// The links and dots of the band, the first page's selected.
void CSettingsSheet::MakeSelector()
{
    // Attach stores each object's address in its control, and a reserve of two means emplace_back
    // never reallocates the vectors.
    parts_->links.reserve(2);
    parts_->dots.reserve(2);
    for (int i = 0; i < 2; ++i) {
        const RECT& l = kLinkRects[i];
        HWND link = ::CreateWindowExA(
            0, "STATIC", tvupd::MessageText(kLinkTexts[i]), WS_CHILD | WS_VISIBLE | SS_NOTIFY,
            l.left, l.top, l.right - l.left, l.bottom - l.top, hwnd_,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kLinkIds[i])), ProgramModule(), nullptr);
        // The sheet is passed twice: as the receiver of SelectPage and as the background painted
        // under the link.
        parts_->links.emplace_back(*this, *this, parts_->fontHandles);
        parts_->links.back().Attach(link);
        const RECT& d = kDotRects[i];
        // The dots are created hidden; PageActivated shows only the one beside the selected link.
        HWND dot = ::CreateWindowExA(0, "STATIC", "", WS_CHILD | SS_NOTIFY, d.left, d.top,
                                     d.right - d.left, d.bottom - d.top, hwnd_,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(kDotIds[i])),
                                     ProgramModule(), nullptr);
        // The dot's size follows the normal link font, so it scales with the screen's dots per
        // inch.
        parts_->dots.emplace_back(*this, parts_->fontHandles[kLinkNormal]);
        parts_->dots.back().Attach(dot);
    }
}

void CSettingsSheet::SelectPage(int linkId)
{
    // The link id is turned into a page index (700 to 0, 701 to 1) and given to the framework.
    PropSheet_SetCurSel(hwnd_, nullptr, linkId % kLinkIdBase);
    // The index the sheet really shows is read back, so links and dots follow the actual page
    // rather than the request.
    PageActivated(PropSheet_HwndToIndex(hwnd_, PropSheet_GetCurrentPageHwnd(hwnd_)));
}

void CSettingsSheet::PageActivated(int pageIndex)
{
    // Before MakeSelector has made both links there is nothing to update, and the call is dropped.
    if (!parts_ || parts_->links.size() != 2) return;  // before the selector exists
    for (int i = 0; i < 2; ++i) {
        parts_->links[i].SetState(i == pageIndex ? kLinkSelected : kLinkNormal);
        ::ShowWindow(parts_->dots[i].hwnd(), i == pageIndex ? SW_SHOW : SW_HIDE);
    }
}

LRESULT CALLBACK CSettingsSheet::SheetProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                           UINT_PTR, DWORD_PTR data)
{
    auto* self = reinterpret_cast<CSettingsSheet*>(data);
    switch (message) {
        // Returning 1 tells the system the background is drawn: the picture and band replace the
        // dialog's fill.
        case WM_ERASEBKGND: {
            RECT client;
            ::GetClientRect(window, &client);
            self->PaintBackground(reinterpret_cast<HDC>(wParam), client);
            return 1;
        }
        // The same picture is drawn when a child asks the sheet to paint its client into a given
        // DC.
        case WM_PRINTCLIENT: {
            RECT client;
            ::GetClientRect(window, &client);
            self->PaintBackground(reinterpret_cast<HDC>(wParam), client);
            return 0;
        }
        // After a resize the whole client area is repainted, because the band's tiling depends on
        // its height.
        case WM_SIZE: ::InvalidateRect(window, nullptr, TRUE); break;
        case WM_DRAWITEM: {
            auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
            // Only the help button's drawing is handled here; other owner-drawn items go to the
            // default handling.
            if (self->parts_ && item->hwndItem == self->parts_->help.hwnd()) {
                self->parts_->help.Draw(*item);
                return TRUE;
            }
            break;
        }
        case WM_NCDESTROY:
            // Cleared before the window is gone, so OpenSettingsSheet and the constructor's check
            // stop seeing it.
            g_openSheet.store(nullptr);
            ::RemoveWindowSubclass(window, &CSettingsSheet::SheetProc, 0);
            break;
        default: break;
    }
    return ::DefSubclassProc(window, message, wParam, lParam);
}

}  // namespace tvsettings
