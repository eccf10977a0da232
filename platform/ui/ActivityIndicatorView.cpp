/*
 * Draws a turning ring of spokes and moves it with a repeating main-loop timer. Each tick advances
 * step_ and asks for a redraw, and drawRect works out how far each spoke has faded from step_
 * alone. timer_ doubles as the animating flag, so starting sets it and stopping clears it.
 */
#include "platform/ui/ActivityIndicatorView.h"

#include <cmath>
#include <numbers>

#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Timer.h"
#include "platform/graphics/Context.h"

namespace ui {

namespace {

double sideOf(ActivityIndicatorViewStyle style) { return style == ActivityIndicatorViewStyle::WhiteLarge ? 37 : 20; }

}  // namespace

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorViewStyle style) : style_(style)
{
    setUserInteractionEnabled(false);
    setStyle(style);
    setHidden(true);
}

ActivityIndicatorView::~ActivityIndicatorView()
{
    if (timer_) timer_->invalidate();
}

void ActivityIndicatorView::setStyle(ActivityIndicatorViewStyle style)
{
    style_ = style;
    // Replaces any colour given through setColor, so a custom colour must be set after the style.
    color_ = style == ActivityIndicatorViewStyle::Gray ? gfx::Color::grayColor() : gfx::Color::whiteColor();
    const double side = sideOf(style);
    setBounds({bounds().origin, {side, side}});
    setNeedsDisplay();
}

void ActivityIndicatorView::setColor(gfx::Color color)
{
    color_ = color;
    setNeedsDisplay();
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides)
{
    hidesWhenStopped_ = hides;
    // Turning the setting off while stopped does not show the view again; it stays hidden until
    // the next start.
    if (hides && !isAnimating()) setHidden(true);
}

void ActivityIndicatorView::startAnimating()
{
    if (isAnimating()) return;
    // Held weakly so that the timer does not keep the spinner alive; a tick that finds it gone
    // ends the timer.
    std::weak_ptr<ns::Object> weak = weak_from_this();
    timer_ = dispatch::Timer::make(kStepInterval, true, [weak](dispatch::Timer& timer) {
        auto self = std::static_pointer_cast<ActivityIndicatorView>(weak.lock());
        if (!self) {
            timer.invalidate();
            return;
        }
        self->step_ = (self->step_ + 1) % kSpokes;
        self->setNeedsDisplay();
    });
    dispatch::RunLoop::main()->addTimer(timer_);
    setHidden(false);
}

void ActivityIndicatorView::stopAnimating()
{
    if (!timer_) return;
    timer_->invalidate();
    timer_.reset();
    if (hidesWhenStopped_) setHidden(true);
}

void ActivityIndicatorView::drawRect(gfx::Context& context, const gfx::Rect&)
{
    const gfx::Rect b = bounds();
    const double side = std::min(b.width(), b.height());
    const double outer = side / 2;
    const double inner = outer * 0.45;
    const double width = std::max(1.5, side / 12);
    context.save();
    context.translate(b.midX(), b.midY());
    context.setLineWidth(width);
    context.setLineCap(gfx::LineCap::Round);
    for (int i = 0; i < kSpokes; ++i) {
        // The bright spoke at step_, the ones behind it fading (clockwise on the screen).
        const int behind = (step_ - i + kSpokes) % kSpokes;
        // With step_ at 2, spoke 11 is (2 - 11 + 12) % 12 = 3 behind and gets 1 - 0.75 * 3 / 11,
        // about 0.80; the faintest, 11 behind, gets 0.25.
        const double alpha = 1.0 - 0.75 * behind / (kSpokes - 1);
        // The quarter turn back puts spoke 0 at the top.
        const double angle = 2 * std::numbers::pi * i / kSpokes - std::numbers::pi / 2;
        context.setStrokeColor(color_.withAlpha(color_.alpha() * alpha));
        context.beginPath();
        context.moveTo({std::cos(angle) * inner, std::sin(angle) * inner});
        // Stops half a line width short because the round cap adds that much: at side 20 the line
        // ends at about 9.17 and its cap at 10.
        context.lineTo({std::cos(angle) * (outer - width / 2), std::sin(angle) * (outer - width / 2)});
        context.strokePath();
    }
    context.restore();
}

gfx::Size ActivityIndicatorView::sizeThatFits(gfx::Size) const
{
    const double side = sideOf(style_);
    return {side, side};
}

}  // namespace ui
