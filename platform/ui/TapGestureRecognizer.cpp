#include "platform/ui/TapGestureRecognizer.h"

#include <cmath>

#include "platform/ui/Touch.h"

namespace ui {

void TapGestureRecognizer::touchesBegan(const TouchSet& touches, const Event*)
{
    stopTimer();  // the next tap came in time
    if (taps_ == 0 && this->touches().size() == 1) start_ = touches.front()->screenLocation();
    touchesDown_ = std::max(touchesDown_, this->touches().size());
    if (touchesDown_ > static_cast<std::size_t>(touchesRequired_)) setState(GestureRecognizerState::Failed);
}

void TapGestureRecognizer::touchesMoved(const TouchSet& touches, const Event*)
{
    const gfx::Point p = touches.front()->screenLocation();
    if (std::hypot(p.x - start_.x, p.y - start_.y) > kMaxMovement) setState(GestureRecognizerState::Failed);
}

void TapGestureRecognizer::touchesEnded(const TouchSet& touches, const Event*)
{
    const gfx::Point p = touches.front()->screenLocation();
    if (std::hypot(p.x - start_.x, p.y - start_.y) > kMaxMovement) {
        setState(GestureRecognizerState::Failed);
        return;
    }
    if (this->touches().size() > 1) return;  // the tap ends when its last touch lifts
    if (touchesDown_ < static_cast<std::size_t>(touchesRequired_)) {
        setState(GestureRecognizerState::Failed);
        return;
    }
    touchesDown_ = 0;
    if (++taps_ >= tapsRequired_) {
        setState(GestureRecognizerStateRecognized);
        return;
    }
    // Wait for the next tap; when it is late the gesture fails (and, with no touch down,
    // resets at once).
    startTimer(kMaxTapInterval, [this] { setState(GestureRecognizerState::Failed); });
}

void TapGestureRecognizer::reset()
{
    taps_ = 0;
    touchesDown_ = 0;
    GestureRecognizer::reset();
}

}  // namespace ui
