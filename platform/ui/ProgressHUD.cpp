/*
 * Keeps a dark box over a view and times its coming and going with a generation counter: show,
 * hide and hideafterDelay raise it, and the end of a fade or a delay acts only if the number it
 * captured is still current. The setters for content and position store their value and mark the
 * layout stale; layoutSubviews then places picture and text and works out box_, which drawRect
 * fills. Hiding ends in done, which hides the view, detaches it if asked and tells the delegate
 * last.
 */
#include "platform/ui/ProgressHUD.h"

#include <algorithm>

#include "platform/dispatch/Dispatch.h"
#include "platform/graphics/Context.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Label.h"

namespace ui {

namespace {

constexpr double kHudCornerRadius = 10;
constexpr double kHudPadding = 4;  // between the picture and the text

}  // namespace

// Starts fully transparent, and show brings the alpha up. The flexible width and height let the
// HUD follow its superview when that is resized.
ProgressHUD::ProgressHUD(View& view) : View(view.bounds())
{
    setOpaque(false);
    setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    setAlpha(0);
    indicator_ = std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::WhiteLarge);
    addSubview(indicator_);
    label_ = std::make_shared<Label>();
    label_->setFont(gfx::Font::boldSystemFont(16));
    label_->setTextColor(gfx::Color::whiteColor());
    label_->setTextAlignment(gfx::TextAlignment::Center);
    label_->setBackgroundColor(std::nullopt);
    addSubview(label_);
}

ProgressHUD::~ProgressHUD() = default;

std::shared_ptr<ProgressHUD> ProgressHUD::showHUDAddedToanimated(View& view, bool animated)
{
    auto hud = std::make_shared<ProgressHUD>(view);
    view.addSubview(hud);
    hud->show(animated);
    return hud;
}

std::shared_ptr<ProgressHUD> ProgressHUD::HUDForView(View& view)
{
    const auto& subs = view.subviews();
    // Walks from the back of the list, where the topmost subviews are, so of two HUDs the one
    // added last is found.
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
        if (auto hud = std::dynamic_pointer_cast<ProgressHUD>(*it)) return hud;
    }
    return nullptr;
}

bool ProgressHUD::hideHUDForViewanimated(View& view, bool animated)
{
    auto hud = HUDForView(view);
    if (!hud) return false;
    // Must come before hide: without animation hide runs done at once, and done reads this flag.
    hud->setRemoveFromSuperViewOnHide(true);
    hud->hide(animated);
    return true;
}

void ProgressHUD::setMode(ProgressHUDMode mode)
{
    mode_ = mode;
    setNeedsLayout();
}

const std::string& ProgressHUD::labelText() const { return label_->text(); }

void ProgressHUD::setLabelText(std::string text)
{
    label_->setText(std::move(text));
    setNeedsLayout();
}

void ProgressHUD::setCustomView(std::shared_ptr<View> view)
{
    // The old view leaves before the new one comes in. Null only removes it, after which the
    // custom mode shows just the text.
    if (customView_) customView_->removeFromSuperview();
    customView_ = std::move(view);
    if (customView_) addSubview(customView_);
    setNeedsLayout();
}

void ProgressHUD::setMargin(double margin)
{
    margin_ = margin;
    setNeedsLayout();
}

void ProgressHUD::setXOffset(double offset)
{
    xOffset_ = offset;
    setNeedsLayout();
}

void ProgressHUD::setYOffset(double offset)
{
    yOffset_ = offset;
    setNeedsLayout();
}

void ProgressHUD::layoutSubviews()
{
    const gfx::Rect b = bounds();
    View* picture = nullptr;
    indicator_->setHidden(mode_ != ProgressHUDMode::Indeterminate);
    if (mode_ == ProgressHUDMode::Indeterminate) {
        picture = indicator_.get();
        indicator_->startAnimating();
    } else {
        indicator_->stopAnimating();
    }
    if (customView_) customView_->setHidden(mode_ != ProgressHUDMode::CustomView);
    if (mode_ == ProgressHUDMode::CustomView && customView_) picture = customView_.get();
    const bool hasText = !label_->text().empty();
    label_->setHidden(!hasText);
    // Four margins come off: two inside the box and two that keep it away from the HUD's sides. A
    // HUD 320 wide with a margin of 20 leaves at most 240 for the text, and so a box of at most
    // 280.
    const gfx::Size textSize = hasText ? label_->sizeThatFits({b.width() - 4 * margin_, 0}) : gfx::Size{};
    const gfx::Size pictureSize = picture ? picture->frame().size : gfx::Size{};
    const double gap = picture && hasText ? kHudPadding : 0;
    const double contentW = std::min(std::max(textSize.width, pictureSize.width), b.width() - 4 * margin_);
    // With a 40 x 40 picture, a 100 x 20 text and a margin of 20, the content is 100 x 64 (40 + 4
    // + 20) and the box 140 x 104. Without a picture or without text the gap is 0.
    const double contentH = pictureSize.height + gap + textSize.height;
    const double boxW = contentW + 2 * margin_, boxH = contentH + 2 * margin_;
    box_ = {std::round(b.midX() - boxW / 2 + xOffset_), std::round(b.midY() - boxH / 2 + yOffset_), boxW, boxH};
    double y = box_.minY() + margin_;
    if (picture) {
        picture->setFrame({std::round(box_.midX() - pictureSize.width / 2), y, pictureSize.width, pictureSize.height});
        y += pictureSize.height + gap;
    }
    if (hasText) label_->setFrame({box_.midX() - contentW / 2, y, contentW, textSize.height});
    // The box is painted, not a subview, so moving it needs a redraw.
    setNeedsDisplay();
}

void ProgressHUD::drawRect(gfx::Context& context, const gfx::Rect&)
{
    context.setFillColor(gfx::Color::white(0, 0.8));
    context.beginPath();
    context.addRoundedRect(box_, kHudCornerRadius);
    context.fillPath();
}

void ProgressHUD::show(bool animated)
{
    // Outdates a pending delayed hide and the end of a fade-out under way, either of which would
    // hide the HUD just shown again.
    ++generation_;
    showing_ = true;
    setHidden(false);
    setNeedsLayout();
    // Laying out now, before the fade, keeps the frames set by layoutSubviews out of the animation
    // block.
    layoutIfNeeded();
    if (animated) {
        View::animate(kAnimationDuration, [this] { setAlpha(1); });
    } else {
        View::performWithoutAnimation([this] { setAlpha(1); });
    }
}

void ProgressHUD::done()
{
    auto self = sharedFromThis();  // the superview's reference may be the last
    setHidden(true);
    indicator_->stopAnimating();
    if (removeOnHide_) removeFromSuperview();
    if (auto d = delegate()) d->hudWasHidden(*this);
}

void ProgressHUD::hide(bool animated)
{
    ++generation_;
    if (!showing_) return;
    showing_ = false;
    const unsigned generation = generation_;
    std::weak_ptr<ns::Object> weak = weak_from_this();
    // Holds the HUD weakly, so a fade does not keep it alive. If hide ran at generation 5 and a
    // show made it 6, the end of the fade finds the numbers unequal and leaves the HUD alone.
    auto finish = [weak, generation](bool) {
        auto self = std::static_pointer_cast<ProgressHUD>(weak.lock());
        if (self && self->generation_ == generation) self->done();
    };
    if (animated) {
        View::animate(kAnimationDuration, [this] { setAlpha(0); }, std::move(finish));
    } else {
        View::performWithoutAnimation([this] { setAlpha(0); });
        // Called directly, so the delegate has been told by the time an unanimated hide returns.
        finish(true);
    }
}

void ProgressHUD::hideafterDelay(bool animated, double delay)
{
    // A second delayed hide takes a new number and so replaces the first.
    const unsigned generation = ++generation_;
    std::weak_ptr<ns::Object> weak = weak_from_this();
    dispatch::after(delay, dispatch::mainQueue(), [weak, generation, animated] {
        auto self = std::static_pointer_cast<ProgressHUD>(weak.lock());
        if (self && self->generation_ == generation) self->hide(animated);
    });
}

void ProgressHUD::showWhileExecuting(std::function<void()> work, bool animated)
{
    show(animated);
    auto self = std::static_pointer_cast<ProgressHUD>(sharedFromThis());
    // Mutable, so that the lambda can move its own reference out and leave none to be destroyed on
    // the worker thread.
    dispatch::globalQueue().async([self, work = std::move(work), animated]() mutable {
        // Empty work is allowed; the HUD then hides as soon as the main queue gets to it.
        if (work) work();
        // The reference goes to the main queue whole: the HUD must never be released here.
        auto hud = std::move(self);
        dispatch::mainQueue().async([hud = std::move(hud), animated] { hud->hide(animated); });
    });
}

}  // namespace ui
