#pragma once

#include <memory>

#include "platform/ui/ViewController.h"

namespace ui {
class Button;
class Label;
class NavigationController;
}  // namespace ui

// The window's root while a user is logged in. This body is the frame only: a white screen
// with the user's name, the detail column's bookkeeping and a settings button that opens the
// settings sheet as the dock's settings item will; the dock, the lists and the detail's
// placement come with the home screen proper.
class ZKHomeViewController : public ui::ViewController {
public:
    const char* className() const override { return "ZKHomeViewController"; }
    void loadView() override;
    void viewWillAppear(bool animated) override;
    // A sheet the screen presents goes with it.
    void viewWillDisappear(bool animated) override;
    ~ZKHomeViewController() override;
    // The navigation controller of the detail column; none until a detail opens. Main thread.
    std::shared_ptr<ui::NavigationController> currentDetail() const { return detailChild_; }
    // Puts `detail` in the detail column in place of the one open (null: none). Main thread.
    void setDetailChild(std::shared_ptr<ui::NavigationController> detail);
    // The first controller of the detail column of the home screen on screen; none when no home
    // screen appears or it has no detail. Read from any thread (the service asks from its own
    // which conversation is on screen); the main thread keeps it as the detail and the
    // appearance change.
    static std::shared_ptr<ui::ViewController> shownDetailRoot();
    // Opens the settings screen (made by its class name) as a form sheet.
    void presentSettings();

    const std::shared_ptr<ui::Button>& settingsButton() const { return settingsButton_; }

private:
    void publishShownDetail(bool shown);

    std::shared_ptr<ui::Label> nameLabel_;
    std::shared_ptr<ui::Button> settingsButton_;
    std::shared_ptr<ui::NavigationController> detailChild_;
};
