#pragma once

#include <functional>
#include <memory>
#include <variant>
#include <vector>

#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"

namespace ui {

class View;

// Timing curves of view animations.
enum class AnimationCurve { EaseInOut, EaseIn, EaseOut, Linear };

// Options of View::animate, combinable with '|' (the toolkit's bit values).
enum AnimationOptions : unsigned {
    AnimationOptionNone = 0,
    AnimationOptionAllowUserInteraction = 1u << 1,
    AnimationOptionBeginFromCurrentState = 1u << 2,
    AnimationOptionCurveEaseInOut = 0u << 16,
    AnimationOptionCurveEaseIn = 1u << 16,
    AnimationOptionCurveEaseOut = 2u << 16,
    AnimationOptionCurveLinear = 3u << 16,
};

// The view properties that animate.
enum class AnimatedProperty { Center, Bounds, Transform, Alpha, BackgroundColor };
using AnimatedValue = std::variant<double, gfx::Point, gfx::Rect, gfx::AffineTransform, gfx::Color>;

// One animation block once committed: its timing and its completion.
struct AnimationGroup {
    double start = 0;
    double delay = 0;
    double duration = 0;
    AnimationCurve curve = AnimationCurve::EaseInOut;
    bool allowsUserInteraction = false;  // the animated views still take touches
    bool committed = false;
    bool cancelled = false;  // an animation of it was removed before the end
    bool done = false;       // the completion ran
    std::function<void(bool finished)> completion;
};

// One property of one view moving from `from` to its model value `to`.
struct PropertyAnimation {
    AnimatedProperty property = AnimatedProperty::Alpha;
    AnimatedValue from;
    AnimatedValue to;
    std::shared_ptr<AnimationGroup> group;
};

// The animation blocks of the view layer. Views set their model values at once, as the
// toolkit does; what the blocks add is the presentation in between and the completion.
//
// Under the real clock an animation ends at once: the screen shows the final state and the
// completion runs before the block call returns (finished = true). Under a
// dispatch::ManualClock (tests) the properties changed in a block move from their old
// presentation value to the new one as the clock advances, and the completion runs from a
// main-loop timer when the block's delay and duration have passed (finished = false when an
// animation of it was removed first); meanwhile the animated views take no touches unless
// the block allows user interaction. Main thread only.
class Animator {
public:
    static Animator& shared();

    // Opens a block; properties changed until commit() animate with its timing.
    void begin(double duration, double delay, AnimationCurve curve, std::function<void(bool)> completion,
               bool allowsUserInteraction = false);
    // Change the innermost open block (the old-style begin/commit calls). No open block: no-op.
    void setDuration(double duration);
    void setDelay(double delay);
    void setCurve(AnimationCurve curve);
    void setCompletion(std::function<void(bool)> completion);
    // Closes the innermost block and starts its animations (or ends them at once).
    void commit();

    // Whether property changes made now are to be recorded as animations.
    bool isCapturing() const;
    // Records a change of `property` of `view` from `from` to `to` in the innermost block.
    void record(View& view, AnimatedProperty property, const AnimatedValue& from, const AnimatedValue& to);

    // Whether a committed block is still moving its views (its delay and duration not yet past).
    bool isRunning() const;

    // Drops the completions of the blocks still running; they will not be called. For tests,
    // so that a completion left behind by one case cannot run in the next.
    void discardPending();

    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isEnabled() const { return enabled_; }

    // The eased progress 0...1 of linear time `t` (0...1) on `curve`.
    static double ease(AnimationCurve curve, double t);
    // `from` moved towards `to` by `progress` (0...1); `to` when the kinds differ.
    static AnimatedValue interpolate(const AnimatedValue& from, const AnimatedValue& to, double progress);
    // Whether the installed clock is a manual one (animations take time only then).
    static bool clockIsManual();

private:
    struct Block {
        std::shared_ptr<AnimationGroup> group;
        bool recorded = false;
    };
    std::vector<Block> open_;
    std::vector<std::weak_ptr<AnimationGroup>> pending_;  // committed, completion not yet run
    bool enabled_ = true;
};

}  // namespace ui
