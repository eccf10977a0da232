/*
 * Measures the distance between the first two touches and reports it as a scale relative to a base
 * distance. The second touch sets the base, moves update the scale and its samples, and reset
 * clears them for the next gesture.
 */
#include "platform/ui/PinchGestureRecognizer.h"

#include <cmath>

#include "platform/dispatch/Clock.h"
#include "platform/ui/Touch.h"

namespace ui {

double PinchGestureRecognizer::spread() const
{
    if (touches().size() < 2) return 0;
    const gfx::Point a = touches()[0]->screenLocation();
    const gfx::Point b = touches()[1]->screenLocation();
    return std::hypot(a.x - b.x, a.y - b.y);
}

void PinchGestureRecognizer::setScale(double scale)
{
    const double d = spread();
    if (!std::isfinite(scale) || scale <= 0) return;
    scale_ = scale;
    // Picks the base that makes the present distance read as the given scale: at 200 points and
    // scale 2 it becomes 100, so moving on to 250 reads 2.5.
    if (d > 0) base_ = d / scale;
    samples_.clear();
}

double PinchGestureRecognizer::velocity() const
{
    if (samples_.size() < 2) return 0;
    const double dt = samples_.back().time - samples_.front().time;
    // Negative while the fingers close.
    return dt > 0 ? (samples_.back().scale - samples_.front().scale) / dt : 0;
}

void PinchGestureRecognizer::touchesBegan(const TouchSet&, const Event*)
{
    if (touches().size() == 2) {
        start_ = base_ = spread();
        scale_ = 1;
        samples_.clear();
    } else if (touches().size() > 2 && state() == GestureRecognizerState::Possible) {
        setState(GestureRecognizerState::Failed);
    }
}

void PinchGestureRecognizer::touchesMoved(const TouchSet&, const Event*)
{
    // Two fingers that landed on one point give a base of 0, which must not become a divisor.
    if (touches().size() < 2 || base_ <= 0) return;
    const double d = spread();
    if (state() == GestureRecognizerState::Possible) {
        if (std::fabs(d - start_) < kHysteresis) return;
        // The threshold distance counts towards the scale: from 100 points, the first report at
        // 108 is 1.08.
        base_ = start_;
    }
    scale_ = d / base_;
    const double now = dispatch::clock()->now();
    samples_.push_back({now, scale_});
    while (samples_.size() > 2 && now - samples_[1].time >= kVelocityWindow) samples_.erase(samples_.begin());
    setState(state() == GestureRecognizerState::Possible ? GestureRecognizerState::Began
                                                         : GestureRecognizerState::Changed);
}

void PinchGestureRecognizer::touchesEnded(const TouchSet&, const Event*)
{
    if (state() == GestureRecognizerState::Began || state() == GestureRecognizerState::Changed) {
        setState(GestureRecognizerState::Ended);
    } else if (touches().size() <= 2) {
        setState(GestureRecognizerState::Failed);
    }
}

void PinchGestureRecognizer::reset()
{
    base_ = start_ = 0;
    scale_ = 1;
    samples_.clear();
    GestureRecognizer::reset();
}

}  // namespace ui
