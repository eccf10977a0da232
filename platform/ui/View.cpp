/*
 * Implements the view tree: geometry, hierarchy, layout, drawing, coordinate conversion, hit
 * testing and animation. Setters write the model value at once and, while the shared Animator is
 * capturing, also record the value on screen as the start of an animation. Drawing then reads the
 * presentation values, while hit testing and coordinate conversion read the model. Superview links
 * are raw pointers kept in step with the parents' owning lists, so hierarchy changes go through
 * insertSubview and detachFromSuperview, which also run the hooks. Loops that call out to hooks or
 * overridable methods mostly walk a copy of the subviews.
 */
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/dispatch/Clock.h"
#include "platform/graphics/Context.h"
#include "platform/ui/Application.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

// setFrame and setBounds drop a rectangle that fails this test, so a NaN or an infinity never
// reaches the stored geometry through them.
bool finite(const gfx::Rect& r)
{
    return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
           std::isfinite(r.size.height);
}

// `rect` (user space of `context`) grown to whole device pixels when the context's transform
// neither turns nor shears; unchanged otherwise.
gfx::Rect outwardToPixels(const gfx::Rect& rect, const gfx::Context& context)
{
    const gfx::AffineTransform m = context.ctm();
    // A turned or sheared rectangle has no edges along the pixel rows, and a zero scale could not
    // be divided out again below.
    if (m.b != 0 || m.c != 0 || m.a == 0 || m.d == 0) return rect;
    const double k = context.scale();
    auto outward = [k](double lo, double hi, double scale, double offset, double* outLo, double* outHi) {
        // To device pixels and back: at scale 1, offset 0 and k = 2, the span 0.25 to 10.25
        // becomes 0.5 to 20.5, grows to 0 to 21 and returns as 0 to 10.5.
        double a = (lo * scale + offset) * k, b = (hi * scale + offset) * k;
        if (a > b) std::swap(a, b);
        // The tolerance absorbs rounding noise: 9.9999999 counts as 10 rather than dropping to 9,
        // and likewise at the far edge.
        a = std::floor(a + 1e-6);
        b = std::ceil(b - 1e-6);
        *outLo = (a / k - offset) / scale;
        *outHi = (b / k - offset) / scale;
        // A negative scale turns the ends round again on the way back.
        if (*outLo > *outHi) std::swap(*outLo, *outHi);
    };
    double x0, x1, y0, y1;
    outward(rect.minX(), rect.maxX(), m.a, m.tx, &x0, &x1);
    outward(rect.minY(), rect.maxY(), m.d, m.ty, &y0, &y1);
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

View::View() = default;

View::View(const gfx::Rect& frame) { setFrame(frame); }

View::~View()
{
    // Subviews and recognizers may outlive the view (their owners or an active touch hold them).
    for (const auto& sub : subviews_) sub->superview_ = nullptr;
    for (const auto& r : recognizers_) r->setView(nullptr);
}

// ---------------------------------------------------------------------------------- geometry

gfx::AffineTransform View::localTransform(gfx::Point center, const gfx::Rect& bounds,
                                          const gfx::AffineTransform& transform)
{
    // Maps bounds space to the superview: the middle of the bounds moves to the origin, the
    // transform acts about it, and the result moves to `center`. The bounds' origin thereby
    // scrolls the content: with bounds at (0, 100) sized 320 by 480 and center (160, 240), the
    // point (0, 100) lands on (0, 0).
    const double bx = bounds.origin.x + bounds.size.width / 2;
    const double by = bounds.origin.y + bounds.size.height / 2;
    return gfx::AffineTransform::makeTranslation(-bx, -by)
        .concat(transform)
        .concat(gfx::AffineTransform::makeTranslation(center.x, center.y));
}

// The frame is not stored but derived from center, bounds and transform. Scaled by 2 about center
// (100, 100), bounds of 100 by 50 give the frame (0, 50, 200, 100).
gfx::Rect View::frame() const
{
    if (transform_.isIdentity()) {
        return {center_.x - bounds_.size.width / 2, center_.y - bounds_.size.height / 2, bounds_.size.width,
                bounds_.size.height};
    }
    return localTransform(center_, bounds_, transform_).apply(bounds_);
}

gfx::Rect View::presentationFrame() const
{
    const gfx::Rect b = presentationBounds();
    return localTransform(presentationCenter(), b, presentationTransform()).apply(b);
}

void View::setFrame(const gfx::Rect& rawFrame)
{
    if (!finite(rawFrame)) return;
    // A negative size is turned into the same rectangle with a positive one, so the centre below
    // comes out right.
    const gfx::Rect frame = rawFrame.standardized();
    setCenter({frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2});
    // Under a transform the frame's size is not the bounds' size, so only the centre moves.
    // Otherwise (10, 20, 100, 50) gives center (60, 45) and bounds of 100 by 50, with the bounds'
    // origin kept.
    if (transform_.isIdentity()) setBounds({bounds_.origin, frame.size});
}

void View::setBounds(const gfx::Rect& rawBounds)
{
    if (!finite(rawBounds)) return;
    const gfx::Rect bounds{rawBounds.origin, {std::fabs(rawBounds.size.width), std::fabs(rawBounds.size.height)}};
    if (bounds == bounds_) return;
    Animator& animator = Animator::shared();
    const bool capture = animator.isCapturing();
    // Read before bounds_ is overwritten. Starting from what is on screen lets a new animation
    // take over from a running one without a jump.
    const gfx::Rect from = capture ? presentationBounds() : bounds_;
    const gfx::Size oldSize = bounds_.size;
    bounds_ = bounds;
    if (capture) animator.record(*this, AnimatedProperty::Bounds, from, bounds_);
    // A change of origin alone, as in scrolling, needs no new layout, redraw or autoresizing.
    if (oldSize != bounds_.size) {
        setNeedsLayout();
        setNeedsDisplay();
        // Still inside the caller's animation block, if there is one, so frames changed by
        // autoresizing are animated along with this view.
        resizeSubviews(oldSize);
    }
}

void View::setCenter(gfx::Point center)
{
    // An unchanged centre returns early, so it records no animation and leaves a running one
    // alone.
    if (!std::isfinite(center.x) || !std::isfinite(center.y) || center == center_) return;
    Animator& animator = Animator::shared();
    const bool capture = animator.isCapturing();
    const gfx::Point from = capture ? presentationCenter() : center_;
    center_ = center;
    if (capture) animator.record(*this, AnimatedProperty::Center, from, center_);
    Renderer::setNeedsFrame();
}

void View::setTransform(const gfx::AffineTransform& transform)
{
    if (transform == transform_) return;
    Animator& animator = Animator::shared();
    const bool capture = animator.isCapturing();
    const gfx::AffineTransform from = capture ? presentationTransform() : transform_;
    transform_ = transform;
    if (capture) animator.record(*this, AnimatedProperty::Transform, from, transform_);
    Renderer::setNeedsFrame();
}

// -------------------------------------------------------------------------------- appearance

void View::setAlpha(double alpha)
{
    // NaN would pass through clamp and differ from every stored value, so it is replaced by
    // opaque.
    alpha = std::isnan(alpha) ? 1 : std::clamp(alpha, 0.0, 1.0);
    if (alpha == alpha_) return;
    Animator& animator = Animator::shared();
    const bool capture = animator.isCapturing();
    const double from = capture ? presentationAlpha() : alpha_;
    alpha_ = alpha;
    if (capture) animator.record(*this, AnimatedProperty::Alpha, from, alpha_);
    Renderer::setNeedsFrame();
}

void View::setHidden(bool hidden)
{
    if (hidden == hidden_) return;
    hidden_ = hidden;
    Renderer::setNeedsFrame();
    // isDescendantOfView counts the view itself, so this also covers the hidden view being the
    // first responder.
    if (hidden) {
        // A hidden view cannot keep typed text.
        if (auto* fr = dynamic_cast<View*>(Application::shared().firstResponder()); fr && fr->isDescendantOfView(this)) {
            (void)fr->resignFirstResponder();
        }
    }
}

void View::setBackgroundColor(std::optional<gfx::Color> color)
{
    if (color == backgroundColor_) return;
    Animator& animator = Animator::shared();
    if (animator.isCapturing()) {
        // An animation needs a colour at both ends, so a missing background stands in as clear;
        // backgroundColor_ itself still stores the absence.
        const gfx::Color from = presentationBackgroundColor().value_or(gfx::Color::clearColor());
        backgroundColor_ = color;
        animator.record(*this, AnimatedProperty::BackgroundColor, from, color.value_or(gfx::Color::clearColor()));
    } else {
        backgroundColor_ = color;
    }
    setNeedsDisplay();
}

void View::setClipsToBounds(bool clips)
{
    clipsToBounds_ = clips;
    setNeedsDisplay();
}

void View::setContentMode(ContentMode mode)
{
    contentMode_ = mode;
    setNeedsDisplay();
}

// --------------------------------------------------------------------------------- hierarchy

Window* View::window() const
{
    // The root of the tree is the window if it is one; a tree not attached to a window gives null,
    // and a window gives itself.
    const View* v = this;
    while (v->superview_) v = v->superview_;
    return dynamic_cast<Window*>(const_cast<View*>(v));
}

// A view counts as its own descendant; insertSubview and the first responder checks rely on that.
bool View::isDescendantOfView(const View* view) const
{
    if (!view) return false;
    for (const View* v = this; v; v = v->superview_) {
        if (v == view) return true;
    }
    return false;
}

// Called once before and once after a move, with the same two windows each time, and runs the
// hooks from the parent down. A move within one window stops at the first line, so the subtree
// hears nothing.
void View::notifyWindowChange(Window* oldWindow, Window* newWindow, bool before)
{
    if (oldWindow == newWindow) return;
    if (before) {
        willMoveToWindow(newWindow);
    } else {
        didMoveToWindow();
    }
    // Copy: a hook may change the subviews. A few are copied on the stack: every view of a
    // table cell moving in or out of a table comes through here, twice each way.
    constexpr std::size_t kOnStack = 8;
    const std::size_t count = subviews_.size();
    if (count <= kOnStack) {
        // Uninitialised room: only the copies made are constructed and destroyed.
        alignas(std::shared_ptr<View>) unsigned char room[kOnStack * sizeof(std::shared_ptr<View>)];
        // uninitialized_copy returns the end of the copies; stepping back by `count` gives a typed
        // pointer to the first.
        auto* subs = std::uninitialized_copy(subviews_.begin(), subviews_.end(), reinterpret_cast<std::shared_ptr<View>*>(room)) - count;
        // Destroys the copies on every way out, an exception from a hook included, since raw
        // storage runs no destructors of its own.
        const struct Release {
            std::shared_ptr<View>* subs;
            std::size_t count;
            ~Release() { std::destroy_n(subs, count); }
        } release{subs, count};
        for (std::size_t i = 0; i < count; ++i) subs[i]->notifyWindowChange(oldWindow, newWindow, before);
        return;
    }
    const auto subs = subviews_;
    for (const auto& sub : subs) sub->notifyWindowChange(oldWindow, newWindow, before);
}

// With `notify` false the move and window hooks are left to insertSubview, which knows the new
// parent; the old parent's willRemoveSubview runs either way.
void View::detachFromSuperview(bool notify)
{
    View* parent = superview_;
    if (!parent) return;
    // Taken now because window() climbs the superview links, and the link is cut below.
    Window* oldWindow = window();
    parent->willRemoveSubview(this);
    if (notify) {
        willMoveToSuperview(nullptr);
        notifyWindowChange(oldWindow, nullptr, true);
        // Typed text goes nowhere once the view has left its window: the first responder inside
        // it resigns and may not refuse (its editing ends and the keyboard goes away).
        if (auto* fr = dynamic_cast<View*>(Application::shared().firstResponder()); fr && fr->isDescendantOfView(this)) {
            // Both guards live until the end of this block, so the resign and the fallback after
            // it run under them.
            const Application::FirstResponderChange change;
            const Application::ForcedResign forced;
            // If the responder still says no, it is removed as first responder without its
            // consent.
            if (!fr->resignFirstResponder()) Application::shared().setFirstResponder(nullptr);
        }
    }
    // The parent's list may hold the last reference, and the erase below would then destroy the
    // view in the middle of this method.
    auto self = sharedFromThis();  // keeps this alive until the hooks ran
    auto& list = parent->subviews_;
    list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& v) { return v.get() == this; }), list.end());
    superview_ = nullptr;
    parent->setNeedsLayout();
    if (notify) {
        didMoveToSuperview();
        notifyWindowChange(oldWindow, nullptr, false);
    }
}

// Inserts at `index` (clamped), taking the view from its old superview first; a view moved
// within this one keeps its hooks quiet. Ignores null, the view itself and its ancestors.
void View::insertSubview(const std::shared_ptr<View>& view, std::size_t index)
{
    // Inserting an ancestor would close a loop, and the walks up the superview links would never
    // end.
    if (!view || view.get() == this || isDescendantOfView(view.get())) return;
    if (view->superview_ == this) {
        // Reordering among siblings: no hooks.
        auto& list = subviews_;
        // Removed first, so `index` means a position among the remaining siblings, and it is
        // clamped to that shorter list.
        list.erase(std::find(list.begin(), list.end(), view));
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(index, list.size())), view);
        Renderer::setNeedsFrame();
        return;
    }
    // Between the old parent and this one, the view may have no other owner.
    auto keep = view;
    // Both windows are read before any hook or link change, so the calls before and after the move
    // report the same pair.
    Window* oldWindow = view->window();
    Window* newWindow = window();
    view->willMoveToSuperview(this);
    view->notifyWindowChange(oldWindow, newWindow, true);
    view->detachFromSuperview(false);
    // Clamped against the current size, since the hooks that just ran may have changed the
    // subviews.
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(std::min(index, subviews_.size())), view);
    view->superview_ = this;
    view->setNeedsLayout();
    setNeedsLayout();
    didAddSubview(view.get());
    view->didMoveToSuperview();
    view->notifyWindowChange(oldWindow, newWindow, false);
}

void View::addSubview(const std::shared_ptr<View>& view)
{
    // A view that is already a child is taken out before it is put back, so its last position is
    // size - 1: adding A again to A, B, C uses index 2 and gives B, C, A.
    insertSubview(view, view && view->superview_ == this ? subviews_.size() - 1 : subviews_.size());
}

void View::insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling)
{
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& s) { return s.get() == sibling; });
    // An unknown sibling puts the view in front of everything.
    if (it == subviews_.end()) return addSubview(view);
    std::size_t index = static_cast<std::size_t>(it - subviews_.begin()) + 1;
    if (view && view->superview_ == this) {
        auto own = std::find(subviews_.begin(), subviews_.end(), view);
        // insertSubview counts positions after taking the view out, which shifts later ones down
        // by one. Putting A above B in A, B, C starts from index 2, drops to 1 and gives B, A, C.
        if (own < it) --index;
    }
    insertSubview(view, index);
}

void View::insertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling)
{
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& s) { return s.get() == sibling; });
    // Here an unknown sibling puts the view behind everything, the opposite of insertSubviewAbove.
    if (it == subviews_.end()) return insertSubview(view, 0);
    std::size_t index = static_cast<std::size_t>(it - subviews_.begin());
    if (view && view->superview_ == this) {
        auto own = std::find(subviews_.begin(), subviews_.end(), view);
        // The same shift as in insertSubviewAbove: A below C in A, B, C goes from index 2 to 1 and
        // gives B, A, C.
        if (own < it) --index;
    }
    insertSubview(view, index);
}

void View::bringSubviewToFront(const View* view)
{
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& s) { return s.get() == view; });
    if (it == subviews_.end()) return;
    // Rotating keeps the others in order: B brought to the front of A, B, C, D gives A, C, D, B.
    std::rotate(it, it + 1, subviews_.end());
    Renderer::setNeedsFrame();
}

void View::sendSubviewToBack(const View* view)
{
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& s) { return s.get() == view; });
    if (it == subviews_.end()) return;
    // C sent to the back of A, B, C, D gives C, A, B, D.
    std::rotate(subviews_.begin(), it, it + 1);
    Renderer::setNeedsFrame();
}

void View::exchangeSubviews(std::size_t index1, std::size_t index2)
{
    if (index1 >= subviews_.size() || index2 >= subviews_.size()) return;
    std::swap(subviews_[index1], subviews_[index2]);
    Renderer::setNeedsFrame();
}

void View::removeFromSuperview() { detachFromSuperview(true); }

// Searches depth first, starting with the view itself; among views sharing a tag, the first one
// met wins, so a deep match in an early subview beats a later direct subview.
std::shared_ptr<View> View::viewWithTag(int tag)
{
    if (tag_ == tag) return sharedFromThis();
    for (const auto& sub : subviews_) {
        if (auto found = sub->viewWithTag(tag)) return found;
    }
    return nullptr;
}

void View::willMoveToSuperview(View*) {}
void View::didMoveToSuperview() {}
void View::willMoveToWindow(Window*) {}
void View::didMoveToWindow() {}
void View::didAddSubview(View*) {}
void View::willRemoveSubview(View*) {}

// ------------------------------------------------------------------------------------ layout

void View::layoutSubviews() {}

void View::setNeedsLayout()
{
    needsLayout_ = true;
    Renderer::setNeedsFrame();
}

void View::layoutIfNeeded()
{
    if (needsLayout_) {
        // Cleared before the call, so a layout asked for during layoutSubviews is kept for the
        // next pass instead of being lost.
        needsLayout_ = false;
        layoutSubviews();
    }
    // Copy: layoutSubviews of a subview may add or remove siblings.
    const auto subs = subviews_;
    // Goes on down even when this view needed nothing, because setNeedsLayout marks only the view
    // itself and not its parents.
    for (const auto& sub : subs) sub->layoutIfNeeded();
}

// By default a view fits its current size, so sizeToFit changes nothing until a subclass overrides
// this.
gfx::Size View::sizeThatFits(gfx::Size) const { return bounds_.size; }

void View::sizeToFit()
{
    // The frame's origin is kept, so the view grows to the right and down rather than about its
    // centre.
    const gfx::Rect f = frame();
    const gfx::Size s = sizeThatFits(bounds_.size);
    setFrame({f.origin, s});
}

void View::resizeSubviews(gfx::Size oldSize)
{
    if (!autoresizesSubviews_) return;
    const auto subs = subviews_;
    // bounds_ already holds the new size here, which is why setBounds passes in the old one.
    for (const auto& sub : subs) sub->autoresize(oldSize, bounds_.size);
}

// Shares `delta` among the flexible parts of one axis in proportion to their current sizes
// (equally when they are all zero), as the toolkit does. Writes the new margin and size.
static void resizeAxis(double delta, double before, double size, double after, bool flexBefore, bool flexSize,
                       bool flexAfter, double* newBefore, double* newSize)
{
    *newBefore = before;
    *newSize = size;
    // For a parent growing from 320 to 480 around margins of 20 and a size of 280: with only the
    // size flexible it becomes 440; with all three flexible, the 160 splits into 10, 140 and 10.
    // The margin after is not written, as it follows from the other two.
    const int count = int(flexBefore) + int(flexSize) + int(flexAfter);
    if (count == 0 || delta == 0) return;
    const double total = (flexBefore ? before : 0) + (flexSize ? size : 0) + (flexAfter ? after : 0);
    auto share = [&](bool flex, double part) {
        if (!flex) return 0.0;
        // The equal split also applies when the total is negative, as with a flexible margin of a
        // view that overhangs its parent.
        return total > 0 ? delta * part / total : delta / count;
    };
    *newBefore = before + share(flexBefore, before);
    *newSize = std::max(0.0, size + share(flexSize, size));
}

// Moves and resizes the view by its autoresizing mask after its superview's bounds went from
// `oldSuper` to `newSuper` in size.
void View::autoresize(gfx::Size oldSuper, gfx::Size newSuper)
{
    const unsigned m = autoresizingMask_;
    if (m == AutoresizingNone) return;
    // Works on the frame, so the margins are measured to the view as it appears in its parent.
    const gfx::Rect f = frame();
    double x, w, y, h;
    resizeAxis(newSuper.width - oldSuper.width, f.origin.x, f.size.width, oldSuper.width - f.maxX(),
               m & AutoresizingFlexibleLeftMargin, m & AutoresizingFlexibleWidth, m & AutoresizingFlexibleRightMargin,
               &x, &w);
    resizeAxis(newSuper.height - oldSuper.height, f.origin.y, f.size.height, oldSuper.height - f.maxY(),
               m & AutoresizingFlexibleTopMargin, m & AutoresizingFlexibleHeight, m & AutoresizingFlexibleBottomMargin,
               &y, &h);
    setFrame({x, y, w, h});
}

// ----------------------------------------------------------------------------------- drawing

void View::drawRect(gfx::Context&, const gfx::Rect&) {}

// The screen is drawn whole; a view asking to be drawn again asks for a new frame.
void View::setNeedsDisplay()
{
    needsDisplay_ = true;
    Renderer::setNeedsFrame();
}

void View::setNeedsDisplayInRect(const gfx::Rect&) { setNeedsDisplay(); }

// The box, in this view's bounds space, that drawing the view and its subtree can touch: the
// bounds, and unless they clip, the subviews' own boxes and the sublayers' frames. Presentation
// geometry, as drawn.
gfx::Rect View::drawnExtent() const
{
    gfx::Rect extent = presentationBounds();
    // Clipped content cannot reach past the bounds, so the subtree need not be walked.
    if (clipsToBounds_) return extent;
    for (const auto& layer : layer_.sublayers()) extent = extent.unionWith(layer->frame());
    for (const auto& sub : subviews_) {
        if (sub->hidden_) continue;
        const gfx::Rect b = sub->presentationBounds();
        // The subview's box is in its own bounds space, so it goes through the same transform that
        // render applies before it joins this one.
        extent = extent.unionWith(
            localTransform(sub->presentationCenter(), b, sub->presentationTransform()).apply(sub->drawnExtent()));
    }
    return extent;
}

// Draws the view with its presentation geometry (see the header): background (rounded when the
// layer has a corner radius), drawRect, the subviews in order, then the border on top; a
// translucent view or one with a shadow is drawn as one group so that its parts do not show
// through each other. The group (and the shadow's blur) covers what the view can draw plus the
// shadow's reach, not the whole screen. Hidden and fully transparent views draw nothing.
void View::render(gfx::Context& context)
{
    const double alpha = presentationAlpha();
    // The same 0.01 threshold as in hitTest, though there it is tested on the model alpha.
    if (hidden_ || alpha < 0.01) return;
    const gfx::Rect bounds = presentationBounds();
    context.save();
    // From here on, coordinates are in this view's bounds space, which drawRect, the extent and
    // the subviews all expect.
    context.concat(localTransform(presentationCenter(), bounds, presentationTransform()));
    const bool group = alpha < 1 || layer_.shadowOpacity() > 0;
    if (group) {
        // Alpha and shadow are set before the group begins, so that they act on the finished group
        // and not on each part drawn into it.
        context.setAlpha(alpha);
        if (layer_.shadowOpacity() > 0) {
            context.setShadow(layer_.shadowOffset(), layer_.shadowRadius(),
                              layer_.shadowColor().withAlpha(layer_.shadowColor().alpha() * layer_.shadowOpacity()));
        }
        // Taken after the transform is in place, because the extent is given in bounds space.
        const gfx::Rect extent = drawnExtent();
        context.beginTransparencyLayer(&extent);
    }
    // A push transition moves the content (background, own drawing, sublayers, subviews, border) within the bounds.
    const bool pushing = layer_.hasRunningTransition();
    if (pushing) {
        const gfx::Size offset = layer_.transitionOffset();
        context.save();
        context.clipToRect(bounds);
        context.translate(offset.width, offset.height);
        // Asks for the next frame while this one is being drawn, which keeps the transition moving
        // until it stops running.
        Renderer::setNeedsFrame();
    }
    // A radius above half the shorter side would make the corners overlap: 50 on a view of 100 by
    // 30 is cut to 15.
    const double radius = std::min(layer_.cornerRadius(), std::min(bounds.width(), bounds.height()) / 2);
    const double border = layer_.borderWidth();
    // addRoundedRect gives the plain rectangle when the radius is 0 or less.
    if (clipsToBounds_) {
        context.beginPath();
        context.addRoundedRect(bounds, radius);
        context.clip();
    }
    if (auto bg = presentationBackgroundColor(); bg && bg->alpha() > 0) {
        // Under a border the background reaches from the border's inner edge out to the next
        // whole pixel only: a softened background edge in the same pixels as the border's
        // outer edge would show its colour outside the border.
        context.setFillColor(*bg);
        context.beginPath();
        if (border > 0) {
            const gfx::Rect inner = bounds.insetBy(border, border);
            // The growth is cut back to the bounds, and the corner radius shrinks by the border's
            // width. At one pixel per point, a border of 1.5 on a side of 100 leaves 1.5 to 98.5,
            // which grows to 1 to 99.
            context.addRoundedRect(outwardToPixels(inner, context).intersection(bounds), std::max(0.0, radius - border));
        } else {
            context.addRoundedRect(bounds, radius);
        }
        context.fillPath();
    }
    // Saved around drawRect so that colours, clips or transforms set by an override do not leak
    // into the sublayers and subviews.
    context.save();
    drawRect(context, bounds);
    context.restore();
    layer_.renderSublayers(context);
    // Cleared before the subviews draw but after drawRect, so a request made inside this view's
    // own drawRect clears this flag too, though its frame request has been made.
    needsDisplay_ = false;
    const auto subs = subviews_;
    for (const auto& sub : subs) sub->render(context);
    if (border > 0) {
        context.setStrokeColor(layer_.borderColor());
        context.setLineWidth(border);
        // A stroke straddles its path, so the path is inset by half the width: a border of 2 on a
        // side of 100 runs along 1 and 99 and covers 0 to 2 and 98 to 100.
        const gfx::Rect edge = bounds.insetBy(border / 2, border / 2);
        context.beginPath();
        if (radius > 0) {
            context.addRoundedRect(edge, std::max(0.0, radius - border / 2));
        } else {
            context.addRect(edge);
        }
        context.strokePath();
    }
    // Closed in the reverse of the order opened: the transition's state, the group, then the state
    // saved at the start.
    if (pushing) context.restore();
    if (group) context.endTransparencyLayer();
    context.restore();
}

// ------------------------------------------------------------------------------- coordinates

gfx::AffineTransform View::transformToSuperview() const { return localTransform(center_, bounds_, transform_); }

// Joins the transforms from this view outwards, then lets the topmost view add its own step to the
// screen. It uses the model geometry, so during an animation it answers for the end position, not
// the drawn one.
gfx::AffineTransform View::transformToScreen() const
{
    gfx::AffineTransform m = transformToSuperview();
    const View* root = this;
    for (const View* v = superview_; v; v = v->superview_) {
        m = m.concat(v->transformToSuperview());
        root = v;
    }
    return m.concat(root->rootSpaceToScreen());
}

gfx::Point View::convertPointToScreen(gfx::Point point) const { return transformToScreen().apply(point); }

gfx::Point View::convertPointFromScreen(gfx::Point point) const
{
    return transformToScreen().inverted().apply(point);
}

// Goes through screen space, so the two views need not share a tree. A null `view` means this
// view's window; without a window the result stays in screen points.
gfx::Point View::convertPointTo(gfx::Point point, const View* view) const
{
    const View* target = view ? view : window();
    const gfx::Point screen = convertPointToScreen(point);
    return target ? target->convertPointFromScreen(screen) : screen;
}

gfx::Point View::convertPointFrom(gfx::Point point, const View* view) const
{
    const View* source = view ? view : window();
    // With neither a view nor a window, the point is taken to be in screen points already.
    const gfx::Point screen = source ? source->convertPointToScreen(point) : point;
    return convertPointFromScreen(screen);
}

gfx::Rect View::convertRectTo(const gfx::Rect& rect, const View* view) const
{
    const View* target = view ? view : window();
    gfx::AffineTransform m = transformToScreen();
    // The matrices are joined first and the rectangle is mapped once; mapping it to the screen and
    // back under a rotation would box it twice and enlarge it.
    if (target) m = m.concat(target->transformToScreen().inverted());
    return m.apply(rect.standardized());
}

gfx::Rect View::convertRectFrom(const gfx::Rect& rect, const View* view) const
{
    const View* source = view ? view : window();
    gfx::AffineTransform m = source ? source->transformToScreen() : gfx::AffineTransform::identity();
    m = m.concat(transformToScreen().inverted());
    return m.apply(rect.standardized());
}

// ----------------------------------------------------------------------------------- touches

bool View::pointInside(gfx::Point point, const Event*) const { return bounds_.contains(point); }

// Asks the subviews from the top one down; a view that is hidden, nearly transparent or takes
// no touches answers null for itself and its whole subtree.
bool View::endEditing(bool force)
{
    auto* first = dynamic_cast<View*>(Application::shared().firstResponder());
    // With no first responder in this subtree there is nothing to end, which counts as success.
    if (!first || (first != this && !first->isDescendantOfView(this))) return true;
    if (!force) return first->resignFirstResponder();
    // Lives until the resign has returned; a text view sees it through isResignForced and does not
    // ask its delegate.
    const Application::ForcedResign forced;
    return first->resignFirstResponder();
}

std::shared_ptr<View> View::hitTest(gfx::Point point, const Event* event)
{
    if (hidden_ || !userInteractionEnabled_ || alpha_ < 0.01) return nullptr;
    // An animation that does not allow interaction blocks the whole subtree, not just this view.
    if (isAnimatingWithoutInteraction()) return nullptr;
    // Tested before the subviews, so a part of a subview hanging outside these bounds is drawn,
    // when not clipped, but takes no touch.
    if (!pointInside(point, event)) return nullptr;
    const auto subs = subviews_;
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
        // Each subview expects the point in its own bounds space; the inverse of its model
        // transform gives that.
        const gfx::Point local = (*it)->transformToSuperview().inverted().apply(point);
        if (auto hit = (*it)->hitTest(local, event)) return hit;
    }
    return sharedFromThis();
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer)
{
    if (!recognizer) return;
    // A recognizer belongs to one view at a time, so it leaves its old view first.
    if (View* old = recognizer->view(); old && old != this) old->removeGestureRecognizer(recognizer.get());
    if (std::find(recognizers_.begin(), recognizers_.end(), recognizer) != recognizers_.end()) return;
    recognizers_.push_back(recognizer);
    recognizer->setView(this);
}

void View::removeGestureRecognizer(const GestureRecognizer* recognizer)
{
    auto it = std::find_if(recognizers_.begin(), recognizers_.end(), [&](const auto& r) { return r.get() == recognizer; });
    if (it == recognizers_.end()) return;
    (*it)->setView(nullptr);
    // Erased last, because the list may hold the recognizer's last reference.
    recognizers_.erase(it);
}

bool View::gestureRecognizerShouldBegin(GestureRecognizer&) { return true; }

Responder* View::nextResponder() const
{
    // An owner comes ahead of the superview in the responder chain.
    if (owner_) return owner_;
    return superview_;
}

// --------------------------------------------------------------------------------- animation

void View::animate(double duration, const std::function<void()>& animations, std::function<void(bool)> completion)
{
    animate(duration, 0, AnimationOptionNone, animations, std::move(completion));
}

void View::animate(double duration, double delay, unsigned options, const std::function<void()>& animations,
                   std::function<void(bool)> completion)
{
    AnimationCurve curve = AnimationCurve::EaseInOut;
    // Bits 16 and 17 of the options hold the curve: 2 << 16 selects EaseOut, and 0 keeps the
    // default EaseInOut.
    switch ((options >> 16) & 3u) {
    case 1: curve = AnimationCurve::EaseIn; break;
    case 2: curve = AnimationCurve::EaseOut; break;
    case 3: curve = AnimationCurve::Linear; break;
    default: break;
    }
    Animator& animator = Animator::shared();
    animator.begin(duration, delay, curve, std::move(completion), (options & AnimationOptionAllowUserInteraction) != 0);
    // Setters called in here find the animator capturing and record their changes; commit then
    // closes the block. A null function still opens and commits an empty one.
    if (animations) animations();
    animator.commit();
}

// Opens a block that commitAnimations has to close. The setters below go to the shared animator,
// so they are meant to be called between the two.
void View::beginAnimations() { Animator::shared().begin(0.2, 0, AnimationCurve::EaseInOut, {}); }
void View::setAnimationDuration(double duration) { Animator::shared().setDuration(duration); }
void View::setAnimationDelay(double delay) { Animator::shared().setDelay(delay); }
void View::setAnimationCurve(AnimationCurve curve) { Animator::shared().setCurve(curve); }
void View::setAnimationDidStop(std::function<void(bool)> completion) { Animator::shared().setCompletion(std::move(completion)); }
void View::commitAnimations() { Animator::shared().commit(); }
void View::setAnimationsEnabled(bool enabled) { Animator::shared().setEnabled(enabled); }
bool View::areAnimationsEnabled() { return Animator::shared().isEnabled(); }

void View::performWithoutAnimation(const std::function<void()>& actions)
{
    Animator& animator = Animator::shared();
    // The old value is put back rather than plain true, so nested calls and an outer switch-off
    // are respected.
    const bool was = animator.isEnabled();
    animator.setEnabled(false);
    if (actions) actions();
    animator.setEnabled(was);
}

void View::addAnimation(PropertyAnimation animation)
{
    // A new animation of a property replaces the one running; the old block still completes.
    animations_.erase(std::remove_if(animations_.begin(), animations_.end(),
                                     [&](const PropertyAnimation& a) { return a.property == animation.property; }),
                      animations_.end());
    // At most one animation per property remains, so animatedValue can stop at its first match.
    animations_.push_back(std::move(animation));
}

void View::removeAllAnimations()
{
    for (auto& a : animations_) {
        // Only a committed group still short of its end is marked cancelled: starting at 10 with
        // delay 0.5 and duration 1 it ends at 11.5, so at 11.6 it is left as finished. The mark is
        // set on the group, which other animations of the same block may share.
        if (a.group->committed && dispatch::clock()->now() < a.group->start + a.group->delay + a.group->duration) {
            a.group->cancelled = true;
        }
    }
    // The model already holds the end values, so the view shows them from the next frame on.
    animations_.clear();
}

void View::pruneAnimations() const
{
    const double now = dispatch::clock()->now();
    animations_.erase(std::remove_if(animations_.begin(), animations_.end(),
                                     [&](const PropertyAnimation& a) {
                                         const auto& g = *a.group;
                                         // An uncommitted group is kept whatever the time, since
                                         // its block is still open.
                                         return g.committed && now >= g.start + g.delay + g.duration;
                                     }),
                      animations_.end());
}

std::optional<AnimatedValue> View::animatedValue(AnimatedProperty property) const
{
    pruneAnimations();
    for (const auto& a : animations_) {
        if (a.property != property || !a.group->committed) continue;
        const auto& g = *a.group;
        const double now = dispatch::clock()->now();
        // With start 10, delay 0.5 and duration 2, the time 11.5 gives 0.5. A zero duration goes
        // straight to the end instead of dividing by zero.
        const double t = g.duration > 0 ? (now - g.start - g.delay) / g.duration : 1;
        // Still in the delay: the start value is shown, because the model already holds the end
        // value and would flash up early.
        if (t < 0) return a.from;
        return Animator::interpolate(a.from, a.to, Animator::ease(g.curve, t));
    }
    return std::nullopt;
}

// An animation still waiting out its delay blocks touches too, since only the interaction flag is
// looked at.
bool View::isAnimatingWithoutInteraction() const
{
    if (animations_.empty()) return false;
    pruneAnimations();
    return std::any_of(animations_.begin(), animations_.end(),
                       [](const PropertyAnimation& a) { return !a.group->allowsUserInteraction; });
}

bool View::hasRunningAnimations() const
{
    pruneAnimations();
    return !animations_.empty();
}

// The value type has to match what setCenter records for this property, or std::get throws; the
// other presentation getters depend on their setters in the same way.
gfx::Point View::presentationCenter() const
{
    auto v = animatedValue(AnimatedProperty::Center);
    return v ? std::get<gfx::Point>(*v) : center_;
}

gfx::Rect View::presentationBounds() const
{
    auto v = animatedValue(AnimatedProperty::Bounds);
    return v ? std::get<gfx::Rect>(*v) : bounds_;
}

gfx::AffineTransform View::presentationTransform() const
{
    // A keyed layer animation of the transform (a shake) is drawn over the model and any block.
    if (auto keyed = layer_.animatedValueForKeyPath("transform")) {
        // A keyed value of another type is passed over, and the block animation or the model
        // decides.
        if (const auto* t = std::get_if<gfx::AffineTransform>(&*keyed)) return *t;
    }
    auto v = animatedValue(AnimatedProperty::Transform);
    return v ? std::get<gfx::AffineTransform>(*v) : transform_;
}

double View::presentationAlpha() const
{
    auto v = animatedValue(AnimatedProperty::Alpha);
    return v ? std::get<double>(*v) : alpha_;
}

std::optional<gfx::Color> View::presentationBackgroundColor() const
{
    auto v = animatedValue(AnimatedProperty::BackgroundColor);
    // While fading to or from no background this returns a colour even though the model may hold
    // none.
    if (v) return std::get<gfx::Color>(*v);
    return backgroundColor_;
}

}  // namespace ui
