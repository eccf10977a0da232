/*
 * Draws a ring of fading fins and turns it by counting timer ticks. A style fills in colour, fin
 * size, radius and corners; startAnimating creates the timer, whose ticks go through step to raise
 * currStep_ and ask for a redraw. drawRect keeps no state of its own: it derives each fin's alpha
 * from currStep_, steps_ and direction_.
 */
#include "app/Views/ZKActivityIndicatorView.h"

#include <numbers>

#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/SystemLog.h"
#include "platform/graphics/Context.h"
#include "platform/ui/BezierPath.h"

namespace {

// The looks of one spinner style.
struct FinSpinnerLooks {
    gfx::Color color;
    gfx::Size finSize;
    std::uint32_t indicatorRadius;
    gfx::Size cornerRadii;
};

const FinSpinnerLooks* finSpinnerLooks(int style)
{
    static const FinSpinnerLooks kStyles[] = {
        {gfx::Color::whiteColor(), {3, 9}, 8, {2, 2}},     // 0, large white
        {gfx::Color::whiteColor(), {2, 5}, 5, {1, 1}},     // 1, white
        {gfx::Color::darkGrayColor(), {2, 5}, 5, {1, 1}},  // 2, grey
    };
    // Null for a style outside the table, which the caller must check before using the looks.
    return style >= 0 && style < int(std::size(kStyles)) ? &kStyles[style] : nullptr;
}

}  // namespace

ZKActivityIndicatorView::ZKActivityIndicatorView(const gfx::Rect& frame)
    : ui::View(frame), roundedCoreners_(ui::RectCornerAllCorners)
{
    setBackgroundColor(gfx::Color::clearColor());
    // Needed although steps_ already starts at 12: anglePerStep_ starts at 0, and without this
    // call the fins would all be drawn on one spot.
    setSteps(12);
    setActivityIndicatorViewStyle(White);
}

std::shared_ptr<ZKActivityIndicatorView> ZKActivityIndicatorView::initWithActivityIndicatorStyle(int style)
{
    auto view = std::make_shared<ZKActivityIndicatorView>(gfx::Rect{});
    view->setActivityIndicatorViewStyle(style);
    return view;
}

ZKActivityIndicatorView::~ZKActivityIndicatorView()
{
    if (timer_) timer_->invalidate();
}

void ZKActivityIndicatorView::awakeFromNib() { setActivityIndicatorViewStyle(White); }

void ZKActivityIndicatorView::setActivityIndicatorViewStyle(int style)
{
    const FinSpinnerLooks* looks = finSpinnerLooks(style);
    if (!looks) {
        // A programming error of the caller; the spinner keeps the looks it has.
        ns::logError("spinner style invalid: {}", style);
        return;
    }
    color_ = looks->color;
    finSize_ = looks->finSize;
    cornerRadii_ = looks->cornerRadii;
    // Comes after finSize_ is set, because the view's side is computed from it: style 0 gives 2 x
    // 9 + 2 x 8 = 34.
    setIndicatorRadius(looks->indicatorRadius);
    stopAnimating();
}

void ZKActivityIndicatorView::startAnimating()
{
    if (timer_) timer_->invalidate();
    currStep_ = 0;
    // The timer holds the view weakly, so a running spinner does not keep itself alive. The view
    // must already be owned by a shared_ptr here; otherwise the first tick finds nothing and ends
    // the timer.
    const std::weak_ptr<ns::Object> weak = weak_from_this();
    // The duration is read once, so a later setStepDuration takes effect at the next start.
    timer_ = dispatch::Timer::make(stepDuration_, true, [weak](dispatch::Timer& timer) {
        if (auto self = std::static_pointer_cast<ZKActivityIndicatorView>(weak.lock()))
            self->step();
        else
            timer.invalidate();
    });
    // The main loop, whatever thread starts the spinner: it keeps turning while lists scroll.
    dispatch::RunLoop::main()->addTimer(timer_);
    isAnimating_ = true;
    if (hidesWhenStopped_) setHidden(false);
    setNeedsDisplay();
}

void ZKActivityIndicatorView::stopAnimating()
{
    if (timer_) timer_->invalidate();
    timer_.reset();
    isAnimating_ = false;
    if (hidesWhenStopped_) setHidden(true);
}

void ZKActivityIndicatorView::step()
{
    currStep_ += 1;
    setNeedsDisplay();
}

void ZKActivityIndicatorView::setSteps(std::uint32_t steps)
{
    steps_ = std::max<std::uint32_t>(steps, 1);
    // The division is in whole degrees: 12 steps give 30 degrees, about 0.524 radians.
    anglePerStep_ = double(360 / steps_) * std::numbers::pi / 180;
    setNeedsDisplay();
}

void ZKActivityIndicatorView::setFinSize(gfx::Size size)
{
    // Leaves the frame as it is; the side is recomputed in setIndicatorRadius.
    finSize_ = size;
    setNeedsDisplay();
}

void ZKActivityIndicatorView::setIndicatorRadius(std::uint32_t radius)
{
    indicatorRadius_ = radius;
    const double side = 2 * finSize_.height + 2 * double(radius);
    const gfx::Rect f = frame();
    setFrame({f.origin.x, f.origin.y, side, side});
    setNeedsDisplay();
}

void ZKActivityIndicatorView::setColor(gfx::Color color)
{
    color_ = color;
    setNeedsDisplay();
}

void ZKActivityIndicatorView::setRoundedCoreners(unsigned corners)
{
    roundedCoreners_ = corners;
    setNeedsDisplay();
}

void ZKActivityIndicatorView::setCornerRadii(gfx::Size radii)
{
    cornerRadii_ = radii;
    setNeedsDisplay();
}

void ZKActivityIndicatorView::setDirection(std::int32_t direction)
{
    direction_ = direction;
    setNeedsDisplay();
}

std::unique_ptr<ui::BezierPath> ZKActivityIndicatorView::finPathWithRect(const gfx::Rect&) const { return nullptr; }

void ZKActivityIndicatorView::drawRect(gfx::Context& context, const gfx::Rect&)
{
    const gfx::Rect b = bounds();
    const gfx::Rect fin{b.width() / 2 - finSize_.width / 2, 0, finSize_.width, finSize_.height};
    auto custom = finPathWithRect(fin);
    const ui::BezierPath path =
        custom ? *custom : ui::BezierPath::bezierPathWithRoundedRectbyRoundingCornerscornerRadii(fin, roundedCoreners_, cornerRadii_);
    const auto steps = std::int64_t(steps_);
    context.save();
    for (std::int64_t i = 0; i < steps; ++i) {
        // At currStep 3 with direction -1, fin 0 has index 3 and alpha 0.75, and fin 3 has index 0
        // and alpha 1. Fin 4 would have -1, whose remainder stays negative and would push alpha
        // above 1, hence the clamp to 0.
        std::int64_t index = std::int64_t(currStep_) + i * direction_;
        if (index < 0) index = 0;
        const double alpha = 1.0 - double(index % steps) / double(steps);
        context.setFillColor(color_.withAlpha(alpha));
        context.beginPath();
        path.addToContext(context);
        context.fillPath();
        // The turn accumulates from pass to pass, so the same path lands one place further on each
        // time. Moving the origin to the centre and back makes the rotation pivot there, and the
        // outer save and restore undo the sum.
        context.translate(b.midX(), b.midY());
        context.rotate(anglePerStep_);
        context.translate(-b.midX(), -b.midY());
    }
    context.restore();
}
