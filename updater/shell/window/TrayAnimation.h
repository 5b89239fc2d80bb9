// The tray icon's animation order: six frames run back and forth, 0,1,2,3,4,5,4,3,2,1,0,1,...
// Portable.
#pragma once

namespace tvwindow {

constexpr int kTrayFrameCount = 6;

class TrayAnimation {
public:
    // Starts again at frame 0 (the direction is kept, as the window keeps it across sessions).
    void Restart() { index_ = 0; }
    // The frame to show now; moves on to the next one.
    int NextFrame();
    int index() const { return index_; }

private:
    int index_ = 0;
    bool ascending_ = true;
};

}  // namespace tvwindow
