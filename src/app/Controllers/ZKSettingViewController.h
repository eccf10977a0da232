#pragma once

#include <memory>

#include "app/Controllers/ZKProvisionalViewController.h"
#include "app/Controllers/ZKCellHandlerScreen.h"

namespace ui {
class Button;
}

// The settings sheet of the dock's settings item. This body has the title, the close button and
// the logout button; the rows of the settings come with the screen proper.
class ZKSettingViewController : public ZKProvisionalViewController, public ZKCellHandlerScreen {
public:
    ZKSettingViewController();
    ~ZKSettingViewController() override;
    const char* className() const override { return "ZKSettingViewController"; }

    void viewDidLoad() override;
    // The close button: dismisses the sheet.
    void close();
    // The logout button: the application delegate's logout.
    void logout();

    const std::shared_ptr<ui::Button>& logoutButton() const { return logoutButton_; }

private:
    std::shared_ptr<ui::Button> logoutButton_;
};
