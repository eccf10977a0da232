#pragma once

#include <memory>

#include "platform/ui/ViewController.h"

namespace ui {
class Button;
class Label;
}  // namespace ui

// The window's root while a user is logged in. This body is the frame only: a white screen
// with the user's name and a settings button that opens the settings sheet as the dock's
// settings item will; the dock, the lists and the detail column come with the home screen
// proper.
class ZKHomeViewController : public ui::ViewController {
public:
    const char* className() const override { return "ZKHomeViewController"; }
    void loadView() override;
    void viewWillAppear(bool animated) override;
    // A sheet the screen presents goes with it.
    void viewWillDisappear(bool animated) override;
    // The navigation controller of the detail column; none in this body.
    std::shared_ptr<ui::ViewController> currentDetail() const { return nullptr; }
    // Opens the settings screen (made by its class name) as a form sheet.
    void presentSettings();

    const std::shared_ptr<ui::Button>& settingsButton() const { return settingsButton_; }

private:
    std::shared_ptr<ui::Label> nameLabel_;
    std::shared_ptr<ui::Button> settingsButton_;
};
