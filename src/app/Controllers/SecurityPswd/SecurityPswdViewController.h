#pragma once

#include <memory>
#include <string>

#include "app/Controllers/SecurityPswd/CSKeyboardView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ViewController.h"

namespace ui {
class Button;
class Label;
class View;
}  // namespace ui

// The one screen for the application's six-digit lock code. Its modes: 1 set a code (a sheet
// the home screen offers after a first login), 2 turn the code off, 4 set a code, 5 change it
// (2, 4 and 5 pushed on the settings' navigation), 3 unlock the application (a sheet over the
// application delegate's background picture, with "forget" and "switch account"). The keypad
// checks the digits; a finished step stores the code's MD5 in the current login record (the
// empty code when the lock is turned off), takes the background picture away after an unlock,
// and closes or pops the screen. While the screen is up the quick-action button is hidden.
// Main thread only.
class SecurityPswdViewController : public ui::ViewController,
                                   public CSKeyboardViewDelegate,
                                   public ui::AlertViewDelegate {
public:
    SecurityPswdViewController();
    ~SecurityPswdViewController() override;
    const char* className() const override { return "SecurityPswdViewController"; }

    unsigned mode() const override { return mode_; }
    // Builds the screen of the mode (once the view loads); the current mode again does nothing,
    // a mode outside 1 to 5 builds nothing.
    void setMode(unsigned mode);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    // Dismisses the screen, animated.
    void close();
    // Mode 3: asks, then logs out removing the login record with its code.
    void forgetButtonClick();
    // Mode 3: logs out, keeping the login record and its lock code.
    void switchAccountButtonClick();

    void keyboardViewsetPswdWithString(CSKeyboardView& keyboard, const std::string& digits) override;
    // The fifth wrong unlock code: closes, then logs out removing the login record.
    void authenticationFailed() override;
    void alertViewclickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) override;

    // The screen's parts; null where the mode has none.
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::Button>& closeButton() const { return closeButton_; }
    const std::shared_ptr<ui::Label>& hintLabel() const { return hintLabel_; }
    const std::shared_ptr<CSKeyboardView>& keyboardView() const { return keyboardView_; }
    const std::shared_ptr<ui::Button>& forgetButton() const { return forgetButton_; }
    const std::shared_ptr<ui::Button>& switchAccountButton() const { return switchAccountButton_; }
    const std::shared_ptr<ui::AlertView>& forgetAlert() const { return forgetAlert_; }

private:
    void build();
    void buildPushed();
    void buildSheet();
    void hideGlobalButton();
    std::weak_ptr<SecurityPswdViewController> weakSelf();

    unsigned mode_ = 0;
    bool built_ = false;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::Button> closeButton_;
    std::shared_ptr<ui::Label> hintLabel_;
    std::shared_ptr<CSKeyboardView> keyboardView_;
    std::shared_ptr<ui::View> buttonBar_;
    std::shared_ptr<ui::Button> forgetButton_;
    std::shared_ptr<ui::Button> switchAccountButton_;
    std::shared_ptr<ui::AlertView> forgetAlert_;
};
