#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "app/Views/ZKView.h"

namespace ns {
struct Notification;
}
namespace ui {
class Button;
}
class ZKAvatarView;
class ZKDockItem;
class ZKMenuView;
class ZKSwitch;

// The dock's lower menu: one plain button per item (the settings item), its picture as the
// background, the title under it; a press hands the item to the handler without selecting
// anything. Held by std::shared_ptr; main thread only.
class ZKComposeView : public ZKView {
public:
    ZKComposeView();
    const char* className() const override { return "ZKComposeView"; }

    std::function<void(const std::shared_ptr<ZKDockItem>&)> composeItemHandler;
    const std::vector<std::shared_ptr<ZKDockItem>>& dockItems() const { return dockItems_; }
    const std::vector<std::shared_ptr<ui::Button>>& btns() const { return btns_; }

    void buttonPressed(ui::Button& button);
    void rotateToOrientation(int orientation) override;

private:
    std::vector<std::shared_ptr<ZKDockItem>> dockItems_;
    std::vector<std::shared_ptr<ui::Button>> btns_;
};

// The dock: the narrow column at the left of the home screen with the user's avatar, the switch
// that takes the IM side online or offline, the upper menu of the four lists and the lower menu
// with the settings item. A chosen item (the avatar as the "InfoViewController" item) goes to
// `dockItemHandler`. The switch follows the login notifications, which may come on any thread.
// Held by std::shared_ptr; main thread only.
class ZKDockView : public ZKView {
public:
    static constexpr double kWidth = 71;

    ZKDockView();
    ~ZKDockView() override;
    const char* className() const override { return "ZKDockView"; }

    std::function<void(const std::shared_ptr<ZKDockItem>&)> dockItemHandler;

    const std::shared_ptr<ZKAvatarView>& avatarView() const { return avatarView_; }
    const std::shared_ptr<ZKSwitch>& switchView() const { return switchView_; }
    const std::shared_ptr<ZKMenuView>& menuView() const { return menuView_; }
    const std::shared_ptr<ZKComposeView>& composeView() const { return composeView_; }

    void rotateToOrientation(int orientation) override;
    void avatarPressed();
    void valueChanged(ZKSwitch& sender);

    void startLoginHandler(const ns::Notification& notification);
    void endLoginHandler(const ns::Notification& notification);
    void loginErrorHandler(const ns::Notification& notification);
    void updateUIForSwitchHandler(const ns::Notification& notification);

private:
    void handOn(const std::shared_ptr<ZKDockItem>& item) const;
    // Sets the switch on the main queue; `viaWorker` goes through a global queue first.
    void setSwitchLater(bool on, bool enabled, bool viaWorker);

    std::shared_ptr<ZKAvatarView> avatarView_;
    std::shared_ptr<ZKSwitch> switchView_;
    std::shared_ptr<ZKMenuView> menuView_;
    std::shared_ptr<ZKComposeView> composeView_;
};

// The top of the home screen's content: 20 (under the status bar) from system 7.0 on, else 0.
double homeContentTop();
