#include "platform/ui/Layer.h"

#include <algorithm>
#include <cmath>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/graphics/Context.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/View.h"

namespace ui {

struct Layer::Transition {
    TransitionEdge from = TransitionEdge::Bottom;
    double start = 0;
    double duration = 0;
    AnimationCurve curve = AnimationCurve::EaseInOut;
    std::function<void(bool)> didStop;
    bool done = false;
};

Layer::~Layer()
{
    // The stop callback may refer to the layer's owner: a layer going away stops silently.
    if (transition_) transition_->done = true;
    for (const auto& sub : sublayers_) sub->superlayer_ = nullptr;
}

void Layer::addPushTransition(TransitionEdge from, double duration, AnimationCurve curve,
                              std::function<void(bool finished)> didStop)
{
    stopTransition(false);
    if (!std::isfinite(duration) || duration <= 0 || !Animator::clockIsManual() || !Animator::shared().isEnabled()) {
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
        if (!t || t->done) return;
        stopTransition(true);
    });
}

// Ends the running transition (if any) and runs its stop callback once.
void Layer::stopTransition(bool finished)
{
    if (!transition_) return;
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

void Layer::setMasksToBounds(bool masks)
{
    if (owner_) owner_->setClipsToBounds(masks);
}

void Layer::removeAllAnimations()
{
    if (owner_) owner_->removeAllAnimations();
    stopTransition(false);
}

gfx::Rect Layer::frame() const { return owner_ ? owner_->frame() : frame_; }

void Layer::setFrame(const gfx::Rect& frame)
{
    if (owner_) {
        owner_->setFrame(frame);
        return;
    }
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
    opacity_ = std::isnan(opacity) ? 1 : std::clamp(opacity, 0.0, 1.0);
    setNeedsDisplay();
}

void Layer::insertSublayeratIndex(const std::shared_ptr<Layer>& layer, std::size_t index)
{
    if (!layer || layer.get() == this) return;
    for (const Layer* l = superlayer_; l; l = l->superlayer_) {
        if (l == layer.get()) return;
    }
    auto keep = layer;
    layer->removeFromSuperlayer();
    sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(std::min(index, sublayers_.size())), layer);
    layer->superlayer_ = this;
    setNeedsDisplay();
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer)
{
    insertSublayeratIndex(layer, layer && layer->superlayer_ == this ? sublayers_.size() - 1 : sublayers_.size());
}

void Layer::replaceSublayerwith(const Layer* old, const std::shared_ptr<Layer>& replacement)
{
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [&](const auto& l) { return l.get() == old; });
    if (it == sublayers_.end() || !replacement) return;
    const auto index = static_cast<std::size_t>(it - sublayers_.begin());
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
    parent->setNeedsDisplay();
}

void Layer::drawInContext(gfx::Context&) {}

void Layer::render(gfx::Context& context) const
{
    if (hidden_ || opacity_ < 0.01) return;
    context.save();
    context.translate(frame_.origin.x, frame_.origin.y);
    const bool group = opacity_ < 1;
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
    context.save();
    const_cast<Layer*>(this)->drawInContext(context);
    context.restore();
    renderSublayers(context);
    if (borderWidth_ > 0) {
        context.setStrokeColor(borderColor_);
        context.setLineWidth(borderWidth_);
        context.beginPath();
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
