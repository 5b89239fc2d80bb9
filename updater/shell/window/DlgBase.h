// CDlgBase: the common look of the program's dialogs: a white client area with a green band
// along the bottom edge, dark-blue title text, and controls inside the band on the band's
// colour. Modal-state hooks disable and enable the dialog around a modal window over it.
#pragma once

#include <windows.h>

#include "Dialog.h"
#include "GuiHandles.h"

namespace tvwindow {

constexpr COLORREF kBandColour = RGB(122, 189, 25);
constexpr COLORREF kTitleTextColour = RGB(0, 51, 153);
constexpr COLORREF kClientColour = RGB(255, 255, 255);
// Height of the band at 96 dots per inch; scales with the screen's vertical resolution.
constexpr int kBandHeightAt96Dpi = 40;
constexpr int kReferenceDpi = 96;

// The band's height in pixels on this screen (computed once per process).
int BandHeight();
// The system's default user-interface font made 2 units taller with the given weight.
tavro::UniqueFont MakeLargerGuiFont(int weight);

class CDlgBase : public tvdialogs::Dialog {
public:
    CDlgBase(HINSTANCE instance, int resourceId, int titleId);

protected:
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    void PaintBackground(HDC dc);
    HBRUSH ControlColour(HDC dc, HWND control);

    int titleId_;
    tavro::UniqueBrush bandBrush_;
    tavro::UniqueBrush clientBrush_;
};

}  // namespace tvwindow
