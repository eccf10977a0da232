#pragma once

#include <memory>

#include "platform/ui/ViewController.h"

namespace ui {
class Label;
}

// The window's root while a user is logged in. This body is the frame only: a white screen
// with the user's name; the dock, the lists and the detail column come with the home screen
// proper.
class ZKHomeViewController : public ui::ViewController {
public:
    const char* className() const override { return "ZKHomeViewController"; }
    void loadView() override;
    void viewWillAppear(bool animated) override;
    // The navigation controller of the detail column; none in this body.
    std::shared_ptr<ui::ViewController> currentDetail() const { return nullptr; }

private:
    std::shared_ptr<ui::Label> nameLabel_;
};
