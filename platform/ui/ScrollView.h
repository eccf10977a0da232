#pragma once

#include <memory>

#include "platform/ui/View.h"

namespace ui {

class PanGestureRecognizer;
class PinchGestureRecognizer;
class ScrollView;

// What a scroll view tells its delegate, in the toolkit's order: a drag gives will begin
// dragging, did scroll (each move), did end dragging (with whether it will decelerate), then,
// when it decelerates (a fling, a bounce back or a paging snap), will begin decelerating, did
// scroll and did end decelerating. An animated setContentOffset, scrollRectToVisible or
// zoomToRect ends with did end scrolling animation. Every optional method does nothing (the
// zooming view: none).
class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView&) {}
    virtual void scrollViewWillBeginDragging(ScrollView&) {}
    virtual void scrollViewDidEndDraggingwillDecelerate(ScrollView&, bool /*decelerate*/) {}
    virtual void scrollViewWillBeginDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}
    virtual std::shared_ptr<View> viewForZoomingInScrollView(ScrollView&) { return nullptr; }
    virtual void scrollViewWillBeginZoomingwithView(ScrollView&, View*) {}
    virtual void scrollViewDidZoom(ScrollView&) {}
    virtual void scrollViewDidEndZoomingwithViewatScale(ScrollView&, View*, double /*scale*/) {}
    virtual bool scrollViewShouldScrollToTop(ScrollView&) { return true; }
    virtual void scrollViewDidScrollToTop(ScrollView&) {}
};

// How quickly a fling slows down: the part of its speed kept per millisecond.
inline constexpr double ScrollViewDecelerationRateNormal = 0.998;
inline constexpr double ScrollViewDecelerationRateFast = 0.99;

// A view that shows part of a larger content area: the content offset is the origin of its
// bounds, so its subviews move up as the offset grows. Clips to its bounds.
//
// Touches: a one-finger drag scrolls (with rubber-banding past the edges when it bounces), a
// lift at speed decelerates, a paging view snaps to the page (its bounds' size) nearest in the
// direction of the fling; two fingers pinch the zooming view the delegate names. The drag is
// a pan recognizer of the view's own: with delaysContentTouches the content gets a touch's
// began only after kContentTouchDelay seconds without a drag (or when the finger lifts
// first); once a drag starts, a content touch already delivered is cancelled when
// canCancelContentTouches and touchesShouldCancelInContentView agree, and otherwise the drag
// does not start. A drag starts only along an axis in which the view can scroll.
//
// Deceleration, bounce back and animated scrolling are view animations: they end at once
// under the real clock and move with a manual clock (see Animator); the offset reported is
// the final one from the start. The delegate is held weakly. Main thread only.
class ScrollView : public View {
public:
    static constexpr double kContentTouchDelay = 0.15;
    static constexpr double kAnimationDuration = 0.3;

    ScrollView();
    explicit ScrollView(const gfx::Rect& frame);
    ~ScrollView() override;

    const char* className() const override { return "ScrollView"; }

    std::shared_ptr<ScrollViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ScrollViewDelegate> delegate) { delegate_ = std::move(delegate); }

    // --- Geometry.
    gfx::Point contentOffset() const { return bounds().origin; }
    // Moves the offset as given (no clamping), in a kAnimationDuration animation when
    // `animated`; did scroll follows, and did end scrolling animation once an animated move
    // has ended.
    void setContentOffset(gfx::Point offset, bool animated = false);
    gfx::Size contentSize() const { return contentSize_; }
    // Reports a change to the observers of "contentSize" (without values).
    void setContentSize(gfx::Size size);
    gfx::EdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(const gfx::EdgeInsets& insets);
    gfx::EdgeInsets scrollIndicatorInsets() const { return indicatorInsets_; }
    void setScrollIndicatorInsets(const gfx::EdgeInsets& insets) { indicatorInsets_ = insets; }
    // The offsets a drag comes to rest within: from -inset.top/left to content size + inset
    // bottom/right less the bounds' size (never below the minimum).
    gfx::Point minimumContentOffset() const;
    gfx::Point maximumContentOffset() const;
    // `offset` brought within those limits.
    gfx::Point clampedContentOffset(gfx::Point offset) const;
    // Scrolls the least that makes `rect` (content coordinates) visible; nothing when it is.
    void scrollRectToVisible(const gfx::Rect& rect, bool animated);

    // --- Behaviour flags.
    bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
    void setShowsHorizontalScrollIndicator(bool shows) { showsHorizontal_ = shows; }
    bool showsVerticalScrollIndicator() const { return showsVertical_; }
    void setShowsVerticalScrollIndicator(bool shows) { showsVertical_ = shows; }
    bool bounces() const { return bounces_; }
    void setBounces(bool bounces) { bounces_ = bounces; }
    bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
    void setAlwaysBounceVertical(bool on) { alwaysBounceVertical_ = on; }
    bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
    void setAlwaysBounceHorizontal(bool on) { alwaysBounceHorizontal_ = on; }
    bool bouncesZoom() const { return bouncesZoom_; }
    void setBouncesZoom(bool on) { bouncesZoom_ = on; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled);
    bool isPagingEnabled() const { return pagingEnabled_; }
    void setPagingEnabled(bool enabled) { pagingEnabled_ = enabled; }
    bool isDirectionalLockEnabled() const { return directionalLock_; }
    void setDirectionalLockEnabled(bool on) { directionalLock_ = on; }
    double decelerationRate() const { return decelerationRate_; }
    void setDecelerationRate(double rate);
    bool scrollsToTop() const { return scrollsToTop_; }
    void setScrollsToTop(bool on) { scrollsToTop_ = on; }
    // Scrolls to the top as a tap on the status bar does: asks the delegate, moves the offset to
    // the minimum vertical offset (animated) and tells the delegate. False when refused.
    bool scrollToTop();

    // --- State of a touch in progress.
    bool isTracking() const { return tracking_; }
    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return decelerating_; }
    bool isZooming() const { return zooming_; }
    bool isZoomBouncing() const { return false; }

    // --- Content touches.
    bool delaysContentTouches() const { return delaysContentTouches_; }
    void setDelaysContentTouches(bool delays) { delaysContentTouches_ = delays; }
    bool canCancelContentTouches() const { return canCancelContentTouches_; }
    void setCanCancelContentTouches(bool can) { canCancelContentTouches_ = can; }
    // Whether a drag may take a touch away from `view` (a subview that already got it).
    // The toolkit's answer: yes, except for controls.
    virtual bool touchesShouldCancelInContentView(View* view);

    // --- Zoom. The zooming view is the delegate's; without one nothing zooms.
    double minimumZoomScale() const { return minimumZoomScale_; }
    void setMinimumZoomScale(double scale);
    double maximumZoomScale() const { return maximumZoomScale_; }
    void setMaximumZoomScale(double scale);
    double zoomScale() const { return zoomScale_; }
    // Scales the zooming view to `scale` (within the limits), keeping the content point at the
    // middle of the visible area in place; the content size follows the zooming view's frame.
    void setZoomScale(double scale, bool animated = false);
    // Zooms so that `rect` (in the zooming view's own coordinates) fills the view as far as the
    // limits allow, and scrolls it to the middle.
    void zoomToRect(const gfx::Rect& rect, bool animated);

    // The recognizers the view scrolls and zooms with.
    const std::shared_ptr<PanGestureRecognizer>& panGestureRecognizer() const { return pan_; }
    const std::shared_ptr<PinchGestureRecognizer>& pinchGestureRecognizer() const { return pinch_; }

    // A mouse wheel over the view: scrolls by (dx, dy) points, or, with `zoom`, scales by
    // 1.1 per notch of dy about the point under the mouse (`at`, in the view's space).
    // False when the view could not take it (so an enclosing scroll view may).
    bool scrollWheel(double dx, double dy, bool zoom, gfx::Point at);

    void setBounds(const gfx::Rect& bounds) override;
    void layoutSubviews() override;
    bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) override;

protected:
    // Called after the offset (or the bounds' size) changed, before the delegate hears of it.
    virtual void contentOffsetDidChange() {}
    // The view that zooms: the delegate's answer by default.
    virtual std::shared_ptr<View> zoomingView();

private:
    void handlePan();
    void handlePinch();
    bool canScrollHorizontally() const;
    bool canScrollVertically() const;
    // The offset a drag by `translation` from dragStart_ gives, rubber-banded past the edges.
    gfx::Point draggedOffset(gfx::Point translation) const;
    void endDrag(gfx::Point velocity);
    // Animates to `target` as a deceleration (will begin / did end decelerating).
    void decelerateTo(gfx::Point target, double duration);
    void applyZoom(double scale, gfx::Point anchorInBounds);
    void notifyScroll();
    void setup();

    std::weak_ptr<ScrollViewDelegate> delegate_;
    gfx::Size contentSize_;
    gfx::EdgeInsets contentInset_;
    gfx::EdgeInsets indicatorInsets_;
    bool showsHorizontal_ = true;
    bool showsVertical_ = true;
    bool bounces_ = true;
    bool alwaysBounceVertical_ = false;
    bool alwaysBounceHorizontal_ = false;
    bool bouncesZoom_ = true;
    bool scrollEnabled_ = true;
    bool pagingEnabled_ = false;
    bool directionalLock_ = false;
    double decelerationRate_ = ScrollViewDecelerationRateNormal;
    bool scrollsToTop_ = true;
    bool tracking_ = false;
    bool dragging_ = false;
    bool decelerating_ = false;
    bool zooming_ = false;
    bool delaysContentTouches_ = true;
    bool canCancelContentTouches_ = true;
    double minimumZoomScale_ = 1;
    double maximumZoomScale_ = 1;
    double zoomScale_ = 1;
    double pinchStartScale_ = 1;
    gfx::Point dragStart_;  // offset when the drag began
    int animationToken_ = 0;  // the latest offset animation; older completions are stale
    std::shared_ptr<PanGestureRecognizer> pan_;
    std::shared_ptr<PinchGestureRecognizer> pinch_;
};

}  // namespace ui
