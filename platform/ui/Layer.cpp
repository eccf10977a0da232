/*
 * Keeps a tree of layers, draws those without a view, and runs their push transitions and keyed
 * animations. A layer with an owner passes its geometry, visibility and background on to that
 * view; one without keeps them in its own fields, which render reads. Redraw requests climb to the
 * root layer and reach its view. Animations are evaluated from the dispatch clock whenever a value
 * is asked for, so nothing is stored per frame. A shared set of layers with keyed animations must
 * follow each change to a layer's list, hence the noteKeyedAnimations calls.
 */
#include "platform/ui/Layer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/graphics/Context.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/View.h"

namespace ui {

// One run of a push. It is shared so that the end timer can watch it weakly, and `done` guarantees
// that the stop callback runs at most once.
struct Layer::Transition {
    TransitionEdge from = TransitionEdge::Bottom;
    double start = 0;
    double duration = 0;
    AnimationCurve curve = AnimationCurve::EaseInOut;
    std::function<void(bool)> didStop;
    bool done = false;
};

namespace {

// The layers that hold keyed animations, so that the renderer can ask whether one is shown
// without walking every window. Main thread only, as the layers are.
std::set<const Layer*>& layersWithKeyedAnimations()
{
    static std::set<const Layer*> layers;
    return layers;
}

}  // namespace

bool BasicAnimation::repeatsForever() const
{
    // The largest float counts as endless too, as callers may use it in place of infinity.
    return std::isinf(repeatCount) || repeatCount >= static_cast<double>(std::numeric_limits<float>::max());
}

// The value `elapsed` seconds after the start, or nullopt once the repeats are used up or when the
// duration is unusable. Callers treat nullopt as "over".
std::optional<AnimatedValue> BasicAnimation::valueAt(double elapsed) const
{
    if (!(duration > 0) || !std::isfinite(duration)) return std::nullopt;
    const double cycle = autoreverses ? 2 * duration : duration;
    if (elapsed < 0) elapsed = 0;
    // An autoreversing cycle lasts twice the duration: 2 seconds repeated twice ends at 8.
    if (!repeatsForever() && elapsed >= cycle * std::max(repeatCount, 0.0)) return std::nullopt;
    // With duration 2 and autoreverse, 3 seconds in gives 1.5, which the next line folds back to
    // 0.5, halfway home.
    double t = std::fmod(elapsed, cycle) / duration;
    if (t > 1) t = 2 - t;  // on the way back
    return Animator::interpolate(fromValue, toValue, Animator::ease(curve, t));
}

Layer::~Layer()
{
    // The stop callback may refer to the layer's owner: a layer going away stops silently.
    if (transition_) transition_->done = true;
    // The set holds raw pointers, so a dying layer must leave it. Sublayers can outlive their
    // parent through other owners, so their back pointers are cleared as well.
    layersWithKeyedAnimations().erase(this);
    for (const auto& sub : sublayers_) sub->superlayer_ = nullptr;
}

void Layer::addPushTransition(TransitionEdge from, double duration, AnimationCurve curve,
                              std::function<void(bool finished)> didStop)
{
    // A layer has one transition at a time: the earlier one ends first and its callback gets
    // false.
    stopTransition(false);
    if (!std::isfinite(duration) || duration <= 0 || !Animator::clockIsManual() || !Animator::shared().isEnabled()) {
        // With nothing to animate, the callback still runs, before this call returns, so a caller
        // waiting for the end is not left hanging.
        if (didStop) didStop(true);
        return;
    }
    auto transition = std::make_shared<Transition>();
    transition->from = from;
    transition->start = dispatch::clock()->now();
    transition->duration = duration;
    transition->curve = curve;
    transition->didStop = std::move(didStop);
    transition_ = transition;
    setNeedsDisplay();
    Renderer::setNeedsFrame();
    // The timer holds the transition, not the layer: a layer gone by then has marked it done.
    dispatch::after(duration, dispatch::mainQueue(), [this, weak = std::weak_ptr<Transition>(transition)] {
        const auto t = weak.lock();
        // A transition stopped or replaced earlier is done or gone. `this` must not be touched
        // before this check, since the layer may no longer exist.
        if (!t || t->done) return;
        stopTransition(true);
    });
}

// Ends the running transition (if any) and runs its stop callback once.
void Layer::stopTransition(bool finished)
{
    if (!transition_) return;
    // The transition is detached and marked done before the callback runs, so the callback may
    // start a new one on this layer.
    const auto transition = std::move(transition_);
    transition_.reset();
    if (transition->done) return;
    transition->done = true;
    setNeedsDisplay();
    if (auto didStop = std::move(transition->didStop)) didStop(finished);
}

bool Layer::hasRunningTransition() const { return transition_ && !transition_->done; }

gfx::Size Layer::transitionOffset() const
{
    if (!hasRunningTransition()) return {0, 0};
    const double t = std::clamp((dispatch::clock()->now() - transition_->start) / transition_->duration, 0.0, 1.0);
    // The share of the way still to go: at an eased 0.75, a layer 320 wide coming from the left
    // sits at -80, and it reaches 0 at the end.
    const double left = 1 - Animator::ease(transition_->curve, t);
    const gfx::Rect b = bounds();
    switch (transition_->from) {
    case TransitionEdge::Left: return {-b.width() * left, 0};
    case TransitionEdge::Right: return {b.width() * left, 0};
    case TransitionEdge::Top: return {0, -b.height() * left};
    case TransitionEdge::Bottom: return {0, b.height() * left};
    }
    return {0, 0};
}

void Layer::setNeedsDisplay()
{
    // A sublayer redraws with the view whose layer tree holds it.
    const Layer* root = this;
    while (root->superlayer_) root = root->superlayer_;
    if (root->owner_) root->owner_->setNeedsDisplay();
}

void Layer::setCornerRadius(double radius)
{
    // NaN and infinity become 0, as do negative radii, so drawing gets a usable number.
    cornerRadius_ = std::isfinite(radius) ? std::max(0.0, radius) : 0;
    setNeedsDisplay();
}

void Layer::setBorderWidth(double width)
{
    borderWidth_ = std::isfinite(width) ? std::max(0.0, width) : 0;
    setNeedsDisplay();
}

void Layer::setBorderColor(gfx::Color color)
{
    borderColor_ = color;
    setNeedsDisplay();
}

bool Layer::masksToBounds() const { return owner_ ? owner_->clipsToBounds() : false; }

// Clipping belongs to the owning view; on a layer without one the call does nothing and
// masksToBounds stays false.
void Layer::setMasksToBounds(bool masks)
{
    if (owner_) owner_->setClipsToBounds(masks);
}

void Layer::removeAllAnimations()
{
    if (owner_) owner_->removeAllAnimations();
    stopTransition(false);
    if (!keyedAnimations_.empty()) {
        keyedAnimations_.clear();
        noteKeyedAnimations();
        setNeedsDisplay();
    }
}

void Layer::addAnimationforKey(const BasicAnimation& animation, const std::string& key)
{
    if (key.empty() || !(animation.duration > 0) || !std::isfinite(animation.duration)) return;
    // The layer animates its own copy, stamped with the current time, so later changes to the
    // caller's object have no effect.
    auto copy = std::make_shared<BasicAnimation>(animation);
    copy->beginTime = dispatch::clock()->now();
    // Replacing a key also moves it to the end of the list, where animatedValueForKeyPath looks
    // first.
    std::erase_if(keyedAnimations_, [&](const auto& entry) { return entry.first == key; });
    keyedAnimations_.emplace_back(key, std::move(copy));
    noteKeyedAnimations();
    setNeedsDisplay();
}

std::shared_ptr<const BasicAnimation> Layer::animationForKey(const std::string& key) const
{
    pruneKeyedAnimations();
    for (const auto& [k, animation] : keyedAnimations_)
        if (k == key) return animation;
    return nullptr;
}

void Layer::removeAnimationForKey(const std::string& key)
{
    const auto removed = std::erase_if(keyedAnimations_, [&](const auto& entry) { return entry.first == key; });
    if (removed == 0) return;
    noteKeyedAnimations();
    setNeedsDisplay();
}

std::vector<std::string> Layer::animationKeys() const
{
    pruneKeyedAnimations();
    std::vector<std::string> keys;
    for (const auto& entry : keyedAnimations_) keys.push_back(entry.first);
    return keys;
}

std::optional<AnimatedValue> Layer::animatedValueForKeyPath(const std::string& keyPath) const
{
    if (keyedAnimations_.empty()) return std::nullopt;
    const double now = dispatch::clock()->now();
    // Newest first: the latest animation of a key path wins, and when it is over an older one
    // still running shows through.
    for (auto it = keyedAnimations_.rbegin(); it != keyedAnimations_.rend(); ++it) {
        const BasicAnimation& a = *it->second;
        if (a.keyPath != keyPath) continue;
        if (auto value = a.valueAt(now - a.beginTime)) return value;
    }
    return std::nullopt;
}

// Drops the finite animations that are over.
void Layer::pruneKeyedAnimations() const
{
    if (keyedAnimations_.empty()) return;
    const double now = dispatch::clock()->now();
    // An animation is over when valueAt has no value for the current time, so endless ones stay
    // until removed.
    const auto removed = std::erase_if(keyedAnimations_, [now](const auto& entry) {
        return !entry.second->valueAt(now - entry.second->beginTime).has_value();
    });
    if (removed > 0) noteKeyedAnimations();
}

// Brings the shared set in line with this layer's list; it has to follow whatever fills or empties
// that list.
void Layer::noteKeyedAnimations() const
{
    if (keyedAnimations_.empty()) layersWithKeyedAnimations().erase(this);
    else layersWithKeyedAnimations().insert(this);
}

bool Layer::anyKeyedAnimationShown()
{
    // Copied: pruning below may change the set.
    const std::vector<const Layer*> layers(layersWithKeyedAnimations().begin(), layersWithKeyedAnimations().end());
    for (const Layer* layer : layers) {
        layer->pruneKeyedAnimations();
        if (layer->keyedAnimations_.empty()) continue;
        const Layer* root = layer;
        while (root->superlayer_) root = root->superlayer_;
        // A layer counts as shown only if its root layer's view is in a window and neither that
        // view nor any ancestor is hidden.
        if (!root->owner_ || !root->owner_->window()) continue;
        bool shown = true;
        for (const View* v = root->owner_; v && shown; v = v->superview()) shown = !v->isHidden();
        if (shown) return true;
    }
    return false;
}

gfx::Rect Layer::frame() const { return owner_ ? owner_->frame() : frame_; }

void Layer::setFrame(const gfx::Rect& frame)
{
    if (owner_) {
        owner_->setFrame(frame);
        return;
    }
    // Standardizing turns a negative width or height into a positive one with the origin moved to
    // match.
    frame_ = frame.standardized();
    setNeedsDisplay();
}

gfx::Rect Layer::bounds() const { return owner_ ? owner_->bounds() : gfx::Rect{{0, 0}, frame_.size}; }

void Layer::setBackgroundColor(std::optional<gfx::Color> color)
{
    if (owner_) {
        owner_->setBackgroundColor(color);
        return;
    }
    backgroundColor_ = color;
    setNeedsDisplay();
}

void Layer::setHidden(bool hidden)
{
    if (owner_) {
        owner_->setHidden(hidden);
        return;
    }
    hidden_ = hidden;
    setNeedsDisplay();
}

void Layer::setOpacity(double opacity)
{
    if (owner_) {
        owner_->setAlpha(opacity);
        return;
    }
    // Clamping would let NaN through, so it is caught first and means opaque.
    opacity_ = std::isnan(opacity) ? 1 : std::clamp(opacity, 0.0, 1.0);
    setNeedsDisplay();
}

void Layer::insertSublayeratIndex(const std::shared_ptr<Layer>& layer, std::size_t index)
{
    if (!layer || layer.get() == this) return;
    // Inserting an ancestor would close a loop, and the walks up to the root would never end.
    for (const Layer* l = superlayer_; l; l = l->superlayer_) {
        if (l == layer.get()) return;
    }
    auto keep = layer;
    layer->removeFromSuperlayer();
    // The index applies to the list after the layer has left its old place; one beyond the end
    // appends.
    sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(std::min(index, sublayers_.size())), layer);
    layer->superlayer_ = this;
    setNeedsDisplay();
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer)
{
    // A layer already here is first removed, which shortens the list by one: of three sublayers,
    // the moved one goes back in at 2.
    insertSublayeratIndex(layer, layer && layer->superlayer_ == this ? sublayers_.size() - 1 : sublayers_.size());
}

void Layer::replaceSublayerwith(const Layer* old, const std::shared_ptr<Layer>& replacement)
{
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [&](const auto& l) { return l.get() == old; });
    if (it == sublayers_.end() || !replacement) return;
    const auto index = static_cast<std::size_t>(it - sublayers_.begin());
    // This reference keeps the old layer alive past the erase, so that its back pointer can still
    // be cleared.
    auto gone = *it;
    sublayers_.erase(it);
    gone->superlayer_ = nullptr;
    insertSublayeratIndex(replacement, index);
}

void Layer::removeFromSuperlayer()
{
    Layer* parent = superlayer_;
    if (!parent) return;
    auto& list = parent->sublayers_;
    list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& l) { return l.get() == this; }), list.end());
    superlayer_ = nullptr;
    // The redraw goes through the former parent, because the detached layer no longer has a path
    // to the view.
    parent->setNeedsDisplay();
}

void Layer::drawInContext(gfx::Context&) {}

// Draws in the order background, own content, sublayers, border, so the border lies over the
// sublayers. Positions come from the layer's own frame, with drawing moved to its origin.
void Layer::render(gfx::Context& context) const
{
    if (hidden_ || opacity_ < 0.01) return;
    context.save();
    context.translate(frame_.origin.x, frame_.origin.y);
    const bool group = opacity_ < 1;
    // Grouping fades the finished picture as a whole; otherwise overlapping parts would show
    // through one another.
    if (group) {
        context.setAlpha(opacity_);
        context.beginTransparencyLayer();
    }
    const gfx::Rect b{{0, 0}, frame_.size};
    if (backgroundColor_ && backgroundColor_->alpha() > 0) {
        context.setFillColor(*backgroundColor_);
        context.beginPath();
        context.addRoundedRect(b, cornerRadius_);
        context.fillPath();
    }
    // State that drawInContext changes is undone here, before the sublayers and border are drawn.
    context.save();
    const_cast<Layer*>(this)->drawInContext(context);
    context.restore();
    renderSublayers(context);
    if (borderWidth_ > 0) {
        context.setStrokeColor(borderColor_);
        context.setLineWidth(borderWidth_);
        context.beginPath();
        // A stroke straddles its path, so the path moves in by half the width: a border of 4 with
        // radius 10 follows radius 8 at inset 2, and its outer edge meets the bounds.
        context.addRoundedRect(b.insetBy(borderWidth_ / 2, borderWidth_ / 2), std::max(0.0, cornerRadius_ - borderWidth_ / 2));
        context.strokePath();
    }
    if (group) context.endTransparencyLayer();
    context.restore();
}

void Layer::renderSublayers(gfx::Context& context) const
{
    for (const auto& sub : sublayers_) sub->render(context);
}

}  // namespace ui
