// The settings sheet: a modal property sheet with the General and the Network access pages,
// painted on a picture band (CBkDialogST), switched by the links and dots of the band
// (COptionLink, COptionDot), with an icon help button (CHelpButton). OK and Apply store the
// pages' values in the registry (and the update mode in the ini file); Cancel stores nothing.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "GuiHandles.h"
#include "IniSettings.h"
#include "RegistrySettings.h"
#include "SettingsRules.h"
#include "UpdateOptions.h"
#include "WinResult.h"

namespace tvsettings {

// Where the sheet reads and stores its values: the process-wide settings of the program, or
// a test's own.
struct SettingsStore {
    tvupd::UpdateOptions* options = nullptr;
    tvupd::IniSettings* ini = nullptr;
    std::string registryKey = tvupd::kRegistrySettingsKey;
    bool silent = false;  // no boxes (silent runs)
};
// The program's own settings, ini file and key; silent as the run is.
SettingsStore ProgramSettingsStore();

// Runs the sheet over owner (may be null) from the first page with the program's settings: the
// settings button, the tray menu and the settings-only start call this.
void ShowSettingsSheet(HWND owner);

// The window of the open settings sheet, or null.
HWND OpenSettingsSheet();

// A property sheet painted from bitmaps. Only the drawing mode of this program's sheet (10:
// picture at the bottom left, band repeated above it, the rest in the background colour) is
// drawn; the others are accepted and paint the background colour.
class CBkDialogST {
public:
    static constexpr int kMaxDrawingMode = 12;
    static constexpr int kModeBandAbovePicture = 10;

    CBkDialogST() = default;
    virtual ~CBkDialogST() = default;
    CBkDialogST(const CBkDialogST&) = delete;
    CBkDialogST& operator=(const CBkDialogST&) = delete;

    // The main picture and the band repeated above it, from bitmap resources of instance.
    tavro::WinStatus SetBitmaps(HINSTANCE instance, int pictureId, int bandId);
    // Refuses modes above kMaxDrawingMode.
    tavro::WinStatus SetMode(int mode);
    void SetBkColor(COLORREF colour);
    int pictureWidth() const { return pictureWidth_; }
    // Paints the background of a window whose client area is client, into dc.
    void PaintBackground(HDC dc, const RECT& client) const;

protected:
    tavro::UniqueBitmap picture_;
    tavro::UniqueBitmap band_;
    int pictureWidth_ = 0;
    int pictureHeight_ = 0;
    int bandHeight_ = 0;
    tavro::UniqueBrush backgroundBrush_;
    COLORREF backgroundColour_ = RGB(255, 255, 255);
    int mode_ = 0;
};

// A page's help context, as the sheet's help requests carry it to the owner.
DWORD_PTR SettingsHelpContext(int pageResourceId);

class IPageSelector {
public:
    virtual ~IPageSelector() = default;
    virtual void SelectPage(int pageIndex) = 0;
};

class CSettingsSheet : public CBkDialogST, public IPageSelector {
public:
    // Runs the whole sheet over owner (may be null) from page startPage; when a sheet is
    // already open, brings it to the front and returns at once.
    CSettingsSheet(HWND owner, int startPage, const SettingsStore& store = ProgramSettingsStore());
    ~CSettingsSheet() override;

    void SelectPage(int linkId) override;
    // Called by a page when it becomes the active one: the links and dots follow.
    void PageActivated(int pageIndex);
    HWND hwnd() const { return hwnd_; }

private:
    static int CALLBACK SheetCallback(HWND sheet, UINT message, LPARAM lParam);
    static LRESULT CALLBACK SheetProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                      UINT_PTR id, DWORD_PTR self);
    void OnInitSheet(HWND sheet);
    void PlaceFrameworkControls();
    void MakeSelector();

    SettingsStore store_;
    HWND hwnd_ = nullptr;
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace tvsettings
