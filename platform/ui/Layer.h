#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/Animator.h"

namespace gfx {
class Context;
}

namespace ui {

class View;

// An animation added to a layer under a key: one property (its key path) going from
// `fromValue` to `toValue` in `duration` seconds on `curve`, back again when it autoreverses,
// and all that `repeatCount` times; a repeat count of infinity, or of the largest float (the
// toolkit's way of saying it), repeats without end. While it runs, the property is drawn with
// the animation's value, never the model's, which it does not change; touches still go by
// the model. A view's own layer draws "transform" (the view's transform); other key paths are
// kept and found by key but not drawn.
struct BasicAnimation {
    std::string keyPath;
    AnimatedValue fromValue;
    AnimatedValue toValue;
    double duration = 0.25;
    bool autoreverses = false;
    double repeatCount = 1;
    AnimationCurve curve = AnimationCurve::Linear;
    // Set by Layer::addAnimationforKey: the clock's time the animation started.
    double beginTime = 0;

    // Whether the animation never ends (see repeatCount).
    bool repeatsForever() const;
    // The value drawn `elapsed` seconds after the start; none once a finite animation is over.
    std::optional<AnimatedValue> valueAt(double elapsed) const;
};

// The edge a push transition brings the new content in from.
enum class TransitionEdge { Left, Right, Top, Bottom };

// The drawing properties of a view that the toolkit keeps on its layer: rounded corners, a
// border, masking to the bounds and a drop shadow; and sublayers, drawn over the view's own
// drawing and under its subviews.
//
// A view's own layer lives in the view (View::layer()) and reads and sets the view's
// geometry; a layer made on its own (std::make_shared<Layer>() or ShapeLayer) has a frame of
// its own and is kept by the layer it is added to. A layer holds its sublayers, not its
// superlayer. Main thread only.
class Layer {
public:
    // A free-standing layer (to be added as a sublayer).
    Layer() = default;
    explicit Layer(View& owner) : owner_(&owner) {}
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;
    virtual ~Layer();

    // Radius of the rounded corners of the background, the border and (when masking) the clip.
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    // A border of this width drawn inside the bounds, above the content.
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double width);
    gfx::Color borderColor() const { return borderColor_; }
    void setBorderColor(gfx::Color color);
    // The same flag as View::clipsToBounds for a view's layer.
    bool masksToBounds() const;
    void setMasksToBounds(bool masks);

    // A shadow of the drawn content (opacity 0: none).
    gfx::Color shadowColor() const { return shadowColor_; }
    void setShadowColor(gfx::Color color) { shadowColor_ = color; setNeedsDisplay(); }
    gfx::Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(gfx::Size offset) { shadowOffset_ = offset; setNeedsDisplay(); }
    double shadowOpacity() const { return shadowOpacity_; }
    void setShadowOpacity(double opacity) { shadowOpacity_ = opacity; setNeedsDisplay(); }
    double shadowRadius() const { return shadowRadius_; }
    void setShadowRadius(double radius) { shadowRadius_ = radius; setNeedsDisplay(); }

    // Stops the view's running animations, its push transition (their completions and the
    // transition's stop callback report not finished) and removes every keyed animation.
    void removeAllAnimations();

    // --- Keyed animations. They run by the dispatch clock under the real clock and a manual
    // one alike (unlike view animations, which end at once under the real clock), and the
    // desktop window keeps drawing while a layer of a shown view has one. A finite animation is
    // removed once it is over.
    // Adds a copy of `animation` under `key`, started now; it replaces an animation already
    // under that key. An empty key or a duration that is not a positive
    // finite number is ignored.
    void addAnimationforKey(const BasicAnimation& animation, const std::string& key);
    // The animation under `key` (its copy on the layer), or null: none, or a finite one over.
    std::shared_ptr<const BasicAnimation> animationForKey(const std::string& key) const;
    void removeAnimationForKey(const std::string& key);
    // The keys of the animations on the layer, in the order they were added.
    std::vector<std::string> animationKeys() const;
    // The value drawn now for `keyPath` by the most recently added running animation of it;
    // none when no animation of that key path runs.
    std::optional<AnimatedValue> animatedValueForKeyPath(const std::string& keyPath) const;
    // Whether a layer of a view in a shown window has a keyed animation (so the next frame
    // differs). Used by the renderer.
    static bool anyKeyedAnimationShown();

    // A push transition: the layer's content slides in from `from` across its bounds over
    // `duration` seconds on `curve` (clipped to the bounds while it moves), then `didStop` runs
    // with whether it ran to its end. Like view animations, it ends at once under the real clock
    // (didStop runs before the call returns) and takes its time under a dispatch::ManualClock
    // (didStop from a main-loop timer). A new transition replaces a running one, which stops
    // unfinished. Only a view's own layer draws the movement.
    void addPushTransition(TransitionEdge from, double duration, AnimationCurve curve,
                           std::function<void(bool finished)> didStop = {});
    bool hasRunningTransition() const;
    // Where the content is drawn now relative to its place: (0, 0) when no transition runs.
    gfx::Size transitionOffset() const;

    // --- Geometry and looks of a free-standing layer (a view's layer answers for its view).
    gfx::Rect frame() const;
    void setFrame(const gfx::Rect& frame);
    gfx::Rect bounds() const;
    std::optional<gfx::Color> backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<gfx::Color> color);
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    double opacity() const { return opacity_; }
    void setOpacity(double opacity);

    // --- Sublayers, drawn in order (the last on top).
    Layer* superlayer() const { return superlayer_; }
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
    // Adds on top, taking the layer from its old superlayer; null, this layer or one of its
    // ancestors is ignored.
    void addSublayer(const std::shared_ptr<Layer>& layer);
    void insertSublayeratIndex(const std::shared_ptr<Layer>& layer, std::size_t index);
    // Puts `replacement` where `old` was; nothing when `old` is not a sublayer.
    void replaceSublayerwith(const Layer* old, const std::shared_ptr<Layer>& replacement);
    void removeFromSuperlayer();

    // Draws the layer's own content into `context` (its bounds space); the default draws
    // nothing (the background is drawn by the caller).
    virtual void drawInContext(gfx::Context& context);
    // Draws the sublayers, each with its frame, background, content and sublayers, into
    // `context` (this layer's bounds space). Used by the view's rendering.
    void renderSublayers(gfx::Context& context) const;

protected:
    void setNeedsDisplay();

private:
    void render(gfx::Context& context) const;
    void stopTransition(bool finished);
    void pruneKeyedAnimations() const;
    void noteKeyedAnimations() const;

    struct Transition;
    std::shared_ptr<Transition> transition_;
    mutable std::vector<std::pair<std::string, std::shared_ptr<BasicAnimation>>> keyedAnimations_;
    View* owner_ = nullptr;
    Layer* superlayer_ = nullptr;
    std::vector<std::shared_ptr<Layer>> sublayers_;
    gfx::Rect frame_;
    std::optional<gfx::Color> backgroundColor_;
    bool hidden_ = false;
    double opacity_ = 1;
    double cornerRadius_ = 0;
    double borderWidth_ = 0;
    gfx::Color borderColor_ = gfx::Color::blackColor();
    gfx::Color shadowColor_ = gfx::Color::blackColor();
    gfx::Size shadowOffset_{0, -3};
    double shadowOpacity_ = 0;
    double shadowRadius_ = 3;
};

}  // namespace ui
