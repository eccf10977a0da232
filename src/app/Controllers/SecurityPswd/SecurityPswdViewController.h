#pragma once

#include <memory>
#include <string>

#include "app/Controllers/ZKProvisionalViewController.h"

namespace ui {
class Button;
class Label;
class TextField;
}  // namespace ui

// The lock-code screen. Its modes: 1 set a code, 3 unlock the application (both shown as a
// sheet), 2 turn the code off, 4 set a code, 5 change it (pushed on the settings). This body
// builds the unlock mode only, the others being white: six digits typed into a secure field are
// checked against the lock code of the current login record; the right code takes the
// application delegate's background picture away and closes the screen, a wrong one says so
// and clears the field, and "switch account" logs out keeping the login record. Main thread
// only.
class SecurityPswdViewController : public ZKProvisionalViewController {
public:
    SecurityPswdViewController();
    ~SecurityPswdViewController() override;
    const char* className() const override { return "SecurityPswdViewController"; }

    unsigned mode() const { return mode_; }
    // Builds the screen of the mode (once the view loads); the current mode again does nothing.
    void setMode(unsigned mode);

    void viewDidLoad() override;
    // Dismisses the screen, animated.
    void close();
    // Logs out, keeping the login record and its lock code.
    void switchAccountButtonClick();

    // The parts of the unlock mode; null in the other modes.
    const std::shared_ptr<ui::TextField>& codeField() const { return codeField_; }
    const std::shared_ptr<ui::Label>& hintLabel() const { return hintLabel_; }
    const std::shared_ptr<ui::Button>& switchAccountButton() const { return switchAccountButton_; }

private:
    void build();
    void codeChanged();
    void unlockWithCode(const std::string& digits);

    unsigned mode_ = 0;
    bool built_ = false;
    std::shared_ptr<ui::Label> hintLabel_;
    std::shared_ptr<ui::TextField> codeField_;
    std::shared_ptr<ui::Button> switchAccountButton_;
};
