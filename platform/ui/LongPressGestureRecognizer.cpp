/*
 * Drives the state from the touch callbacks and one timer: the timer, too much movement or an
 * early lift, whichever comes first, takes the recognizer out of Possible.
 */
#include "platform/ui/LongPressGestureRecognizer.h"

#include <cmath>

#include "platform/ui/Touch.h"

namespace ui {

void LongPressGestureRecognizer::touchesBegan(const TouchSet& touches, const Event*)
{
    if (this->touches().size() > 1) {
        if (state() == GestureRecognizerState::Possible) setState(GestureRecognizerState::Failed);
        return;
    }
    start_ = touches.front()->screenLocation();
    startTimer(duration_, [this] {
        if (state() == GestureRecognizerState::Possible) setState(GestureRecognizerState::Began);
    });
}

void LongPressGestureRecognizer::touchesMoved(const TouchSet& touches, const Event*)
{
    if (state() == GestureRecognizerState::Possible) {
        const gfx::Point p = touches.front()->screenLocation();
        // The distance is a straight line from the start point, so with the default limit of 10 a
        // move of (6, 8) still passes, while (8, 8), about 11.3, fails.
        if (std::hypot(p.x - start_.x, p.y - start_.y) > movement_) setState(GestureRecognizerState::Failed);
        return;
    }
    setState(GestureRecognizerState::Changed);
}

void LongPressGestureRecognizer::touchesEnded(const TouchSet&, const Event*)
{
    setState(state() == GestureRecognizerState::Possible ? GestureRecognizerState::Failed
                                                         : GestureRecognizerState::Ended);
}

}  // namespace ui
