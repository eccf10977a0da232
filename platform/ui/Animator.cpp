/*
 * Groups view property changes into timed blocks and supplies the curves and mixing for the values
 * in between. begin opens a block on a stack, record ties a change to the innermost one, and
 * commit closes it, fixes its start time and arranges its completion. Recorded animations share
 * their group by pointer, so settings changed before commit reach those already recorded. Only a
 * manual clock lets a block run over time; with another clock it ends inside commit.
 */
#include "platform/ui/Animator.h"

#include <algorithm>
#include <cmath>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/ui/View.h"

namespace ui {

Animator& Animator::shared()
{
    static Animator animator;
    return animator;
}

void Animator::begin(double duration, double delay, AnimationCurve curve, std::function<void(bool)> completion,
                     bool allowsUserInteraction)
{
    auto group = std::make_shared<AnimationGroup>();
    group->allowsUserInteraction = allowsUserInteraction;
    // A negative, infinite or NaN duration becomes 0, so the later sums of start, delay and
    // duration are not upset by it.
    group->duration = std::isfinite(duration) ? std::max(0.0, duration) : 0;
    group->delay = std::isfinite(delay) ? std::max(0.0, delay) : 0;
    group->curve = curve;
    group->completion = std::move(completion);
    open_.push_back({std::move(group), false});
}

void Animator::setDuration(double duration)
{
    if (!open_.empty()) open_.back().group->duration = std::isfinite(duration) ? std::max(0.0, duration) : 0;
}

void Animator::setDelay(double delay)
{
    if (!open_.empty()) open_.back().group->delay = std::isfinite(delay) ? std::max(0.0, delay) : 0;
}

void Animator::setCurve(AnimationCurve curve)
{
    if (!open_.empty()) open_.back().group->curve = curve;
}

void Animator::setCompletion(std::function<void(bool)> completion)
{
    if (!open_.empty()) open_.back().group->completion = std::move(completion);
}

bool Animator::clockIsManual()
{
    return dynamic_cast<dispatch::ManualClock*>(dispatch::clock().get()) != nullptr;
}

bool Animator::isCapturing() const
{
    return !open_.empty() && enabled_ && clockIsManual();
}

void Animator::record(View& view, AnimatedProperty property, const AnimatedValue& from, const AnimatedValue& to)
{
    if (open_.empty()) return;
    open_.back().recorded = true;
    view.addAnimation(PropertyAnimation{property, from, to, open_.back().group});
}

// Runs the completion of `group` once.
static void complete(const std::shared_ptr<AnimationGroup>& group)
{
    if (group->done) return;
    // Set before the call, with the completion moved out, so a nested attempt cannot run it twice
    // and its captures are released afterwards.
    group->done = true;
    auto completion = std::move(group->completion);
    if (completion) completion(!group->cancelled);
}

void Animator::commit()
{
    if (open_.empty()) return;
    Block block = std::move(open_.back());
    // Popped before any completion runs, so a block that a completion opens does not nest inside
    // this one.
    open_.pop_back();
    const auto group = block.group;
    group->committed = true;
    group->start = dispatch::clock()->now();
    const double total = group->delay + group->duration;
    if (!block.recorded || total <= 0 || !clockIsManual()) {
        // Ends at once: the recorded animations (if any) are already past their end.
        group->duration = 0;
        group->delay = 0;
        complete(group);
        return;
    }
    // The list holds weak pointers; finished or freed groups are swept out here, or it would grow
    // with each timed block.
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                  [](const auto& w) {
                                      auto g = w.lock();
                                      return !g || g->done;
                                  }),
                   pending_.end());
    pending_.push_back(group);
    // The task holds the group strongly, which keeps it alive to its end: a delay of 0.2 and a
    // duration of 0.3 complete after 0.5.
    dispatch::after(total, dispatch::mainQueue(), [group] { complete(group); });
}

bool Animator::isRunning() const
{
    const double now = dispatch::clock()->now();
    return std::any_of(pending_.begin(), pending_.end(), [now](const auto& weak) {
        const auto group = weak.lock();
        // The delay counts as running: a group started at 10 with delay 0.2 and duration 0.3 runs
        // until 10.5.
        return group && !group->done && !group->cancelled && now < group->start + group->delay + group->duration;
    });
}

void Animator::discardPending()
{
    for (const auto& weak : pending_) {
        if (auto group = weak.lock()) {
            // The scheduled task still comes due later; this flag makes it return without calling
            // anything.
            group->done = true;
            group->completion = nullptr;
        }
    }
    pending_.clear();
}

double Animator::ease(AnimationCurve curve, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    switch (curve) {
    case AnimationCurve::Linear: return t;
    case AnimationCurve::EaseIn: return t * t;
    case AnimationCurve::EaseOut: return 1 - (1 - t) * (1 - t);
    // Two parabolas that meet at 0.5: t = 0.25 gives 0.125 and t = 0.75 gives 0.875.
    case AnimationCurve::EaseInOut: return t < 0.5 ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t);
    }
    return t;
}

static double mix(double a, double b, double p) { return a + (b - a) * p; }

AnimatedValue Animator::interpolate(const AnimatedValue& from, const AnimatedValue& to, double p)
{
    // Values of different kinds cannot be mixed, so the result is the end value whatever p is.
    if (from.index() != to.index()) return to;
    if (auto* a = std::get_if<double>(&from)) return mix(*a, std::get<double>(to), p);
    if (auto* a = std::get_if<gfx::Point>(&from)) {
        const auto& b = std::get<gfx::Point>(to);
        return gfx::Point{mix(a->x, b.x, p), mix(a->y, b.y, p)};
    }
    if (auto* a = std::get_if<gfx::Rect>(&from)) {
        const auto& b = std::get<gfx::Rect>(to);
        return gfx::Rect{mix(a->origin.x, b.origin.x, p), mix(a->origin.y, b.origin.y, p),
                         mix(a->size.width, b.size.width, p), mix(a->size.height, b.size.height, p)};
    }
    if (auto* a = std::get_if<gfx::AffineTransform>(&from)) {
        const auto& b = std::get<gfx::AffineTransform>(to);
        // Each matrix entry is mixed on its own; the transform is not split into rotation and
        // scale.
        return gfx::AffineTransform{mix(a->a, b.a, p), mix(a->b, b.b, p), mix(a->c, b.c, p),
                                    mix(a->d, b.d, p), mix(a->tx, b.tx, p), mix(a->ty, b.ty, p)};
    }
    // Colour is what remains after the tests above. A new kind of value needs its own branch
    // before this line, or std::get throws.
    const auto& a = std::get<gfx::Color>(from);
    const auto& b = std::get<gfx::Color>(to);
    return gfx::Color::rgb(mix(a.red(), b.red(), p), mix(a.green(), b.green(), p), mix(a.blue(), b.blue(), p),
                           mix(a.alpha(), b.alpha(), p));
}

}  // namespace ui
