/*
 * Shows a view controller's view in a bubble that points at an anchor rectangle, inside a window
 * of its own covering the screen. Presenting stores the anchor in screen coordinates, builds the
 * window on first use and lets layout choose the side, frame and arrow position. Touches outside
 * the bubble reach the backdrop, which asks the delegate and then takes the popover down. visible_
 * guards both paths, and the content's appearance transitions are begun before its view is added
 * or removed and ended afterwards.
 */
#include "platform/ui/PopoverController.h"

#include <algorithm>

#include "platform/graphics/Context.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

// Popovers lie above the application's windows and below the keyboard.
constexpr double kPopoverWindowLevel = 100;
// Also used by layout to keep the arrow's base clear of the rounded corners.
constexpr double kCornerRadius = 8;

// The bubble: a rounded rectangle with the arrow on one side, the content inside.
class Bubble : public View {
public:
    // The corners and the strip beside the arrow are left unpainted, so what lies below must show
    // through.
    Bubble() { setOpaque(false); }
    void drawRect(gfx::Context& context, const gfx::Rect&) override
    {
        const gfx::Rect b = bounds();
        const double a = PopoverController::kArrowSize;
        gfx::Rect body = b;
        gfx::Point tip, base1, base2;
        // The arrow takes a strip of its own depth off one side of the bounds and the body gets
        // the rest. Its base is twice as wide as it is deep, centred on tipAt.
        switch (arrow) {
        case PopoverArrowDirectionUp:
            body = {b.minX(), b.minY() + a, b.width(), b.height() - a};
            tip = {tipAt, b.minY()}, base1 = {tipAt - a, body.minY()}, base2 = {tipAt + a, body.minY()};
            break;
        case PopoverArrowDirectionDown:
            body = {b.minX(), b.minY(), b.width(), b.height() - a};
            tip = {tipAt, b.maxY()}, base1 = {tipAt - a, body.maxY()}, base2 = {tipAt + a, body.maxY()};
            break;
        case PopoverArrowDirectionLeft:
            body = {b.minX() + a, b.minY(), b.width() - a, b.height()};
            tip = {b.minX(), tipAt}, base1 = {body.minX(), tipAt - a}, base2 = {body.minX(), tipAt + a};
            break;
        default:
            body = {b.minX(), b.minY(), b.width() - a, b.height()};
            tip = {b.maxX(), tipAt}, base1 = {body.maxX(), tipAt - a}, base2 = {body.maxX(), tipAt + a};
            break;
        }
        context.setFillColor(color);
        context.beginPath();
        context.addRoundedRect(body, kCornerRadius);
        context.fillPath();
        context.beginPath();
        context.moveTo(base1);
        context.lineTo(tip);
        context.lineTo(base2);
        context.closePath();
        context.fillPath();
    }
    unsigned arrow = PopoverArrowDirectionUp;
    double tipAt = 0;  // along the arrow's side, in bounds coordinates
    gfx::Color color = gfx::Color::whiteColor();
};

}  // namespace

// The clear backdrop over the whole screen: a touch on it is a touch outside the bubble.
class PopoverController::Backdrop : public View {
public:
    Backdrop(const gfx::Rect& frame, PopoverController& owner) : View(frame), owner_(owner) {}
    // The touch going down is what dismisses; the rest of its course is ignored.
    void touchesBegan(const TouchSet&, const Event*) override { owner_.handleOutsideTouch(); }
    void touchesMoved(const TouchSet&, const Event*) override {}
    void touchesEnded(const TouchSet&, const Event*) override {}
    void touchesCancelled(const TouchSet&, const Event*) override {}

private:
    PopoverController& owner_;
};

namespace {

// The popover's window: the bubble takes its touches, pass-through views let theirs fall to
// the windows below, everything else reaches the backdrop.
class PopoverWindow : public Window {
public:
    explicit PopoverWindow(const gfx::Rect& frame) : Window(frame) {}
    std::shared_ptr<View> hitTest(gfx::Point point, const Event* event) override
    {
        auto hit = Window::hitTest(point, event);
        if (hit && bubble && hit->isDescendantOfView(bubble.get())) return hit;
        // Pass-through views sit in other windows, so screen coordinates are the common ground for
        // testing them.
        const gfx::Point screen = convertPointToScreen(point);
        for (const auto& v : passthrough) {
            if (!v || !v->window() || v->window() == this) continue;
            const gfx::Point local = v->convertPointFromScreen(screen);
            // Null declines the touch for this whole window, which is what lets it fall to a
            // window below.
            if (v->pointInside(local, event)) return nullptr;
        }
        return backdrop;
    }
    std::shared_ptr<View> bubble;
    std::shared_ptr<View> backdrop;
    std::vector<std::shared_ptr<View>> passthrough;
};

}  // namespace

PopoverController::PopoverController(std::shared_ptr<ViewController> content) : content_(std::move(content)) {}

PopoverController::~PopoverController()
{
    // Only hides the window: no appearance transition runs and the delegate is not told.
    if (window_) window_->setHidden(true);
}

gfx::Size PopoverController::popoverContentSize() const
{
    // A size set explicitly wins over the content's preferred one.
    if (size_) return *size_;
    return content_ ? content_->preferredContentSize() : gfx::Size{320, 480};
}

void PopoverController::setPopoverContentSize(gfx::Size size, bool)
{
    size_ = size;
    if (visible_) layout();
}

void PopoverController::setBackgroundColor(std::optional<gfx::Color> color)
{
    background_ = color;
    // Before the first presentation there is no bubble; the stored colour is then applied when it
    // is made.
    if (auto* bubble = dynamic_cast<Bubble*>(bubble_.get())) {
        bubble->color = color.value_or(gfx::Color::whiteColor());
        bubble->setNeedsDisplay();
    }
}

void PopoverController::setContentViewController(std::shared_ptr<ViewController> content, bool)
{
    if (content == content_) return;
    const bool shown = visible_;
    if (shown && content_) {
        content_->beginAppearanceTransition(false, false);
        content_->view()->removeFromSuperview();
        content_->endAppearanceTransition();
    }
    // Replaced before layout runs, since layout reads both the preferred size and the view from
    // content_.
    content_ = std::move(content);
    if (shown && content_) {
        content_->beginAppearanceTransition(true, false);
        bubble_->addSubview(content_->view());
        layout();
        content_->endAppearanceTransition();
    }
}

gfx::Rect PopoverController::popoverFrame() const { return visible_ && bubble_ ? bubble_->frame() : gfx::Rect{}; }

// Needs bubble_, which presenting creates before visible_ is set. It is run again whenever the
// anchor, size or content changes while the popover is shown.
void PopoverController::layout()
{
    const gfx::Rect screen = Screen::mainScreen().bounds().insetBy(kScreenMargin, kScreenMargin);
    const gfx::Size size = popoverContentSize();
    const double a = kArrowSize;
    // The inner max keeps the upper limit from falling below the lower one, which std::clamp
    // requires. A popover wider than the screen area is thus pinned to its left edge.
    auto clampX = [&](double x, double w) { return std::clamp(x, screen.minX(), std::max(screen.minX(), screen.maxX() - w)); };
    auto clampY = [&](double y, double h) { return std::clamp(y, screen.minY(), std::max(screen.minY(), screen.maxY() - h)); };
    struct Place {
        unsigned direction;
        gfx::Rect frame;
        bool fits;
    };
    const double vw = size.width, vh = size.height + a;  // arrow up or down
    const double hw = size.width + a, hh = size.height;  // arrow left or right
    // In order of preference. The direction is the arrow's, so Up puts the popover below the
    // anchor. Only the axis the arrow points along is tested for fit, as the other is already
    // clamped. With the anchor ending at 700, the screen area at 1000 and content 480 high, Up
    // fails because 700 + 480 alone passes 1000, and Down is tried next.
    const Place places[] = {
        {PopoverArrowDirectionUp, {clampX(anchor_.midX() - vw / 2, vw), anchor_.maxY(), vw, vh},
         anchor_.maxY() + vh <= screen.maxY()},
        {PopoverArrowDirectionDown, {clampX(anchor_.midX() - vw / 2, vw), anchor_.minY() - vh, vw, vh},
         anchor_.minY() - vh >= screen.minY()},
        {PopoverArrowDirectionLeft, {anchor_.maxX(), clampY(anchor_.midY() - hh / 2, hh), hw, hh},
         anchor_.maxX() + hw <= screen.maxX()},
        {PopoverArrowDirectionRight, {anchor_.minX() - hw, clampY(anchor_.midY() - hh / 2, hh), hw, hh},
         anchor_.minX() - hw >= screen.minX()},
    };
    const Place* chosen = nullptr;
    for (const Place& p : places) {
        if ((permitted_ & p.direction) && p.fits) {
            chosen = &p;
            break;
        }
    }
    // Where nothing fits, the first permitted direction, pulled onto the screen.
    for (const Place& p : places) {
        if (!chosen && (permitted_ & p.direction)) chosen = &p;
    }
    if (!chosen) chosen = &places[0];
    gfx::Rect frame = chosen->frame;
    // Pulling a place that did not fit back onto the screen may make it cover the anchor.
    frame.origin = {clampX(frame.minX(), frame.width()), clampY(frame.minY(), frame.height())};
    arrow_ = chosen->direction;
    auto* bubble = static_cast<Bubble*>(bubble_.get());
    bubble->arrow = arrow_;
    const bool vertical = arrow_ == PopoverArrowDirectionUp || arrow_ == PopoverArrowDirectionDown;
    // The tip aims at the anchor's middle, measured from the bubble's own edge, so it moves off
    // centre when the frame was clamped.
    const double tip = vertical ? anchor_.midX() - frame.minX() : anchor_.midY() - frame.minY();
    const double along = vertical ? frame.width() : frame.height();
    // On a side 320 long the tip stays between 8 + a and 312 - a. A side too short for that range
    // gets 8 + a.
    bubble->tipAt = std::clamp(tip, kCornerRadius + a, std::max(kCornerRadius + a, along - kCornerRadius - a));
    bubble_->setFrame(frame);
    bubble_->setNeedsDisplay();
    gfx::Rect inner{0, 0, size.width, size.height};
    // Only an arrow at the top or left shifts the content; at the bottom or right its strip lies
    // past the content's end.
    if (arrow_ == PopoverArrowDirectionUp) inner.origin.y = a;
    if (arrow_ == PopoverArrowDirectionLeft) inner.origin.x = a;
    if (content_) content_->view()->setFrame(inner);
}

void PopoverController::presentPopoverFromRectinViewpermittedArrowDirectionsanimated(const gfx::Rect& rect, View& view,
                                                                                     unsigned directions, bool animated)
{
    const gfx::Point a = view.convertPointToScreen(rect.origin);
    const gfx::Point b = view.convertPointToScreen({rect.maxX(), rect.maxY()});
    // Taking minimum and absolute difference of the two converted corners keeps the size positive
    // even if the conversion swaps them.
    anchor_ = {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
    // Unknown bits are dropped, and a mask with no known direction left means any direction.
    permitted_ = directions & PopoverArrowDirectionAny ? directions & PopoverArrowDirectionAny : PopoverArrowDirectionAny;
    const bool wasVisible = visible_;
    // Built once and reused by later presentations; taking the popover down only hides it.
    if (!window_) {
        auto window = std::make_shared<PopoverWindow>(Screen::mainScreen().bounds());
        window->setWindowLevel(kPopoverWindowLevel);
        window->backdrop = std::make_shared<Backdrop>(window->bounds(), *this);
        window->addSubview(window->backdrop);
        auto bubble = std::make_shared<Bubble>();
        bubble->color = background_.value_or(gfx::Color::whiteColor());
        bubble->setClipsToBounds(false);
        window->bubble = bubble;
        window->addSubview(bubble);
        bubble_ = bubble;
        window_ = window;
    }
    static_cast<PopoverWindow*>(window_.get())->passthrough = passthrough_;
    visible_ = true;
    // The controller holds itself while shown, so a caller may let go of it. takeDown breaks this
    // cycle. When no shared_ptr owns the object, the lock yields null and nothing is held.
    keepAlive_ = std::static_pointer_cast<PopoverController>(weak_from_this().lock());
    if (!wasVisible && content_) {
        content_->beginAppearanceTransition(true, animated);
        bubble_->addSubview(content_->view());
    }
    layout();
    window_->setHidden(false);
    // Presenting again while visible only moves the bubble to the new anchor; the content has
    // already appeared.
    if (wasVisible) return;
    // Captures the content by value, so the transition ends on the controller it was begun on even
    // if another is set during the fade.
    auto finish = [content = content_](bool) {
        if (content) content->endAppearanceTransition();
    };
    // Sets the starting alpha outright, which also undoes the 0 left by an earlier fade-out.
    View::performWithoutAnimation([&] { bubble_->setAlpha(animated ? 0 : 1); });
    if (!animated) {
        finish(true);
        return;
    }
    View::animate(kAnimationDuration, [&] { bubble_->setAlpha(1); }, std::move(finish));
}

void PopoverController::takeDown(bool animated, bool tellDelegate)
{
    if (!visible_) return;
    // Cleared before the fade, so a second dismissal or a touch during it returns early.
    visible_ = false;
    auto self = keepAlive_;  // kept until the popover is gone
    keepAlive_ = nullptr;
    auto content = content_;
    if (content) content->beginAppearanceTransition(false, animated);
    // Holding self keeps the controller alive until the fade's completion has run, although
    // keepAlive_ is already empty.
    auto finish = [this, self, content, tellDelegate](bool) {
        if (visible_) return;  // shown again meanwhile
        if (window_) window_->setHidden(true);
        if (content) {
            content->view()->removeFromSuperview();
            content->endAppearanceTransition();
        }
        if (tellDelegate) {
            if (auto d = delegate()) d->popoverControllerDidDismissPopover(*this);
        }
    };
    if (!animated) {
        finish(true);
        return;
    }
    View::animate(kAnimationDuration, [&] { bubble_->setAlpha(0); }, std::move(finish));
}

// The delegate hears only of dismissals by an outside touch, so a caller's own dismissal passes
// false.
void PopoverController::dismissPopoverAnimated(bool animated) { takeDown(animated, false); }

void PopoverController::handleOutsideTouch()
{
    if (!visible_) return;
    // Without a delegate the touch dismisses; with one, it can refuse and the popover stays.
    if (auto d = delegate(); d && !d->popoverControllerShouldDismissPopover(*this)) return;
    takeDown(true, true);
}

}  // namespace ui
