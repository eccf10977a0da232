/*
 * Draws a striped, glossy progress bar and can advance it by itself on a repeating timer. Each
 * tick adds a fixed step to the real progress, which is clamped to the value range and mapped to a
 * fraction from which the fill's width is computed. Reaching the maximum stops the timer and may
 * hide the bar. Drawing goes in layers, background, fill, stripes and gloss, and their order
 * matters because the gloss relies on the clip set for the stripes.
 */
#include "CSKits/CSProgressBar.h"

#include <cmath>

#include "CSKits/koaGradient.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Timer.h"
#include "platform/graphics/Context.h"

CSProgressBar::CSProgressBar() { initializeProgressBar(); }

CSProgressBar::CSProgressBar(const gfx::Rect& frame) : ui::ProgressView(frame) { initializeProgressBar(); }

// The delegated constructor runs first, so the range and step that setAnimationDuration divides by
// are already set.
CSProgressBar::CSProgressBar(const gfx::Rect& frame, float duration) : CSProgressBar(frame)
{
    setAnimationDuration(duration);
}

CSProgressBar::~CSProgressBar()
{
    if (animator_) animator_->invalidate();
}

void CSProgressBar::initializeProgressBar()
{
    progressOffset_ = 0;
    stripeWidth_ = 10;
    inset_ = 2;
    radius_ = 10;
    minValue_ = 0;
    maxValue_ = 1;
    shadowColor_ = gfx::Color::rgb(223 / 255.0, 238 / 255.0, 181 / 255.0);
    stripeColor_ = gfx::Color::rgb(101 / 255.0, 151 / 255.0, 120 / 255.0, 0.9);
    background_ = gfx::Color::rgb(25 / 255.0, 29 / 255.0, 33 / 255.0);
    backgroundGlow_ = gfx::Color::rgb(17 / 255.0, 20 / 255.0, 23 / 255.0);
    lighterProgress_ = gfx::Color::rgb(223 / 255.0, 237 / 255.0, 180 / 255.0);
    darkerProgress_ = gfx::Color::rgb(156 / 255.0, 200 / 255.0, 84 / 255.0);
    displayedWhenStopped_ = true;
    timerInterval_ = 0.1f;
    // With the range 0 to 1 and the interval of 0.1 s, this step makes about 100 ticks, or 10
    // seconds from empty to full.
    progressValue_ = 0.01f;
    initialized_ = true;
}

void CSProgressBar::setProgress(float progress)
{
    ui::ProgressView::setProgress(progress);
    // The test reads realProgress_ and not the argument, so setRealProgress must store its value
    // before calling here.
    if (realProgress_ >= maxValue_) {
        stopAnimation();
        if (!displayedWhenStopped_ && initialized_) setHidden(true);
    }
    setNeedsDisplay();
}

// A minimum above the maximum is replaced by the maximum less 1. To move the range from 0..1 to
// 5..10, set the maximum first: setMinValue(5) against a maximum of 1 would store 0.
void CSProgressBar::setMinValue(float value) { minValue_ = value <= maxValue_ ? value : maxValue_ - 1; }

void CSProgressBar::setMaxValue(float value) { maxValue_ = value >= minValue_ ? value : minValue_ + 1; }

void CSProgressBar::setRealProgress(float value)
{
    realProgress_ = value;
    if (realProgress_ < minValue_) realProgress_ = minValue_;
    if (realProgress_ > maxValue_) realProgress_ = maxValue_;
    // Maps the clamped value to a fraction of the range: 15 in a range of 10 to 20 gives 0.5.
    setProgress(realProgress_ == 0 ? 0 : (realProgress_ - minValue_) / (maxValue_ - minValue_));
}

// The bar must be owned by a std::shared_ptr. Calling this while the timer runs only unhides the
// bar. The progress is not reset, so a bar already at its maximum stops again on the first tick.
void CSProgressBar::startAnimation()
{
    setHidden(false);
    if (animator_) return;
    // The main loop keeps the timer, and the timer the bar, until the animation stops.
    auto self = std::static_pointer_cast<CSProgressBar>(sharedFromThis());
    // The interval is taken when the timer is made; a duration set later applies from the next
    // start.
    animator_ = dispatch::Timer::make(timerInterval_, true, [this, self](dispatch::Timer&) { activateAnimation(); });
    dispatch::RunLoop::main()->addTimer(animator_);
}

void CSProgressBar::activateAnimation()
{
    setRealProgress(realProgress_ + progressValue_);
    setNeedsDisplay();
}

void CSProgressBar::stopAnimation() { setAnimator(nullptr); }

void CSProgressBar::setAnimator(std::shared_ptr<dispatch::Timer> animator)
{
    // Without this check, setting the same timer again would invalidate the one being kept.
    if (animator == animator_) return;
    if (animator_) animator_->invalidate();
    animator_ = std::move(animator);
}

void CSProgressBar::setAnimationDuration(float duration)
{
    // Duration divided by the number of steps: 5 seconds over a range of 1 in steps of 0.01 is 100
    // ticks of 0.05 s. The range is read now, so set the minimum and maximum first.
    timerInterval_ = duration / ((maxValue_ - minValue_) / progressValue_);
}

void CSProgressBar::drawRect(gfx::Context& context, const gfx::Rect& rect)
{
    // The stripes move one unit per redraw, whatever caused it, and start over after two stripe
    // widths, the distance at which the pattern repeats.
    if (progressOffset_ > 2 * stripeWidth_ - 1) {
        progressOffset_ = 0;
    } else {
        progressOffset_ += 1;
    }
    drawBackgroundWithRect(context, rect);
    const float p = progress();
    if (p == 0) return;
    const gfx::Rect frame = this->frame();
    // The extra 1 matches the background, which is one unit shorter than the view. A 200 by 20 bar
    // at 0.5 gets a fill at (2, 2) of 96 by 15, ending 2 above the background's edge at 19.
    const gfx::Rect fill(inset_, inset_, frame.width() * p - 2 * inset_, frame.height() - 2 * inset_ - 1);
    drawProgressWithBounds(context, fill);
    drawStripesInBounds(context, fill);
    drawGlossWithRect(context, fill);
}

void CSProgressBar::drawBackgroundWithRect(gfx::Context& context, const gfx::Rect& rect)
{
    const double w = rect.width(), h = rect.height();
    context.save();
    context.setStrokeColor(gfx::Color::white(1, 0.2));
    context.setLineWidth(1);
    context.beginPath();
    // The outline goes down before the fill, which covers most of it and leaves mainly a faint
    // line along the bottom edge.
    context.addRoundedRect({0.5, 0, w - 1, h - 1}, radius_);
    context.strokePath();
    context.setFillColor(background_);
    context.beginPath();
    context.addRoundedRect({0, 0, w, h - 1}, radius_);
    context.fillPath();
    context.setStrokeColor(background_);
    context.beginPath();
    // Covers the outline along the top, between the rounded corners only.
    context.moveTo({radius_, 0});
    context.lineTo({w - radius_, 0});
    context.strokePath();
    context.restore();
}

void CSProgressBar::drawProgressWithBounds(gfx::Context& context, const gfx::Rect& fill)
{
    if (const auto gradient = koaGradient::initWithStartingColorendingColor(lighterProgress_, darkerProgress_)) {
        gradient->drawInBezierPathangle(context, ui::BezierPath::bezierPathWithRoundedRectcornerRadius(fill, radius_),
                                        90);
    }
}

// A slanted band whose lower edge is shifted left by 8 whatever the height: from origin (20, 2)
// with width 10, the top spans 20 to 30 and the bottom 12 to 22.
ui::BezierPath CSProgressBar::stripeWithOriginbounds(gfx::Point origin, const gfx::Rect& fill) const
{
    ui::BezierPath stripe;
    stripe.moveToPoint(origin);
    stripe.addLineToPoint({origin.x + stripeWidth_, origin.y});
    stripe.addLineToPoint({origin.x + stripeWidth_ - 8, origin.y + fill.height()});
    stripe.addLineToPoint({origin.x - 8, origin.y + fill.height()});
    stripe.closePath();
    return stripe;
}

ui::BezierPath CSProgressBar::stripesInBounds(const gfx::Rect& fill) const
{
    // The bound adds 2 × stripeWidth stripes, not 2: the surplus falls outside the clip.
    ui::BezierPath stripes;
    // Steps of two widths leave a gap as wide as a stripe. For a fill 96 wide and stripes of 10
    // the bound is 24.8, so 25 stripes are added.
    for (int i = 0; i <= fill.width() / (2 * stripeWidth_) + 2 * stripeWidth_; ++i) {
        stripes.appendPath(stripeWithOriginbounds({2 * i * stripeWidth_ + progressOffset_, inset_}, fill));
    }
    return stripes;
}

void CSProgressBar::drawStripesInBounds(gfx::Context& context, const gfx::Rect& fill)
{
    const ui::BezierPath stripes = stripesInBounds(fill);
    // This clip is left in force for the gloss.
    context.beginPath();
    // Cuts the slanted ends and the surplus stripes to the rounded shape of the fill.
    context.addRoundedRect(fill, radius_);
    context.clip();
    if (const auto gradient = koaGradient::initWithStartingColorendingColor(lighterStripe_, darkerStripe_)) {
        gradient->drawInBezierPathangle(context, stripes, 90);
    }
}

void CSProgressBar::drawGlossWithRect(gfx::Context& context, const gfx::Rect& fill)
{
    const double x = fill.minX(), y = fill.minY(), wf = fill.width(), hf = fill.height();
    context.save();
    context.setBlendMode(gfx::BlendMode::Overlay);
    const gfx::Rect upper(x, y + std::floor(hf) * 0.5, wf, std::floor(hf) * 0.5);
    context.beginTransparencyLayer(&upper);
    gfx::Gradient gloss;
    gloss.stops = {{0, gfx::Color::white(0, 0)}, {1, gfx::Color::white(1, 0.5)}};
    // Along the fill's width, as the bar has always drawn it.
    context.drawLinearGradient(gloss, {0, 0}, {0, wf});
    context.endTransparencyLayer();

    context.setBlendMode(gfx::BlendMode::SoftLight);
    context.beginTransparencyLayer();
    const gfx::Rect lower(x, y + std::floor(hf * 0.5), wf, std::floor(hf * 0.5));
    context.save();
    context.setShadow({0, -1}, 4, gfx::Color::white(0, 0.56));
    context.fillRect(lower);
    context.restore();
    // Erases the rectangle just filled so that only its shadow, falling outside it, remains. The
    // transparency layer confines the erasing to this drawing; without it the bar beneath would be
    // cleared too.
    context.setBlendMode(gfx::BlendMode::Clear);
    context.fillRect(lower);
    context.endTransparencyLayer();
    context.restore();

    context.save();
    context.beginPath();
    context.addRoundedRect(fill, radius_);
    context.setBlendMode(gfx::BlendMode::Overlay);
    context.setLineWidth(2);
    context.setStrokeColor(gfx::Color::white(1, 0.12));
    context.strokePath();
    context.restore();
}

// Changes the stroke colour without saving the context, so the caller keeps the new colour; the
// line takes whatever width is set.
void CSProgressBar::drawShadowInBounds(gfx::Context& context, const gfx::Rect& bounds)
{
    context.setStrokeColor(shadowColor_);
    context.beginPath();
    context.moveTo({5, 2});
    context.lineTo({bounds.width() - 10, 3});
    context.strokePath();
}
