/*
 * Keeps what a bar button shows and does, and builds the view for it on demand. The setters for
 * visible properties store the value and call changed(), which refreshes the button if barView()
 * has made one and then tells the bar through changed_. A tap travels from the button through a
 * weak pointer to sendAction(), which runs the stored handler.
 */
#include "platform/ui/BarButtonItem.h"

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace ui {

BarButtonItem::BarButtonItem(std::string title, BarButtonItemStyle style, const void* target, std::string action,
                             Action handler)
    : title_(std::move(title)), style_(style), target_(target), actionName_(std::move(action)),
      handler_(std::move(handler))
{
}

BarButtonItem::BarButtonItem(const gfx::Image& image, BarButtonItemStyle style, const void* target,
                             std::string action, Action handler)
    : image_(image), style_(style), target_(target), actionName_(std::move(action)), handler_(std::move(handler))
{
}

BarButtonItem::BarButtonItem(BarButtonSystemItem item, const void* target, std::string action, Action handler)
    : systemItem_(static_cast<int>(item)), target_(target), actionName_(std::move(action)), handler_(std::move(handler))
{
    // Other system items keep an empty title.
    if (item == BarButtonSystemItem::Done) title_ = "Done";
    if (item == BarButtonSystemItem::Cancel) title_ = "Cancel";
}

BarButtonItem::BarButtonItem(std::shared_ptr<View> customView) : customView_(std::move(customView)) {}

void BarButtonItem::changed()
{
    // The button is updated and resized first, so the bar's handler finds it at its new size.
    if (button_) {
        button_->setTitle(title_, ControlStateNormal);
        button_->setImage(image_, ControlStateNormal);
        button_->setEnabled(enabled_);
        button_->sizeToFit();
    }
    if (changed_) changed_();
}

std::shared_ptr<View> BarButtonItem::barView()
{
    // A custom view wins even over a button made earlier; that button is kept and returns if the
    // custom view is set to null.
    if (customView_) return customView_;
    if (!button_) {
        button_ = std::make_shared<Button>();
        button_->setTitleColor(gfx::Color::rgb(0, 0.48, 1), ControlStateNormal);
        button_->setTitleColor(gfx::Color::lightGrayColor(), ControlStateDisabled);
        button_->titleLabel()->setFont(style_ == BarButtonItemStyle::Done ? gfx::Font::boldSystemFont(17)
                                                                           : gfx::Font::systemFont(17));
        // The button holds the item weakly: the item owns the button.
        std::weak_ptr<ns::Object> weak = weak_from_this();
        // The item must be held by a shared_ptr when this runs, otherwise the weak pointer is
        // empty and taps do nothing.
        button_->addTarget(ControlEventTouchUpInside, [weak](Control&, const Event*) {
            if (auto self = std::static_pointer_cast<BarButtonItem>(weak.lock())) self->sendAction();
        });
        auto keep = std::move(changed_);  // set up the look without telling the bar
        changed();
        changed_ = std::move(keep);
    }
    return button_;
}

void BarButtonItem::setTitle(std::string title)
{
    title_ = std::move(title);
    changed();
}

void BarButtonItem::setImage(const gfx::Image& image)
{
    image_ = image;
    changed();
}

void BarButtonItem::setCustomView(std::shared_ptr<View> view)
{
    customView_ = std::move(view);
    changed();
}

void BarButtonItem::setEnabled(bool enabled)
{
    enabled_ = enabled;
    changed();
}

void BarButtonItem::setTargetAction(const void* target, std::string action, Action handler)
{
    // No changed() here, because nothing the button displays depends on the target, name or
    // handler.
    target_ = target;
    actionName_ = std::move(action);
    handler_ = std::move(handler);
}

void BarButtonItem::sendAction()
{
    if (!enabled_ || !handler_) return;
    auto keep = weak_from_this().lock();  // the action may drop the bar that holds the item
    // Running a copy lets the action call setTargetAction without destroying the function that is
    // executing.
    auto handler = handler_;
    handler(*this);
}

}  // namespace ui
