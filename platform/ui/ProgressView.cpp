/*
 * Keeps a fraction from 0 to 1 and paints it as two rectangles, the track first and the done part
 * over it. Each setter ends in a redraw request, and drawRect falls back to fixed colours where no
 * tint is set.
 */
#include "platform/ui/ProgressView.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/Context.h"

namespace ui {

ProgressView::ProgressView(ProgressViewStyle style) : View(gfx::Rect{0, 0, 150, 2}), style_(style)
{
    setBackgroundColor(std::nullopt);
    setOpaque(false);
}

ProgressView::ProgressView(const gfx::Rect& frame) : View(frame), style_(ProgressViewStyle::Default)
{
    setBackgroundColor(std::nullopt);
    setOpaque(false);
}

void ProgressView::setProgressViewStyle(ProgressViewStyle style)
{
    style_ = style;
    setNeedsDisplay();
}

void ProgressView::setProgress(float progress)
{
    // NaN is caught first because clamp would let it through: comparisons with it are false.
    progress_ = std::isnan(progress) ? 0.0f : std::clamp(progress, 0.0f, 1.0f);
    setNeedsDisplay();
}

// The flag has no effect. Calling the virtual setProgress lets a subclass's override see this path
// too.
void ProgressView::setProgressanimated(float progress, bool) { setProgress(progress); }

void ProgressView::setProgressTintColor(std::optional<gfx::Color> color)
{
    progressTint_ = color;
    setNeedsDisplay();
}

void ProgressView::setTrackTintColor(std::optional<gfx::Color> color)
{
    trackTint_ = color;
    setNeedsDisplay();
}

void ProgressView::drawRect(gfx::Context& c, const gfx::Rect& r)
{
    const gfx::Color track = trackTint_.value_or(style_ == ProgressViewStyle::Bar ? gfx::Color::clearColor()
                                                                                   : gfx::Color::rgb(0.72, 0.72, 0.72));
    c.setFillColor(track);
    c.fillRect(r);
    c.setFillColor(progressTint_.value_or(gfx::Color::rgb(0, 0.48, 1)));
    // At progress 0.25 a rectangle 150 wide is filled to 37.5.
    c.fillRect({r.origin, {r.size.width * progress_, r.size.height}});
}

}  // namespace ui
