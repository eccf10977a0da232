#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Responder.h"

namespace gfx {
class Context;
}

namespace ui {

class GestureRecognizer;
class ViewController;
class Window;

// How a view's frame follows its superview's size (combinable with '|').
enum AutoresizingMask : unsigned {
    AutoresizingNone = 0,
    AutoresizingFlexibleLeftMargin = 1u << 0,
    AutoresizingFlexibleWidth = 1u << 1,
    AutoresizingFlexibleRightMargin = 1u << 2,
    AutoresizingFlexibleTopMargin = 1u << 3,
    AutoresizingFlexibleHeight = 1u << 4,
    AutoresizingFlexibleBottomMargin = 1u << 5,
};

// How content (an image) is placed in a view's bounds; the toolkit's numbering.
enum class ContentMode {
    ScaleToFill = 0, ScaleAspectFit, ScaleAspectFill, Redraw, Center, Top, Bottom, Left, Right,
    TopLeft, TopRight, BottomLeft, BottomRight,
};

// A rectangle on the screen in a tree of views, with the toolkit's model.
//
// Geometry: `bounds` is the view's own coordinate space; `center` places the middle of the
// bounds in the superview's space, after `transform` (about the middle); `frame` is derived
// (the bounding box of the transformed bounds). Subviews are drawn in order, the last on top.
// Layout is lazy (setNeedsLayout, then layoutIfNeeded runs layoutSubviews); drawing goes
// through drawRect into a gfx::Context when the windows are rendered. Touches reach the view
// found by hitTest, and its gesture recognizers and those of its ancestors.
//
// Held by std::shared_ptr (make views with std::make_shared); a view keeps its subviews
// alive, not its superview. Main thread only.
class View : public Responder {
public:
    View();
    explicit View(const gfx::Rect& frame);
    ~View() override;

    const char* className() const override { return "View"; }

    // --- Geometry (model values; the presentation ones differ while an animation runs).
    gfx::Rect frame() const;
    // Sets the center and, when the transform is the identity, the bounds' size.
    virtual void setFrame(const gfx::Rect& frame);
    gfx::Rect bounds() const { return bounds_; }
    virtual void setBounds(const gfx::Rect& bounds);
    gfx::Point center() const { return center_; }
    void setCenter(gfx::Point center);
    gfx::AffineTransform transform() const { return transform_; }
    void setTransform(const gfx::AffineTransform& transform);

    // --- Appearance.
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);
    bool isHidden() const { return hidden_; }
    virtual void setHidden(bool hidden);
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }
    // No background (nullopt) is what the toolkit calls a nil background colour.
    std::optional<gfx::Color> backgroundColor() const { return backgroundColor_; }
    virtual void setBackgroundColor(std::optional<gfx::Color> color);
    bool clipsToBounds() const { return clipsToBounds_; }
    void setClipsToBounds(bool clips);
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode mode);
    Layer& layer() { return layer_; }
    const Layer& layer() const { return layer_; }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
    bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
    void setMultipleTouchEnabled(bool enabled) { multipleTouchEnabled_ = enabled; }

    // --- Hierarchy.
    View* superview() const { return superview_; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    // The window at the root of this view's tree (the view itself for a window); null if none.
    Window* window() const;
    // Adds `view` on top (moving it from another superview); a null view, the view itself or
    // one of its ancestors is ignored.
    void addSubview(const std::shared_ptr<View>& view);
    void insertSubview(const std::shared_ptr<View>& view, std::size_t index);
    void insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling);
    void insertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling);
    void bringSubviewToFront(const View* view);
    void sendSubviewToBack(const View* view);
    void exchangeSubviews(std::size_t index1, std::size_t index2);
    void removeFromSuperview();
    bool isDescendantOfView(const View* view) const;
    // The view itself or the first descendant (depth first) with the tag; null if none.
    std::shared_ptr<View> viewWithTag(int tag);
    // This view as a shared pointer; null for a view not held by one.
    std::shared_ptr<View> sharedFromThis() { return std::static_pointer_cast<View>(weak_from_this().lock()); }

    // Hooks around hierarchy changes; the defaults do nothing.
    virtual void willMoveToSuperview(View* newSuperview);
    virtual void didMoveToSuperview();
    virtual void willMoveToWindow(Window* newWindow);
    virtual void didMoveToWindow();
    virtual void didAddSubview(View* subview);
    virtual void willRemoveSubview(View* subview);

    // --- Layout.
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool on) { autoresizesSubviews_ = on; }
    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
    // Lays out the subviews; the default does nothing (autoresizing happens as sizes change).
    virtual void layoutSubviews();
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    // Runs layoutSubviews when a layout is pending, then does the same down the tree.
    void layoutIfNeeded();
    // The size the view would like within `size`; the default is its current size.
    virtual gfx::Size sizeThatFits(gfx::Size size) const;
    // Resizes the view to sizeThatFits(its size), keeping its origin.
    void sizeToFit();

    // --- Drawing.
    // Draws the view's own content into `context` (in bounds coordinates, background already
    // filled); `rect` is the area to draw. The default draws nothing.
    virtual void drawRect(gfx::Context& context, const gfx::Rect& rect);
    void setNeedsDisplay();
    void setNeedsDisplayInRect(const gfx::Rect& rect);
    bool needsDisplay() const { return needsDisplay_; }
    // Draws the view and its subtree with its presentation geometry into `context`, whose
    // current space is the superview's. Used by the renderer.
    void render(gfx::Context& context);

    // --- Coordinates. A null view means this view's window (the screen when it has none).
    gfx::Point convertPointTo(gfx::Point point, const View* view) const;
    gfx::Point convertPointFrom(gfx::Point point, const View* view) const;
    gfx::Rect convertRectTo(const gfx::Rect& rect, const View* view) const;
    gfx::Rect convertRectFrom(const gfx::Rect& rect, const View* view) const;
    gfx::Point convertPointToScreen(gfx::Point point) const;
    gfx::Point convertPointFromScreen(gfx::Point point) const;
    // The transform from this view's bounds space to the screen (through every ancestor).
    gfx::AffineTransform transformToScreen() const;
    // From this view's bounds space to its superview's space.
    gfx::AffineTransform transformToSuperview() const;

    // --- Editing.
    // Makes the first responder resign when it is this view or lies inside it, which puts the
    // keyboard away. With `force` it may not refuse (a text input's delegate is not asked).
    // Returns whether no first responder is left inside the view.
    virtual bool endEditing(bool force);

    // --- Touches.
    // The deepest visible, interactive descendant (or the view itself) containing `point`
    // (in this view's space); null when the point is outside or the view takes no touches
    // (hidden, alpha below 0.01, interaction off, or animating without interaction).
    virtual std::shared_ptr<View> hitTest(gfx::Point point, const Event* event);
    virtual bool pointInside(gfx::Point point, const Event* event) const;
    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    void removeGestureRecognizer(const GestureRecognizer* recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }
    // Asked before a recognizer of this view or of an ancestor begins; false makes it fail.
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer);

    Responder* nextResponder() const override;
    // The controller whose view this is (its next responder); null when none.
    ViewController* owningViewController() const { return owner_; }
    void setOwningViewController(ViewController* controller) { owner_ = controller; }

    // --- Animation (see Animator). The block forms run `animations` at once and animate what
    // it changed; `completion` gets whether the animations ran to their end.
    static void animate(double duration, const std::function<void()>& animations,
                        std::function<void(bool)> completion = {});
    static void animate(double duration, double delay, unsigned options, const std::function<void()>& animations,
                        std::function<void(bool)> completion = {});
    // The old-style block: begin, set the timing, change properties, commit.
    static void beginAnimations();
    static void setAnimationDuration(double duration);
    static void setAnimationDelay(double delay);
    static void setAnimationCurve(AnimationCurve curve);
    static void setAnimationBeginsFromCurrentState(bool) {}
    static void setAnimationDidStop(std::function<void(bool)> completion);
    static void commitAnimations();
    static void setAnimationsEnabled(bool enabled);
    static bool areAnimationsEnabled();
    static void performWithoutAnimation(const std::function<void()>& actions);

    // What is on the screen now: the model values, or the values in between while animating.
    gfx::Point presentationCenter() const;
    gfx::Rect presentationBounds() const;
    gfx::AffineTransform presentationTransform() const;
    double presentationAlpha() const;
    std::optional<gfx::Color> presentationBackgroundColor() const;
    gfx::Rect presentationFrame() const;
    bool hasRunningAnimations() const;
    // While animated by a block that does not allow user interaction, a view takes no touches.
    bool isAnimatingWithoutInteraction() const;
    void addAnimation(PropertyAnimation animation);
    void removeAllAnimations();

protected:
    // From the space of a root view's frame to the screen: the identity, except for a window
    // placed in another space (Window::placementTransform).
    virtual gfx::AffineTransform rootSpaceToScreen() const { return gfx::AffineTransform::identity(); }
    // A view may become first responder only while in a window.
    bool isReadyToBecomeFirstResponder() const override { return window() != nullptr; }

private:
    void detachFromSuperview(bool notify);
    gfx::Rect drawnExtent() const;
    void notifyWindowChange(Window* oldWindow, Window* newWindow, bool before);
    void resizeSubviews(gfx::Size oldSize);
    void autoresize(gfx::Size oldSuperSize, gfx::Size newSuperSize);
    std::optional<AnimatedValue> animatedValue(AnimatedProperty property) const;
    void pruneAnimations() const;
    static gfx::AffineTransform localTransform(gfx::Point center, const gfx::Rect& bounds,
                                               const gfx::AffineTransform& transform);

    gfx::Point center_;
    gfx::Rect bounds_;
    gfx::AffineTransform transform_;
    double alpha_ = 1;
    bool hidden_ = false;
    bool opaque_ = true;
    bool clipsToBounds_ = false;
    std::optional<gfx::Color> backgroundColor_;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    Layer layer_{*this};
    int tag_ = 0;
    bool userInteractionEnabled_ = true;
    bool multipleTouchEnabled_ = false;
    bool autoresizesSubviews_ = true;
    unsigned autoresizingMask_ = AutoresizingNone;
    bool needsLayout_ = true;
    bool needsDisplay_ = true;

    View* superview_ = nullptr;
    std::vector<std::shared_ptr<View>> subviews_;
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
    ViewController* owner_ = nullptr;
    mutable std::vector<PropertyAnimation> animations_;
};

}  // namespace ui
