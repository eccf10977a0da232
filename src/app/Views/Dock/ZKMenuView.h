#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "app/Views/ZKView.h"
#include "platform/ui/Button.h"

namespace ns {
struct Notification;
}
namespace ui {
class ImageView;
}
class ZKDockItem;

// One item of the dock's upper menu: its icon centred in the top 71 points, its title in a
// 20-point line at y 44, and, selected, the highlight icon, the blue title and the selection
// background. Pressing gives no look of its own. A badge-enabled item marks unread messages
// with the badge picture (a mark only: any count but 0 shows it).
//
// Badge counts come by notification from any thread: the count is stored there and the mark is
// placed on the main queue. Held by std::shared_ptr; main thread otherwise.
class ZKMenuItemView : public ui::Button {
public:
    static constexpr const char* kUpdateTabUnreadCountNotification = "kUpdateTabUnreadCountNotification";
    static constexpr const char* kUpdateTabMucUnreadCountNotification = "kUpdateTabMucUnreadCountNotification";

    explicit ZKMenuItemView(const gfx::Rect& frame);
    ~ZKMenuItemView() override;
    const char* className() const override { return "ZKMenuItemView"; }

    const std::shared_ptr<ZKDockItem>& dockItem() const { return dockItem_; }
    // Takes the item and sets the pictures and the title of both looks.
    void setDockItem(std::shared_ptr<ZKDockItem> item);
    // The unread count last received; 0 = no badge.
    int badgeValue() const { return badgeValue_.load(); }
    // The badge picture's view, made when the badge is first shown; null until then.
    const std::shared_ptr<ui::ImageView>& badgeView() const { return badgeView_; }

    // Pressing has no look of its own.
    void setHighlighted(bool) override {}
    // Places the badge (or hides it).
    void layoutSubviews() override;
    gfx::Rect titleRectForContentRect(const gfx::Rect& contentRect) const override;
    gfx::Rect imageRectForContentRect(const gfx::Rect& contentRect) const override;

    void updateBadge(const ns::Notification& notification);
    void updateMucBadge(const ns::Notification& notification);

private:
    void storeBadge(const ns::Notification& notification, const char* className);

    std::shared_ptr<ZKDockItem> dockItem_;
    std::atomic<int> badgeValue_{0};
    std::shared_ptr<ui::ImageView> badgeView_;
};

// The dock's upper menu of four items, one of them always selected (the first at start). A
// press selects the item and hands it to the handler; "kSelectedDockMenuItemNotification" with
// an index selects that item without the handler (the poster has switched the screen already).
class ZKMenuView : public ZKView {
public:
    static constexpr const char* kSelectedDockMenuItemNotification = "kSelectedDockMenuItemNotification";
    static constexpr double kItemPitch = 96;

    ZKMenuView();
    ~ZKMenuView() override;
    const char* className() const override { return "ZKMenuView"; }

    std::function<void(const std::shared_ptr<ZKDockItem>&)> menuItemHandler;

    const std::vector<std::shared_ptr<ZKDockItem>>& dockItems() const { return dockItems_; }
    const std::shared_ptr<ZKMenuItemView>& currentItemView() const { return currentItemView_; }
    // The item views, in order.
    std::vector<std::shared_ptr<ZKMenuItemView>> itemViews() const;

    void menuItemPressed(ZKMenuItemView& itemView);
    void rotateToOrientation(int orientation) override;
    void dockItemHandler(const ns::Notification& notification);

private:
    void select(const std::shared_ptr<ZKMenuItemView>& itemView);

    std::vector<std::shared_ptr<ZKDockItem>> dockItems_;
    std::shared_ptr<ZKMenuItemView> currentItemView_;
};
