// LayOutMessageBox: the arithmetic of the message box's size.
#include "MessageBoxLayout.h"

#include <algorithm>

namespace tvwindow {

namespace {
BoxRect Moved(BoxRect r, int dy)
{
    r.top += dy;
    r.bottom += dy;
    return r;
}
}  // namespace

MessageBoxGeometry LayOutMessageBox(const MessageBoxGeometry& designed, int lineHeight,
                                    int mainLines, int detailLines)
{
    MessageBoxGeometry laid = designed;
    // A zero or negative line height is raised to 1, so each line still takes at least one pixel.
    lineHeight = std::max(lineHeight, 1);
    // The main area is never shorter than one line; for example, 3 lines of 16 pixels give 3*16+8
    // = 56.
    const int mainHeight = std::max(mainLines, 1) * lineHeight + kBoxTextPadding;
    int detailHeight = detailLines > 0 ? detailLines * lineHeight + kBoxTextPadding : 0;
    const int gap = std::max(designed.detailText.top - designed.mainText.bottom, 0);
    const int designedSpan = designed.detailText.bottom - designed.mainText.top;
    // The areas never end above the designed detail bottom. For example, with a span of 120, main
    // 56, gap 8 and no detail (64 < 120), the detail area gets 120-56-8 = 56.
    if (mainHeight + gap + detailHeight < designedSpan)
        detailHeight = designedSpan - mainHeight - gap;

    laid.mainText.bottom = laid.mainText.top + mainHeight;
    laid.detailText.top = laid.mainText.bottom + gap;
    laid.detailText.bottom = laid.detailText.top + detailHeight;

    // Because of the padding step above, shift is never negative: the separator, buttons and
    // client height only stay put or move down.
    const int shift = laid.detailText.bottom - designed.detailText.bottom;
    laid.separator = Moved(designed.separator, shift);
    for (int i = 0; i < kBoxButtonCount; ++i) laid.buttons[i] = Moved(designed.buttons[i], shift);
    laid.clientHeight = designed.clientHeight + shift;
    return laid;
}

}  // namespace tvwindow
