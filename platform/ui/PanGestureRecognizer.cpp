/*
 * Turns the path of the first touch into a drag with a translation and a velocity. Each event of
 * that touch adds a sample, and its state moves from Possible to Began at the threshold. Readers
 * combine origin_ with the current point for the translation, and the first and last samples for
 * the velocity. Both are kept in screen points and converted to a view's space only when asked
 * for.
 */
#include "platform/ui/PanGestureRecognizer.h"

#include <cmath>

#include "platform/ui/Touch.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace ui {

gfx::Point PanGestureRecognizer::current() const
{
    // Once no touch is tracked, the last sampled point stands in, so the translation can still be
    // read.
    if (touches().empty()) return last_;
    return touches().front()->screenLocation();
}

// Trimming looks at the second sample, so the front one may be slightly older than the window and
// at least two remain. With times 0.00, 0.05, 0.12 and 0.16, 0.00 goes (0.16 - 0.05 >= 0.1) and
// 0.05 stays.
void PanGestureRecognizer::addSample(gfx::Point location, double time)
{
    last_ = location;
    samples_.push_back({time, location});
    while (samples_.size() > 2 && samples_.back().time - samples_[1].time >= kVelocityWindow) samples_.pop_front();
}

void PanGestureRecognizer::touchesBegan(const TouchSet& touches, const Event*)
{
    if (this->touches().size() > 1) return;  // follows the first touch
    origin_ = touches.front()->screenLocation();
    samples_.clear();
    addSample(origin_, touches.front()->timestamp());
}

void PanGestureRecognizer::touchesMoved(const TouchSet& touches, const Event*)
{
    const auto& touch = touches.front();
    if (touch != this->touches().front()) return;
    addSample(touch->screenLocation(), touch->timestamp());
    if (state() == GestureRecognizerState::Possible) {
        const gfx::Point p = touch->screenLocation();
        if (std::hypot(p.x - origin_.x, p.y - origin_.y) >= kHysteresis) setState(GestureRecognizerState::Began);
        // The move that crosses the threshold reports Began alone; Changed starts with the next
        // one.
        return;
    }
    setState(GestureRecognizerState::Changed);
}

void PanGestureRecognizer::touchesEnded(const TouchSet& touches, const Event*)
{
    const auto& touch = touches.front();
    if (touch != this->touches().front()) return;
    addSample(touch->screenLocation(), touch->timestamp());
    setState(state() == GestureRecognizerState::Possible ? GestureRecognizerState::Failed
                                                         : GestureRecognizerState::Ended);
}

void PanGestureRecognizer::reset()
{
    samples_.clear();
    GestureRecognizer::reset();
}

gfx::Point PanGestureRecognizer::vectorToView(gfx::Point v, const View* view) const
{
    if (!view && this->view()) view = this->view()->window();
    if (!view) return v;
    // Converting both the zero point and the vector's end, then subtracting, cancels the view's
    // position and leaves only its scaling or rotation.
    const gfx::Point a = view->convertPointFromScreen({0, 0});
    const gfx::Point b = view->convertPointFromScreen(v);
    return {b.x - a.x, b.y - a.y};
}

gfx::Point PanGestureRecognizer::vectorFromView(gfx::Point v, const View* view) const
{
    if (!view && this->view()) view = this->view()->window();
    if (!view) return v;
    const gfx::Point a = view->convertPointToScreen({0, 0});
    const gfx::Point b = view->convertPointToScreen(v);
    return {b.x - a.x, b.y - a.y};
}

gfx::Point PanGestureRecognizer::translationInView(const View* view) const
{
    const gfx::Point c = current();
    return vectorToView({c.x - origin_.x, c.y - origin_.y}, view);
}

void PanGestureRecognizer::setTranslation(gfx::Point translation, const View* view)
{
    const gfx::Point v = vectorFromView(translation, view);
    const gfx::Point c = current();
    // Solves c - origin = v for the origin: with the finger at (150, 80), a zero translation puts
    // the origin at (150, 80).
    origin_ = {c.x - v.x, c.y - v.y};
}

gfx::Point PanGestureRecognizer::velocityInView(const View* view) const
{
    if (samples_.size() < 2) return {0, 0};
    const Sample& first = samples_.front();
    const Sample& last = samples_.back();
    const double dt = last.time - first.time;
    if (dt <= 0) return {0, 0};
    return vectorToView({(last.location.x - first.location.x) / dt, (last.location.y - first.location.y) / dt}, view);
}

}  // namespace ui
