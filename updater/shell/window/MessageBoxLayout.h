// LayOutMessageBox: the program's message box sized to its texts. The main and detail areas
// are as tall as their lines; when both together are shorter than designed, the detail area
// takes the rest; the separator and the buttons move below and the box's height follows.
// Portable (pixels in the box's client coordinates).
#pragma once

namespace tvwindow {

struct BoxRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int height() const { return bottom - top; }
    bool operator==(const BoxRect& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

constexpr int kBoxButtonCount = 3;
// Pixels added to the lines' height of a text area.
constexpr int kBoxTextPadding = 8;

struct MessageBoxGeometry {
    BoxRect mainText;
    BoxRect detailText;
    BoxRect separator;
    BoxRect buttons[kBoxButtonCount];
    int clientHeight = 0;
};

// The geometry for texts of mainLines and detailLines lines (detailLines 0: no detail) of
// lineHeight pixels each, from the designed geometry.
MessageBoxGeometry LayOutMessageBox(const MessageBoxGeometry& designed, int lineHeight,
                                    int mainLines, int detailLines);

}  // namespace tvwindow
