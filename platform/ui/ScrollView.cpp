/*
 * Scrolls by moving the origin of its own bounds: drags, flings, paging, wheel steps and zooming
 * all end in setBounds, which tells the delegate when the origin has moved. The pan and pinch
 * recognizers drive handlePan and handlePinch; a lift goes to endDrag, which picks the resting
 * place, and from there to decelerateTo, which animates to it. Animated scrolling takes a number
 * from animationToken_, and a completion whose number is no longer the latest stays silent. The
 * limits follow from content size and insets and are applied by the callers, since setBounds
 * itself does not enforce them.
 */
#include "platform/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Control.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/PinchGestureRecognizer.h"
#include "platform/ui/Touch.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

// A lift slower than this (points per second) does not fling.
constexpr double kFlingSpeed = 50;
// A paging lift faster than this goes on to the next page in its direction.
constexpr double kPageFlickSpeed = 200;
// Zoom per wheel notch.
constexpr double kWheelZoomStep = 1.1;

}  // namespace

// The drag recognizer of a scroll view. It holds each touch back from the content while the
// view delays content touches, and lets it go after the delay, when it fails (no drag along a
// scrollable axis) or when the finger lifts; once it recognizes, the touch belongs to the drag.
class ScrollViewPanGestureRecognizer : public PanGestureRecognizer {
public:
    using PanGestureRecognizer::PanGestureRecognizer;

    // Lets the scroll view read the recognizer's touches when it decides in
    // gestureRecognizerShouldBegin whether the content must give them up.
    const TouchSet& trackedTouches() const { return touches(); }

protected:
    void touchesBegan(const TouchSet& touches, const Event* event) override
    {
        PanGestureRecognizer::touchesBegan(touches, event);
        auto* scroll = dynamic_cast<ScrollView*>(view());
        // Relies on the set not being empty; of several touches beginning together only the first
        // is held back.
        const auto& touch = touches.front();
        // A touch on the scroll view itself has no content view to be kept from, so it is not
        // held.
        if (!scroll || !scroll->delaysContentTouches() || touch->view().get() == scroll) return;
        touch->hold();
        held_.push_back(touch);
        // After the delay the content gets the touch, but a drag may still begin later;
        // gestureRecognizerShouldBegin then decides whether the content has to give it up.
        startTimer(ScrollView::kContentTouchDelay, [this] { releaseAll(); });
    }
    void touchesMoved(const TouchSet& touches, const Event* event) override
    {
        PanGestureRecognizer::touchesMoved(touches, event);
        if (state() == GestureRecognizerState::Failed) releaseAll();
        // Recognized: the content has lost the touch (or keeps it, when not cancelled).
        if (state() == GestureRecognizerState::Began) releaseAll();
    }
    void touchesEnded(const TouchSet& touches, const Event* event) override
    {
        // Comes before the base class handles the lift, so that a tap shorter than the delay still
        // reaches the content.
        releaseAll();
        PanGestureRecognizer::touchesEnded(touches, event);
    }
    void touchesCancelled(const TouchSet& touches, const Event* event) override
    {
        releaseAll();
        PanGestureRecognizer::touchesCancelled(touches, event);
    }
    void reset() override
    {
        releaseAll();
        PanGestureRecognizer::reset();
    }

private:
    void releaseAll()
    {
        // The list is emptied before the loop, so the loop stays valid and no touch is released
        // twice even if a release leads back here.
        auto held = std::move(held_);
        held_.clear();
        for (const auto& weak : held) {
            if (auto touch = weak.lock()) Window::releaseTouch(touch);
        }
    }
    // Weak, so a touch that is gone by the time of the release is simply skipped.
    std::vector<std::weak_ptr<Touch>> held_;
};

namespace {

// Lets a scroll view's drag and pinch run together (two fingers that pinch also move).
class ScrollRecognizerDelegate : public GestureRecognizerDelegate {
public:
    // Says yes only for the drag and the pinch of one and the same scroll view, in either order.
    // Recognizers of two nested scroll views get a no.
    bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer& a, GestureRecognizer& b) override
    {
        auto* scroll = dynamic_cast<ScrollView*>(a.view());
        if (!scroll || a.view() != b.view()) return false;
        auto* pan = scroll->panGestureRecognizer().get();
        auto* pinch = scroll->pinchGestureRecognizer().get();
        return (&a == pan && &b == pinch) || (&a == pinch && &b == pan);
    }
};

// std::clamp requires lo <= hi, so a maximum below the minimum is raised to it: limits of 2 and 1
// give 2 for any s.
double clampScale(double s, double lo, double hi) { return std::clamp(s, lo, std::max(lo, hi)); }

}  // namespace

ScrollView::ScrollView() { setup(); }

ScrollView::ScrollView(const gfx::Rect& frame) : View(frame) { setup(); }

ScrollView::~ScrollView()
{
    // A touch still down may keep the recognizers alive; their actions must not reach us.
    pan_->removeTarget(nullptr);
    pinch_->removeTarget(nullptr);
}

void ScrollView::setup()
{
    setClipsToBounds(true);
    // One delegate serves all scroll views: it has no state and finds the view through the
    // recognizer it is asked about.
    static auto recognizerDelegate = std::make_shared<ScrollRecognizerDelegate>();
    // The actions capture the view without owning it, so view and recognizers do not keep each
    // other alive; in return the destructor has to take the actions off.
    pan_ = std::make_shared<ScrollViewPanGestureRecognizer>([this](GestureRecognizer&) { handlePan(); });
    pan_->setDelegate(recognizerDelegate);
    pinch_ = std::make_shared<PinchGestureRecognizer>([this](GestureRecognizer&) { handlePinch(); });
    pinch_->setDelegate(recognizerDelegate);
    addGestureRecognizer(pan_);
    addGestureRecognizer(pinch_);
}

// ---------------------------------------------------------------------------------- geometry

void ScrollView::setBounds(const gfx::Rect& bounds)
{
    const gfx::Rect old = this->bounds();
    View::setBounds(bounds);
    // Read back rather than taken from the argument, so the comparison uses what the base class
    // really stored. A change of size alone runs contentOffsetDidChange but is not reported to the
    // delegate as scrolling.
    const gfx::Rect now = this->bounds();
    if (now == old) return;
    contentOffsetDidChange();
    if (now.origin != old.origin) notifyScroll();
}

void ScrollView::notifyScroll()
{
    if (auto d = delegate()) d->scrollViewDidScroll(*this);
}

void ScrollView::setContentOffset(gfx::Point offset, bool animated)
{
    // An infinite or NaN offset is ignored. A finite one is used as it is, even beyond the limits;
    // callers that want it inside pass it through clampedContentOffset.
    if (!std::isfinite(offset.x) || !std::isfinite(offset.y)) return;
    const gfx::Rect b = bounds();
    if (!animated) {
        ++animationToken_;
        setBounds({offset, b.size});
        return;
    }
    // With nothing to move there is no animation, and so no end of one for the delegate to hear.
    if (offset == b.origin) return;
    // If two animated calls take 7 and 8, the completion of the first finds 8 and says nothing, so
    // only the last move reports its end.
    const int token = ++animationToken_;
    std::weak_ptr<ns::Object> weak = weak_from_this();
    // The first block captures by reference and so must run before this method returns. The
    // completion comes later, so it has its own copy of the token and checks through the weak
    // reference that the view still exists.
    View::animate(kAnimationDuration, 0, AnimationOptionAllowUserInteraction, [&] { setBounds({offset, b.size}); },
                  [this, weak, token](bool) {
                      auto self = weak.lock();
                      if (!self || token != animationToken_) return;
                      if (auto d = delegate()) d->scrollViewDidEndScrollingAnimation(*this);
                  });
}

void ScrollView::setContentSize(gfx::Size size)
{
    if (!std::isfinite(size.width) || !std::isfinite(size.height)) return;
    const gfx::Size old = contentSize_;
    // Negative sides become 0. The offset is left where it is, even if it lies outside the new
    // limits.
    contentSize_ = {std::max(0.0, size.width), std::max(0.0, size.height)};
    // Observers of "contentSize" hear each change (the sizes themselves are read from the view).
    if (contentSize_ != old && hasObservers()) didChangeValueForKey("contentSize", ns::Value(), ns::Value());
}

void ScrollView::setContentInset(const gfx::EdgeInsets& insets) { contentInset_ = insets; }

gfx::Point ScrollView::minimumContentOffset() const { return {-contentInset_.left, -contentInset_.top}; }

gfx::Point ScrollView::maximumContentOffset() const
{
    const gfx::Point lo = minimumContentOffset();
    const gfx::Size s = bounds().size;
    // Never less than the minimum, so content smaller than the view stays at its start. Without
    // insets, content 300 wide in a view 320 wide gives max(0, -20) = 0; content 1000 wide with a
    // right inset of 10 gives 690.
    return {std::max(lo.x, contentSize_.width + contentInset_.right - s.width),
            std::max(lo.y, contentSize_.height + contentInset_.bottom - s.height)};
}

gfx::Point ScrollView::clampedContentOffset(gfx::Point offset) const
{
    const gfx::Point lo = minimumContentOffset();
    const gfx::Point hi = maximumContentOffset();
    // std::clamp may be used directly because maximumContentOffset never falls below the minimum.
    return {std::clamp(offset.x, lo.x, hi.x), std::clamp(offset.y, lo.y, hi.y)};
}

void ScrollView::scrollRectToVisible(const gfx::Rect& rect, bool animated)
{
    const gfx::Rect b = bounds();
    // Moves one axis as little as needed. From offset 100 with length 200, a span of 250 to 350
    // gives 150, while 120 to 180 is in view already and leaves 100. A span at least as long as
    // the view, or one that begins before the offset, is aligned at its start.
    auto axis = [](double off, double len, double lo, double hi) {
        if (hi - lo >= len || lo < off) return lo;
        if (hi > off + len) return hi - len;
        return off;
    };
    const gfx::Point target = clampedContentOffset(
        {axis(b.origin.x, b.size.width, rect.minX(), rect.maxX()), axis(b.origin.y, b.size.height, rect.minY(), rect.maxY())});
    if (target != b.origin) setContentOffset(target, animated);
}

bool ScrollView::canScrollHorizontally() const
{
    // Insets count as content, and an exact fit does not scroll unless bouncing is forced for the
    // axis.
    return alwaysBounceHorizontal_ || contentSize_.width + contentInset_.left + contentInset_.right > bounds().size.width;
}

bool ScrollView::canScrollVertically() const
{
    return alwaysBounceVertical_ || contentSize_.height + contentInset_.top + contentInset_.bottom > bounds().size.height;
}

void ScrollView::setScrollEnabled(bool enabled)
{
    scrollEnabled_ = enabled;
    pan_->setEnabled(enabled);
}

void ScrollView::setDecelerationRate(double rate)
{
    // Must stay below 1: endDrag divides by 1 - rate and by its logarithm, both of which are 0 at
    // 1.
    if (std::isfinite(rate)) decelerationRate_ = std::clamp(rate, 0.5, 0.9999);
}

bool ScrollView::scrollToTop()
{
    if (!scrollsToTop_) return false;
    auto d = delegate();
    if (d && !d->scrollViewShouldScrollToTop(*this)) return false;
    // The top is the minimum offset, inset included: a top inset of 64 scrolls to -64. The
    // horizontal position is kept.
    setContentOffset({contentOffset().x, minimumContentOffset().y}, true);
    if (d) d->scrollViewDidScrollToTop(*this);
    return true;
}

void ScrollView::layoutSubviews() {}

// ----------------------------------------------------------------------------------- touches

bool ScrollView::touchesShouldCancelInContentView(View* view) { return dynamic_cast<Control*>(view) == nullptr; }

bool ScrollView::gestureRecognizerShouldBegin(GestureRecognizer& recognizer)
{
    if (&recognizer == pinch_.get()) {
        // Equal limits leave no room to zoom, so the pinch does not begin.
        return zoomingView() != nullptr && minimumZoomScale_ < maximumZoomScale_;
    }
    if (&recognizer != pan_.get()) return View::gestureRecognizerShouldBegin(recognizer);
    if (!scrollEnabled_) return false;
    const gfx::Point t = pan_->translationInView(this);
    // The larger component picks the axis that must be scrollable, and a tie counts as vertical:
    // (10, 4) needs horizontal scrolling, (5, 5) vertical. A sideways drag over content that
    // scrolls only up and down is refused here.
    const bool horizontal = std::fabs(t.x) > std::fabs(t.y);
    if (horizontal ? !canScrollHorizontally() : !canScrollVertically()) return false;
    // A content view that already has the touch gives it up only if both sides agree.
    for (const auto& touch : static_cast<ScrollViewPanGestureRecognizer&>(*pan_).trackedTouches()) {
        auto hit = touch->view();
        // Nothing has to be taken back from a touch that hit no content view, has not been
        // delivered yet or is already cancelled for its view.
        if (!hit || hit.get() == this || !touch->beganDelivered() || touch->isCancelledForView()) continue;
        // One touch whose view must keep it is enough to stop the drag.
        if (!canCancelContentTouches_ || !touchesShouldCancelInContentView(hit.get())) return false;
    }
    return true;
}

gfx::Point ScrollView::draggedOffset(gfx::Point translation) const
{
    const gfx::Point lo = minimumContentOffset();
    const gfx::Point hi = maximumContentOffset();
    auto axis = [this](bool scrolls, double start, double moved, double min, double max) {
        if (!scrolls) return start;
        // Works from the drag's start and the whole translation, so no error adds up between
        // calls. The content follows the finger, hence the minus. Beyond a limit half the excess
        // counts: from 0 with a minimum of 0, a finger 60 down gives raw -60 and an offset of -30,
        // or 0 when bouncing is off.
        const double raw = start - moved;
        if (raw < min) return bounces_ ? min - (min - raw) / 2 : min;
        if (raw > max) return bounces_ ? max + (raw - max) / 2 : max;
        return raw;
    };
    return {axis(canScrollHorizontally(), dragStart_.x, translation.x, lo.x, hi.x),
            axis(canScrollVertically(), dragStart_.y, translation.y, lo.y, hi.y)};
}

void ScrollView::handlePan()
{
    // Delegate calls below may drop the last other reference to the view; this one keeps it alive
    // until the method returns.
    auto keep = weak_from_this().lock();
    switch (pan_->state()) {
    case GestureRecognizerState::Began: {
        // A drag stops a deceleration where it is on the screen.
        const gfx::Point shown = presentationBounds().origin;
        // Raised before the animations are removed, so that a completion set off by the removal
        // already finds its token out of date.
        ++animationToken_;
        if (hasRunningAnimations()) removeAllAnimations();
        decelerating_ = false;
        // During an animation the bounds already hold its target; without this step the content
        // would jump there once the animation is removed.
        if (shown != contentOffset()) setBounds({shown, bounds().size});
        tracking_ = dragging_ = true;
        // Has to follow the correction above, since draggedOffset measures from this point.
        dragStart_ = contentOffset();
        // Drops the distance moved before recognition, so the content does not leap by it on the
        // first change.
        pan_->setTranslation({0, 0}, this);
        if (auto d = delegate()) d->scrollViewWillBeginDragging(*this);
        break;
    }
    case GestureRecognizerState::Changed:
        // While a pinch runs, applyZoom sets the offset, and a drag measured from its own start
        // would pull it back.
        if (!zooming_) setBounds({draggedOffset(pan_->translationInView(this)), bounds().size});
        break;
    case GestureRecognizerState::Ended:
        endDrag(pan_->velocityInView(this));
        break;
    case GestureRecognizerState::Cancelled:
        // A cancelled drag still needs a resting place, as it may have stopped between pages or
        // beyond a limit; zero speed rules out a fling.
        endDrag({0, 0});
        break;
    default:
        break;
    }
}

// Where the content comes to rest after a lift at finger `velocity`: the nearest page in the
// fling's direction when paging, else the end of the fling within the limits.
void ScrollView::endDrag(gfx::Point velocity)
{
    tracking_ = dragging_ = false;
    const gfx::Point offset = contentOffset();
    const gfx::Point speed{-velocity.x, -velocity.y};  // of the content offset
    const gfx::Size size = bounds().size;
    gfx::Point target = offset;  // where the content would go, before the limits
    double duration = kAnimationDuration;
    if (pagingEnabled_) {
        auto page = [](double off, double start, double len, double v) {
            // A view without extent has no pages, and the division below would fail.
            if (len <= 0) return off;
            const double p = off / len;
            const double from = std::round(start / len);
            // A flick goes to the next page boundary in its direction, a slower lift to the
            // nearest. With pages 320 long, a drag from 0 to 100 has p = 0.31: at speed 300 it
            // goes to page 1 (320), at speed 0 back to page 0.
            double to = v > kPageFlickSpeed ? std::floor(p) + 1 : v < -kPageFlickSpeed ? std::ceil(p) - 1 : std::round(p);
            // However far the drag went, it ends at most one page from where it began.
            to = std::clamp(to, from - 1, from + 1);
            return to * len;
        };
        target = {canScrollHorizontally() ? page(offset.x, dragStart_.x, size.width, speed.x) : offset.x,
                  canScrollVertically() ? page(offset.y, dragStart_.y, size.height, speed.y) : offset.y};
    } else {
        // The rate is the share of speed kept each millisecond, so the flight sums to rate / (1 -
        // rate) milliseconds. At 0.998 that is 499 ms, and a speed of 1000 carries the content 499
        // points.
        const double reach = decelerationRate_ / (1 - decelerationRate_) / 1000;  // seconds of flight
        const double v = std::hypot(speed.x, speed.y);
        if (v > kFlingSpeed) {
            target = {offset.x + (canScrollHorizontally() ? speed.x * reach : 0),
                      offset.y + (canScrollVertically() ? speed.y * reach : 0)};
            // Until the speed falls below one point per second.
            duration = std::clamp(std::log(1 / v) / std::log(decelerationRate_) / 1000, kAnimationDuration, 2.5);
        }
    }
    // Also true after a slow lift beyond the limits, since the content then has to come back.
    const bool decelerate = clampedContentOffset(target) != offset;
    if (auto d = delegate()) d->scrollViewDidEndDraggingwillDecelerate(*this, decelerate);
    // The delegate may have changed the insets (a pull-to-refresh header keeps its room): the
    // content comes to rest within the limits as they are now.
    const gfx::Point rest = clampedContentOffset(target);
    // The offset is read again because the delegate may have moved the content as well.
    if (rest != contentOffset()) decelerateTo(rest, duration);
}

void ScrollView::decelerateTo(gfx::Point target, double duration)
{
    // Set before the delegate is called, so that it already finds the view decelerating.
    decelerating_ = true;
    if (auto d = delegate()) d->scrollViewWillBeginDecelerating(*this);
    // Taken after the delegate call, so this move also outdates a scroll started from there.
    const int token = ++animationToken_;
    std::weak_ptr<ns::Object> weak = weak_from_this();
    const gfx::Size size = bounds().size;
    View::animate(duration, 0, AnimationOptionAllowUserInteraction | AnimationOptionCurveEaseOut,
                  [&] { setBounds({target, size}); },
                  [this, weak, token](bool) {
                      auto self = weak.lock();
                      if (!self || token != animationToken_) return;
                      decelerating_ = false;
                      if (auto d = delegate()) d->scrollViewDidEndDecelerating(*this);
                  });
}

// ---------------------------------------------------------------------------------------- zoom

std::shared_ptr<View> ScrollView::zoomingView()
{
    // Asked anew for each use, not remembered: without a delegate, or when it names no view, there
    // is nothing to zoom.
    auto d = delegate();
    return d ? d->viewForZoomingInScrollView(*this) : nullptr;
}

void ScrollView::setMinimumZoomScale(double scale)
{
    // Zero, negative and non-finite scales are ignored, which keeps the division in applyZoom
    // valid. The current zoom is not changed to fit the new limit.
    if (std::isfinite(scale) && scale > 0) minimumZoomScale_ = scale;
}

void ScrollView::setMaximumZoomScale(double scale)
{
    if (std::isfinite(scale) && scale > 0) maximumZoomScale_ = scale;
}

// Scales the zooming view about `anchor` (a point of the bounds, relative to their origin):
// the content under it stays under it, the view's frame keeps its origin and becomes the
// content size, and the offset is brought within the limits.
void ScrollView::applyZoom(double scale, gfx::Point anchor)
{
    auto view = zoomingView();
    if (!view || !std::isfinite(scale) || scale <= 0) return;
    const double old = zoomScale_;
    const gfx::Rect frame = view->frame();
    const gfx::Point offset = contentOffset();
    // The point under the anchor in the view's own unscaled coordinates, so it must be worked out
    // with the old scale. With scale 1, offset 100, anchor 50 and a frame at 0 it is 150; at scale
    // 2 the target becomes 300 - 50 = 250, which puts the point under the anchor again.
    const gfx::Point unscaled{(offset.x + anchor.x - frame.origin.x) / old, (offset.y + anchor.y - frame.origin.y) / old};
    // The bounds, unlike the frame, do not grow with the transform, so the size is the unscaled
    // one at any zoom.
    const gfx::Size size = view->bounds().size;
    view->setTransform(gfx::AffineTransform::makeScale(scale, scale));
    // The transform scales about the centre, which would shift the frame's origin; the new centre
    // puts it back.
    view->setCenter({frame.origin.x + size.width * scale / 2, frame.origin.y + size.height * scale / 2});
    zoomScale_ = scale;
    contentSize_ = {size.width * scale, size.height * scale};
    const gfx::Point target{frame.origin.x + unscaled.x * scale - anchor.x, frame.origin.y + unscaled.y * scale - anchor.y};
    setBounds({clampedContentOffset(target), bounds().size});
    if (auto d = delegate()) d->scrollViewDidZoom(*this);
}

void ScrollView::setZoomScale(double scale, bool animated)
{
    if (!std::isfinite(scale) || !zoomingView()) return;
    scale = clampScale(scale, minimumZoomScale_, maximumZoomScale_);
    const gfx::Size s = bounds().size;
    // No finger gives an anchor here, so the middle of the visible part stays in place.
    const gfx::Point middle{s.width / 2, s.height / 2};
    if (!animated) {
        applyZoom(scale, middle);
        return;
    }
    View::animate(kAnimationDuration, [&] { applyZoom(scale, middle); });
}

void ScrollView::zoomToRect(const gfx::Rect& rect, bool animated)
{
    auto view = zoomingView();
    if (!view || rect.size.width <= 0 || rect.size.height <= 0) return;
    const gfx::Size s = bounds().size;
    const double scale =
        clampScale(std::min(s.width / rect.size.width, s.height / rect.size.height), minimumZoomScale_, maximumZoomScale_);
    const int token = ++animationToken_;
    auto zoom = [&] {
        applyZoom(scale, {s.width / 2, s.height / 2});
        const gfx::Point origin = view->frame().origin;
        // applyZoom kept the old middle in place; this moves the rectangle's middle there instead.
        // The rectangle is in unscaled coordinates: a middle of 150 at scale 4 lies at 600, so a
        // view 400 wide with the content at 0 starts at 400.
        setBounds({clampedContentOffset({origin.x + rect.midX() * scale - s.width / 2,
                                         origin.y + rect.midY() * scale - s.height / 2}),
                   s});
    };
    if (!animated) {
        zoom();
        if (auto d = delegate()) d->scrollViewDidEndZoomingwithViewatScale(*this, view.get(), zoomScale_);
        return;
    }
    std::weak_ptr<ns::Object> weak = weak_from_this();
    std::weak_ptr<View> weakView = view;
    View::animate(kAnimationDuration, 0, AnimationOptionAllowUserInteraction, zoom, [this, weak, weakView, token](bool) {
        auto self = weak.lock();
        if (!self || token != animationToken_) return;
        auto d = delegate();
        if (!d) return;
        // The temporary from lock lives until the call returns, so the view cannot go away during
        // it; if it is gone already, the delegate gets null.
        d->scrollViewDidEndZoomingwithViewatScale(*this, weakView.lock().get(), zoomScale_);
        d->scrollViewDidEndScrollingAnimation(*this);
    });
}

void ScrollView::handlePinch()
{
    auto keep = weak_from_this().lock();
    auto view = zoomingView();
    switch (pinch_->state()) {
    case GestureRecognizerState::Began:
        zooming_ = true;
        // The gesture's scale counts from its start, so it multiplies this value and not the
        // latest zoom: from 2, a pinch of 1.5 gives 3 however many changes came between.
        pinchStartScale_ = zoomScale_;
        if (auto d = delegate()) d->scrollViewWillBeginZoomingwithView(*this, view.get());
        // The scale reached by the time of recognition is applied at once, without waiting for the
        // next change.
        [[fallthrough]];
    case GestureRecognizerState::Changed: {
        const gfx::Point at = pinch_->locationInView(this);
        const gfx::Point origin = contentOffset();
        applyZoom(clampScale(pinchStartScale_ * pinch_->scale(), minimumZoomScale_, maximumZoomScale_),
                  {at.x - origin.x, at.y - origin.y});
        break;
    }
    case GestureRecognizerState::Ended:
    case GestureRecognizerState::Cancelled:
        // A cancelled pinch keeps the zoom it has reached, just as an ended one does.
        zooming_ = false;
        if (auto d = delegate()) d->scrollViewDidEndZoomingwithViewatScale(*this, view.get(), zoomScale_);
        break;
    default:
        break;
    }
}

bool ScrollView::scrollWheel(double dx, double dy, bool zoom, gfx::Point at)
{
    if (zoom) {
        if (!zoomingView() || minimumZoomScale_ >= maximumZoomScale_) return false;
        const gfx::Point origin = contentOffset();
        // Each notch multiplies by 1.1 and a negative one divides: from 2, dy = 1 gives 2.2 and dy
        // = -1 about 1.82.
        applyZoom(clampScale(zoomScale_ * std::pow(kWheelZoomStep, dy), minimumZoomScale_, maximumZoomScale_),
                  {at.x - origin.x, at.y - origin.y});
        // Counts as handled even when the scale was already at its limit, unlike a scroll step.
        return true;
    }
    if (!scrollEnabled_) return false;
    const gfx::Point offset = contentOffset();
    // The wheel stops at the limits without bouncing; a step that moves nothing returns false, so
    // the caller knows it was not used.
    const gfx::Point target = clampedContentOffset({offset.x + dx, offset.y + dy});
    if (target == offset) return false;
    setContentOffset(target);
    return true;
}

}  // namespace ui
