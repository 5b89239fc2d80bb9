// CDlgBase: background painting and control colours of the program's dialogs.
#include "DlgBase.h"

namespace tvwindow {

namespace {
// How much taller the larger font is, in font units.
constexpr LONG kLargerFontStep = 2;
}  // namespace

int BandHeight()
{
    static const int height = [] {
        tavro::UniqueWindowDc screen(nullptr);
        const int dpi = screen ? ::GetDeviceCaps(screen.get(), LOGPIXELSY) : kReferenceDpi;
        return ::MulDiv(kBandHeightAt96Dpi, dpi, kReferenceDpi);
    }();
    return height;
}

tavro::UniqueFont MakeLargerGuiFont(int weight)
{
    LOGFONTA font{};
    ::GetObjectA(::GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
    // Negative heights are character heights, positive ones cell heights: both grow.
    font.lfHeight += font.lfHeight < 0 ? -kLargerFontStep : kLargerFontStep;
    font.lfWeight = weight;
    return tavro::UniqueFont(::CreateFontIndirectA(&font));
}

CDlgBase::CDlgBase(HINSTANCE instance, int resourceId, int titleId)
    : Dialog(instance, resourceId),
      titleId_(titleId),
      bandBrush_(::CreateSolidBrush(kBandColour)),
      clientBrush_(::CreateSolidBrush(kClientColour))
{}

// White client area, the band along the bottom edge.
void CDlgBase::PaintBackground(HDC dc)
{
    RECT client;
    ::GetClientRect(hwnd(), &client);
    RECT band = client;
    band.top = client.bottom - BandHeight();
    RECT upper = client;
    upper.bottom = band.top;
    ::FillRect(dc, &upper, clientBrush_.get());
    ::FillRect(dc, &band, bandBrush_.get());
}

// The title gets dark-blue text, list boxes white, controls whose top lies in the band the
// band's colour, all others white.
HBRUSH CDlgBase::ControlColour(HDC dc, HWND control)
{
    if (::GetDlgCtrlID(control) == titleId_) ::SetTextColor(dc, kTitleTextColour);
    RECT client;
    ::GetClientRect(hwnd(), &client);
    RECT place;
    ::GetWindowRect(control, &place);
    ::MapWindowPoints(nullptr, hwnd(), reinterpret_cast<POINT*>(&place), 2);
    const bool inBand = place.top >= client.bottom - BandHeight();
    ::SetBkColor(dc, inBand ? kBandColour : kClientColour);
    return inBand ? bandBrush_.get() : clientBrush_.get();
}

bool CDlgBase::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    switch (message) {
        case WM_ERASEBKGND:
            PaintBackground(reinterpret_cast<HDC>(wParam));
            *result = TRUE;
            return true;
        case WM_SIZE: ::InvalidateRect(hwnd(), nullptr, TRUE); return false;
        case WM_CTLCOLORLISTBOX:
            ::SetBkColor(reinterpret_cast<HDC>(wParam), kClientColour);
            *result = reinterpret_cast<LRESULT>(clientBrush_.get());
            return true;
        case WM_CTLCOLORDLG: *result = reinterpret_cast<LRESULT>(clientBrush_.get()); return true;
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLOREDIT:
            *result = reinterpret_cast<LRESULT>(
                ControlColour(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam)));
            return true;
        default: return false;
    }
}

}  // namespace tvwindow
