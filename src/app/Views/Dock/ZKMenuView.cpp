#include "app/Views/Dock/ZKMenuView.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "app/Helpers/AppHelpers.h"
#include "app/Models/AppPayloads.h"
#include "app/Views/Dock/ZKDockItem.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/categories/UIColorAdditions.h"

namespace {

constexpr double kMenuItemSide = 71;

// The number a dock notification carries as its object; none when it carries no number.
std::optional<std::int64_t> dockNotificationNumber(const ns::Notification& notification)
{
    const auto number = std::dynamic_pointer_cast<AppNumber>(notification.object);
    if (!number) return std::nullopt;
    return number->value;
}

}  // namespace

ZKMenuItemView::ZKMenuItemView(const gfx::Rect& frame) : ui::Button(frame)
{
    titleLabel()->setFont(gfx::Font::systemFont(12));
    titleLabel()->setTextAlignment(gfx::TextAlignment::Center);
    setTitleColor(UIColorAdditions::colorWithHexString("bababa"), ui::ControlStateNormal);
    setTitleColor(UIColorAdditions::colorWithHexString("007aff"), ui::ControlStateSelected);
    setBackgroundImage(skinImage("tabbar_separate_selected_bg").stretchable(10, 0), ui::ControlStateSelected);
    auto& center = ns::NotificationCenter::defaultCenter();
    center.addObserver(this, [this](const ns::Notification& n) { updateBadge(n); }, kUpdateTabUnreadCountNotification);
    center.addObserver(this, [this](const ns::Notification& n) { updateMucBadge(n); },
                       kUpdateTabMucUnreadCountNotification);
}

ZKMenuItemView::~ZKMenuItemView() { ns::NotificationCenter::defaultCenter().removeObserver(this); }

void ZKMenuItemView::setDockItem(std::shared_ptr<ZKDockItem> item)
{
    dockItem_ = std::move(item);
    if (!dockItem_) return;
    setImage(skinImage(dockItem_->icon), ui::ControlStateNormal);
    if (!dockItem_->highlightIcon.empty()) setImage(skinImage(dockItem_->highlightIcon), ui::ControlStateSelected);
    setTitle(dockItem_->title, ui::ControlStateNormal);
}

gfx::Rect ZKMenuItemView::titleRectForContentRect(const gfx::Rect&) const { return {0, 44, kMenuItemSide, 20}; }

gfx::Rect ZKMenuItemView::imageRectForContentRect(const gfx::Rect&) const
{
    const gfx::Size size = currentImage().size();
    const gfx::Rect area{0, -1, kMenuItemSide, kMenuItemSide};
    return {area.origin.x + (area.width() - size.width) / 2, area.origin.y + (area.height() - size.height) / 2, size.width,
            size.height};
}

void ZKMenuItemView::updateBadge(const ns::Notification& notification)
{
    storeBadge(notification, "ZKMsgViewController");
}

void ZKMenuItemView::updateMucBadge(const ns::Notification& notification)
{
    storeBadge(notification, "MucMsgViewController");
}

void ZKMenuItemView::storeBadge(const ns::Notification& notification, const char* className)
{
    // The item is set once, on the main thread, before the view is shown.
    const auto item = dockItem_;
    if (!item || !item->badgeEnabled) return;
    if (item->className == className) {
        badgeValue_.store(int(dockNotificationNumber(notification).value_or(0)));
    }
    std::weak_ptr<ns::Object> weak = weak_from_this();
    dispatch::mainQueue().async([weak] {
        if (const auto self = std::static_pointer_cast<ZKMenuItemView>(weak.lock())) self->setNeedsLayout();
    });
}

void ZKMenuItemView::layoutSubviews()
{
    ui::Button::layoutSubviews();
    const bool shown = dockItem_ && dockItem_->badgeEnabled && badgeValue_.load() != 0;
    if (!shown) {
        if (badgeView_) badgeView_->setHidden(true);
        return;
    }
    if (!badgeView_) {
        badgeView_ = std::make_shared<ui::ImageView>(skinImage("msg_cell_badge"));
        addSubview(badgeView_);
    }
    const gfx::Rect icon = imageRectForContentRect(bounds());
    const gfx::Size size = badgeView_->image().size();
    badgeView_->setFrame({icon.maxX() - 20, icon.origin.y + 10, size.width, size.height});
    badgeView_->setHidden(false);
    bringSubviewToFront(badgeView_.get());
}

ZKMenuView::ZKMenuView() : ZKView(gfx::Rect{})
{
    dockItems_ = upperDockItems();
    for (std::size_t i = 0; i < dockItems_.size(); ++i) {
        auto itemView = std::make_shared<ZKMenuItemView>(gfx::Rect{0, kItemPitch * double(i), kMenuItemSide, kMenuItemSide});
        itemView->setDockItem(dockItems_[i]);
        itemView->setSelected(i == 0);
        ZKMenuItemView* raw = itemView.get();
        itemView->addTarget(this, "menuItemPressed:", ui::ControlEventTouchUpInside,
                            [this, raw](ui::Control&, const ui::Event*) { menuItemPressed(*raw); });
        addSubview(itemView);
        if (i == 0) currentItemView_ = itemView;
    }
    ns::NotificationCenter::defaultCenter().addObserver(
        this, [this](const ns::Notification& n) { dockItemHandler(n); }, kSelectedDockMenuItemNotification);
}

ZKMenuView::~ZKMenuView() { ns::NotificationCenter::defaultCenter().removeObserver(this); }

std::vector<std::shared_ptr<ZKMenuItemView>> ZKMenuView::itemViews() const
{
    std::vector<std::shared_ptr<ZKMenuItemView>> views;
    for (const auto& view : subviews()) {
        if (auto item = std::dynamic_pointer_cast<ZKMenuItemView>(view)) views.push_back(std::move(item));
    }
    return views;
}

void ZKMenuView::select(const std::shared_ptr<ZKMenuItemView>& itemView)
{
    if (!itemView) return;
    if (currentItemView_) currentItemView_->setSelected(false);
    currentItemView_ = itemView;
    currentItemView_->setSelected(true);
}

void ZKMenuView::menuItemPressed(ZKMenuItemView& itemView)
{
    select(std::static_pointer_cast<ZKMenuItemView>(itemView.sharedFromThis()));
    if (menuItemHandler) menuItemHandler(itemView.dockItem());
}

void ZKMenuView::rotateToOrientation(int)
{
    setFrame({0, 190, kMenuItemSide, kItemPitch * double(dockItems_.size())});
}

void ZKMenuView::dockItemHandler(const ns::Notification& notification)
{
    const auto number = dockNotificationNumber(notification);
    if (!number) return;
    const std::int64_t index = *number;
    std::weak_ptr<ns::Object> weak = weak_from_this();
    // Through a worker to the main queue, so that a poster on the main thread has finished its
    // own switch first.
    dispatch::globalQueue().async([weak, index] {
        dispatch::mainQueue().async([weak, index] {
            const auto self = std::static_pointer_cast<ZKMenuView>(weak.lock());
            if (!self) return;
            const auto views = self->itemViews();
            if (index >= 0 && std::size_t(index) < views.size()) self->select(views[std::size_t(index)]);
        });
    });
}
