// The announcement window: its set-up from the view, the link look and clicks, the timer of
// automatic runs and the postpone choice.
#include "AnnouncementWindow.h"

#include <shellapi.h>

#include "AnnouncementIds.h"
#include "Dialog.h"
#include "GuiHandles.h"
#include "UniqueHandle.h"

namespace tvannounce {
namespace {

// The only timer of the window. SetTimer, OnTimer and KillTimer must use the same id.
constexpr UINT_PTR kAutoCloseTimer = 1;
constexpr int kHeadlinePoints = 20;
constexpr int kPointsPerInch = 72;
constexpr COLORREF kLinkColour = RGB(0, 0, 204);
constexpr COLORREF kHeadlineColour = RGB(160, 0, 0);
// ShellExecute results above this value mean success.
constexpr INT_PTR kShellExecuteFailureLimit = 32;
constexpr const char* kProgramFilesVariable = "programfiles";
constexpr const char* kBrowserTail = "\\Internet Explorer\\IEXPLORE.EXE";

// Keeps references to the view and the actions, not copies. Both must outlive the dialog;
// ShowAnnouncementWindow keeps them alive for the whole modal run.
class AnnouncementDialog : public tvdialogs::Dialog {
public:
    AnnouncementDialog(HINSTANCE instance, const AnnouncementView& view,
                       const AnnouncementActions& actions)
        : Dialog(instance, IDD_ANNOUNCEMENT), view_(view), actions_(actions)
    {}

protected:
    bool OnInitDialog() override
    {
        ::SetWindowTextA(hwnd(), view_.title.c_str());
        // Runs before SetupLink, because SetupLink applies linkFont_ only when MakeFonts has
        // created it.
        MakeFonts();
        tvdialogs::SetItemText(hwnd(), IDC_ANN_HEADLINE, view_.headline);
        SetupLink(IDC_ANN_NEWS_LINK, view_.newsText, view_.newsUrl);
        SetupLink(IDC_ANN_DOWNLOAD_LINK, view_.downloadText, view_.downloadUrl);
        SetupPostpone();
        tvdialogs::SetItemText(hwnd(), IDC_ANN_CLOSE, view_.closeLabel);
        // The install button exists in the resource but is hidden in every case.
        tvdialogs::ShowItem(hwnd(), IDC_ANN_INSTALL, false);
        // Set only on automatic runs. When autoCloseMs elapses (180000 ms by default), OnTimer
        // ends the dialog with IDCANCEL, just like the close button.
        if (view_.autoClose) ::SetTimer(hwnd(), kAutoCloseTimer, view_.autoCloseMs, nullptr);
        return true;
    }

    bool OnCommand(int id, int code, HWND control) override
    {
        if (id == IDC_ANN_NEWS_LINK && code == STN_CLICKED) {
            FollowLink(view_.newsUrl);
            return true;
        }
        // The download link is the only path that ends with IDOK, so ShowAnnouncementWindow
        // returns true only after it. The news link opens its page and leaves the window open.
        if (id == IDC_ANN_DOWNLOAD_LINK && code == STN_CLICKED) {
            FollowLink(view_.downloadUrl);
            EndModal(IDOK);
            return true;
        }
        if (id == IDC_ANN_POSTPONE && code == BN_CLICKED) {
            // Reads the list selection before EndModal, while the list still exists.
            Postpone();
            EndModal(IDCANCEL);
            return true;
        }
        // Escape and the caption's close box arrive as IDCANCEL with notification code 0, which
        // equals BN_CLICKED, so they end the window like the close button.
        if ((id == IDC_ANN_CLOSE || id == IDCANCEL) && code == BN_CLICKED) {
            EndModal(IDCANCEL);
            return true;
        }
        return Dialog::OnCommand(id, code, control);
    }

    void OnTimer(UINT_PTR timerId) override
    {
        if (timerId == kAutoCloseTimer) EndModal(IDCANCEL);
    }

    // Runs even when autoClose was false and no timer exists; KillTimer then only reports failure.
    void OnDestroy() override { ::KillTimer(hwnd(), kAutoCloseTimer); }

    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override
    {
        if (message == WM_CTLCOLORSTATIC)
            return ColourStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam),
                                result);
        // For WM_SETCURSOR, wParam is the window under the cursor. Returning TRUE stops the
        // default handling from putting the arrow back.
        if (message == WM_SETCURSOR && IsLink(reinterpret_cast<HWND>(wParam))) {
            ::SetCursor(::LoadCursor(nullptr, IDC_HAND));
            *result = TRUE;
            return true;
        }
        return false;
    }

private:
    // The bold 20-point headline face and the underlined link face, from the dialog's font.
    void MakeFonts()
    {
        LOGFONTA face{};
        HFONT dialogFont = reinterpret_cast<HFONT>(::SendMessageA(hwnd(), WM_GETFONT, 0, 0));
        // When the dialog has no font, or its description cannot be read, the stock GUI font
        // serves as the base.
        if (dialogFont == nullptr || ::GetObjectA(dialogFont, sizeof(face), &face) == 0)
            ::GetObjectA(::GetStockObject(DEFAULT_GUI_FONT), sizeof(face), &face);
        // Copied before the headline changes, so the link keeps the dialog's size and weight and
        // only gains the underline.
        LOGFONTA link = face;
        link.lfUnderline = TRUE;
        linkFont_.reset(::CreateFontIndirectA(&link));
        tavro::UniqueWindowDc dc(hwnd());
        // A negative height asks for character height in pixels. At 96 pixels per inch: MulDiv(20,
        // 96, 72) = 26.67, rounded to 27, so lfHeight is -27.
        face.lfHeight =
            -::MulDiv(kHeadlinePoints, ::GetDeviceCaps(dc.get(), LOGPIXELSY), kPointsPerInch);
        face.lfWeight = FW_BOLD;
        headlineFont_.reset(::CreateFontIndirectA(&face));
        // When font creation fails, the headline keeps the dialog font.
        if (headlineFont_)
            ::SendMessageA(Item(IDC_ANN_HEADLINE), WM_SETFONT,
                           reinterpret_cast<WPARAM>(headlineFont_.get()), FALSE);
    }

    void SetupLink(int id, const std::string& text, const std::string& url)
    {
        tvdialogs::SetItemText(hwnd(), id, text);
        // The text is still set on a hidden link; only an empty URL hides it.
        tvdialogs::ShowItem(hwnd(), id, !url.empty());
        if (linkFont_)
            ::SendMessageA(Item(id), WM_SETFONT, reinterpret_cast<WPARAM>(linkFont_.get()), FALSE);
    }

    // The entries with the first one selected; without entries the group is hidden.
    void SetupPostpone()
    {
        const bool offered = !view_.postponeEntries.empty();
        // The group, the list and the button are always shown or hidden together.
        for (int id : {IDC_ANN_POSTPONE_GROUP, IDC_ANN_POSTPONE_LIST, IDC_ANN_POSTPONE})
            tvdialogs::ShowItem(hwnd(), id, offered);
        tvdialogs::SetItemText(hwnd(), IDC_ANN_POSTPONE, view_.postponeLabel);
        HWND list = Item(IDC_ANN_POSTPONE_LIST);
        for (const PostponeEntry& e : view_.postponeEntries) {
            const LRESULT at =
                ::SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e.text.c_str()));
            // The days go into each item's data, at the index LB_ADDSTRING returned, so they stay
            // correct even if the list reorders items. A negative result (LB_ERR or LB_ERRSPACE)
            // adds no data.
            if (at >= 0) ::SendMessageA(list, LB_SETITEMDATA, static_cast<WPARAM>(at), e.days);
        }
        // Selecting the first entry means Postpone finds a selection whenever entries are offered.
        if (offered) ::SendMessageA(list, LB_SETCURSEL, 0, 0);
    }

    void Postpone()
    {
        HWND list = Item(IDC_ANN_POSTPONE_LIST);
        const LRESULT selected = ::SendMessageA(list, LB_GETCURSEL, 0, 0);
        // Stays 0 when nothing is selected; the postpone action receives that 0.
        int days = 0;
        if (selected != LB_ERR)
            days = static_cast<int>(
                ::SendMessageA(list, LB_GETITEMDATA, static_cast<WPARAM>(selected), 0));
        if (actions_.postpone) actions_.postpone(days);
    }

    void FollowLink(const std::string& url)
    {
        if (actions_.openUrl) actions_.openUrl(url);
    }

    bool IsLink(HWND control) const
    {
        return control == Item(IDC_ANN_NEWS_LINK) || control == Item(IDC_ANN_DOWNLOAD_LINK);
    }

    // Links in the link colour, the headline in its own; the rest as the system draws it.
    bool ColourStatic(HDC dc, HWND control, LRESULT* result)
    {
        // Only the two links and the headline are coloured. The returned brush comes from
        // GetSysColorBrush and belongs to the system, so it is never freed here.
        COLORREF colour;
        if (IsLink(control))
            colour = kLinkColour;
        else if (control == Item(IDC_ANN_HEADLINE))
            colour = kHeadlineColour;
        else
            return false;
        ::SetTextColor(dc, colour);
        ::SetBkMode(dc, TRANSPARENT);
        *result = reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
        return true;
    }

    const AnnouncementView& view_;
    const AnnouncementActions& actions_;
    tavro::UniqueFont headlineFont_;
    tavro::UniqueFont linkFont_;
};

}  // namespace

tavro::WinResult<bool> ShowAnnouncementWindow(HINSTANCE instance, HWND owner,
                                              const AnnouncementView& view,
                                              const AnnouncementActions& actions)
{
    // A null instance takes the dialog resource from the executable's own module.
    AnnouncementDialog dialog(instance != nullptr ? instance : ::GetModuleHandleA(nullptr), view,
                              actions);
    tavro::WinResult<INT_PTR> ended = dialog.RunModal(owner);
    if (!ended) return ended.failure();
    return ended.value() == IDOK;
}

tavro::WinStatus OpenAnnouncedLink(const std::string& url)
{
    // ShellExecuteA returns a compatibility value in place of an instance handle. Values of 32 and
    // below are errors and lead to the fallback browser.
    const auto opened = reinterpret_cast<INT_PTR>(
        ::ShellExecuteA(nullptr, "open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (opened > kShellExecuteFailureLimit) return tavro::WinStatus::Ok();
    char programFiles[MAX_PATH] = "";
    const DWORD length = ::GetEnvironmentVariableA(kProgramFilesVariable, programFiles, MAX_PATH);
    // When the buffer is too small, the function returns the size it needs and the buffer's
    // contents are not usable, so the prefix is cleared. A missing variable returns 0 and leaves
    // the initial empty string.
    if (length >= MAX_PATH) programFiles[0] = '\0';
    const std::string browser = std::string(programFiles) + kBrowserTail;
    // The browser path is quoted because it holds spaces. CreateProcessA gets the string's
    // writable buffer for its command-line parameter.
    std::string commandLine = "\"" + browser + "\" " + url;
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessA(browser.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &startup, &process))
        return tavro::LastFailure("CreateProcessA", browser);
    // The handles are wrapped only so they are closed. The browser is not waited for.
    tavro::UniqueHandle thread(process.hThread), child(process.hProcess);
    return tavro::WinStatus::Ok();
}

}  // namespace tvannounce
