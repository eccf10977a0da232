/*
 * Draws an on/off switch and flips it on a tap. The constructors and setFrame keep the origin they
 * are given but force the size.
 */
#include "platform/ui/Switch.h"

#include "platform/graphics/Context.h"
#include "platform/ui/Touch.h"

namespace ui {

Switch::Switch() : Control(gfx::Rect{0, 0, kWidth, kHeight}) { setBackgroundColor(std::nullopt); }

Switch::Switch(const gfx::Rect& frame) : Control(gfx::Rect{frame.origin, {kWidth, kHeight}})
{
    setBackgroundColor(std::nullopt);
}

void Switch::setFrame(const gfx::Rect& frame) { Control::setFrame({frame.origin, {kWidth, kHeight}}); }

void Switch::setOnanimated(bool on, bool)
{
    if (on == on_) return;
    on_ = on;
    setNeedsDisplay();
}

void Switch::setOnTintColor(std::optional<gfx::Color> color)
{
    onTint_ = color;
    setNeedsDisplay();
}

// A tap inside flips the switch; the control base has already decided inside or outside.
void Switch::endTrackingWithTouch(const Touch* touch, const Event* event)
{
    Control::endTrackingWithTouch(touch, event);
    // The base class runs first because isTouchInside is read here; a null touch flips nothing.
    if (!touch || !isTouchInside()) return;
    // The value changes before the event goes out, so a handler that asks isOn() gets the new one.
    setOnanimated(!on_, true);
    sendActionsForControlEvents(ControlEventValueChanged, event);
}

void Switch::drawRect(gfx::Context& c, const gfx::Rect& r)
{
    const double radius = r.size.height / 2;
    const gfx::Color track = on_ ? onTint_.value_or(gfx::Color::rgb(0.3, 0.85, 0.39)) : gfx::Color::rgb(0.9, 0.9, 0.9);
    c.setFillColor(isEnabled() ? track : track.withAlpha(0.5));
    c.beginPath();
    c.addRoundedRect(r, radius);
    c.fillPath();
    // The knob keeps 2 points from the edges: at 51 x 31 it is 27 wide and sits at x = 2 when off
    // and 51 - 2 - 27 = 22 when on.
    const double d = r.size.height - 4;
    const double x = on_ ? r.maxX() - 2 - d : r.minX() + 2;
    c.setFillColor(gfx::Color::whiteColor());
    c.fillEllipseInRect({x, r.minY() + 2, d, d});
}

}  // namespace ui
