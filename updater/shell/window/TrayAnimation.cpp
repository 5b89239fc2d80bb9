// TrayAnimation: the ping-pong walk over the frames.
#include "TrayAnimation.h"

namespace tvwindow {

int TrayAnimation::NextFrame()
{
    constexpr int kLast = kTrayFrameCount - 1;
    // An index outside 0..5 starts again at frame 0.
    if (index_ > kLast || index_ < 0) index_ = 0;
    const int shown = index_;
    if (ascending_) {
        // Turning at either end moves straight to the neighbour (5 to 4, 0 to 1), so each end
        // frame shows once per pass.
        if (index_ >= kLast) {
            ascending_ = false;
            index_ = kLast - 1;
        } else {
            ++index_;
        }
    } else {
        if (index_ <= 0) {
            ascending_ = true;
            index_ = 1;
        } else {
            --index_;
        }
    }
    return shown;
}

}  // namespace tvwindow
