#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/Geometry.h"

namespace ui {

class View;
class Window;

// The toolkit's standard edit actions, by selector name.
inline constexpr std::string_view kActionCut = "cut:";
inline constexpr std::string_view kActionCopy = "copy:";
inline constexpr std::string_view kActionPaste = "paste:";
inline constexpr std::string_view kActionSelect = "select:";
inline constexpr std::string_view kActionSelectAll = "selectAll:";
inline constexpr std::string_view kActionDelete = "delete:";

// An item of the edit menu: its title and the action it sends to the first responder.
struct MenuItem {
    std::string title;
    std::string action;
};

// The shared edit menu: a row of items shown above (or below, when there is no room) a target
// rectangle in a view, in a window above everything. The items are the standard actions and
// the custom menuItems that the first responder offers (canPerformActionwithSender); with
// none, the menu does not show. Tapping an item hides the menu and sends its action to the
// first responder; a touch anywhere else hides it and goes on to what lies below.
// Will/did show and hide notifications are posted (object: none) on the default centre.
// Main thread only.
class MenuController {
public:
    static constexpr std::string_view kWillShowMenuNotification = "UIMenuControllerWillShowMenuNotification";
    static constexpr std::string_view kDidShowMenuNotification = "UIMenuControllerDidShowMenuNotification";
    static constexpr std::string_view kWillHideMenuNotification = "UIMenuControllerWillHideMenuNotification";
    static constexpr std::string_view kDidHideMenuNotification = "UIMenuControllerDidHideMenuNotification";
    static constexpr double kItemHeight = 36;

    static MenuController& sharedMenuController();

    bool isMenuVisible() const { return visible_; }
    void setMenuVisible(bool visible) { setMenuVisibleanimated(visible, false); }
    void setMenuVisibleanimated(bool visible, bool animated);
    // `view` is held weakly; the rectangle is in its coordinates.
    void setTargetRectinView(const gfx::Rect& rect, View* view);
    const std::vector<MenuItem>& menuItems() const { return customItems_; }
    void setMenuItems(std::vector<MenuItem> items) { customItems_ = std::move(items); }
    // Asks the first responder again which items it offers; a shown menu is rebuilt (and
    // hidden when nothing is left).
    void update();
    // The items shown now (empty when hidden).
    const std::vector<MenuItem>& visibleItems() const { return shown_; }
    // The menu's frame on the screen (empty when hidden).
    gfx::Rect menuFrame() const;
    // Sends the shown item's action to the first responder, as a tap on it does.
    void performItem(std::size_t index);

    // Hides the menu without notifications and forgets the target and items (between tests).
    void reset();

private:
    MenuController() = default;
    std::vector<MenuItem> offeredItems() const;
    void build();
    void hide(bool notify);

    bool visible_ = false;
    gfx::Rect targetRect_;
    std::weak_ptr<View> targetView_;
    std::vector<MenuItem> customItems_;
    std::vector<MenuItem> shown_;
    std::shared_ptr<Window> window_;
};

}  // namespace ui
