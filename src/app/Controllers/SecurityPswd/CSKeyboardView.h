#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/AlertView.h"
#include "platform/ui/View.h"

namespace ui {
class Button;
class ImageView;
class Label;
}  // namespace ui

class CSKeyboardView;

// What the keypad tells its screen: a step succeeded with the six digits, or the fifth wrong
// unlock code in a row was acknowledged. The keypad also reads the screen's mode.
class CSKeyboardViewDelegate {
public:
    virtual ~CSKeyboardViewDelegate() = default;
    virtual unsigned mode() const = 0;
    virtual void keyboardViewsetPswdWithString(CSKeyboardView& keyboard, const std::string& digits) = 0;
    virtual void authenticationFailed() = 0;
};

// The lock screen's digit keypad: twelve keys ("1" to "9", an empty disabled key, "0", delete)
// and six digit boxes. It collects six digits, checks them against the current login record's
// lock code as the delegate's mode asks (1 and 4 a new code typed twice, 2 turn off, 3 unlock,
// 5 change) and rewrites the screen's hint line. The last digit shows as a dot at once; the
// keypad takes no touches for 0.5 s, then completes the entry. Digits never reach a log. Main
// thread only.
class CSKeyboardView : public ui::View, public ui::AlertViewDelegate {
public:
    // The keys are built for the delegate's mode as it is now (none counts as mode 0).
    CSKeyboardView(const gfx::Rect& frame, std::weak_ptr<CSKeyboardViewDelegate> delegate);
    explicit CSKeyboardView(const gfx::Rect& frame);
    ~CSKeyboardView() override;
    const char* className() const override { return "CSKeyboardView"; }

    void setDelegate(std::weak_ptr<CSKeyboardViewDelegate> delegate) { delegate_ = std::move(delegate); }
    void setHintLabel(std::shared_ptr<ui::Label> label) { hintLabel_ = std::move(label); }
    const std::string& tempPswd() const { return tempPswd_; }
    void setTempPswd(std::string digits) { tempPswd_ = std::move(digits); }
    const std::string& pswd() const { return pswd_; }
    void setPswd(std::string digits) { pswd_ = std::move(digits); }

    // A key pressed, by its text.
    void buttonTouchUpInside(const std::string& key);
    // Six digits entered: the check of the mode.
    void inputComplete();

    // The keys in reading order ("1" .. "9", the empty key, "0", delete) and the six boxes.
    const std::vector<std::shared_ptr<ui::Button>>& keys() const { return keys_; }
    const std::array<std::shared_ptr<ui::Label>, 6>& labelArr() const { return labelArr_; }
    // True while the old code is awaited in the change mode.
    bool awaitingOldCode() const { return awaitingOldCode_; }

    // Consecutive wrong unlock codes in this process.
    static int inputErrorCount();
    static void setInputErrorCount(int count);

    void alertViewclickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) override;

private:
    unsigned delegateMode() const;
    void build();
    void setHint(const std::string& key);
    void newCodeEntered();
    bool matchesStoredCode() const;

    std::weak_ptr<CSKeyboardViewDelegate> delegate_;
    std::string tempPswd_;
    std::string pswd_;
    bool awaitingOldCode_ = true;
    std::shared_ptr<ui::Label> hintLabel_;
    std::array<std::shared_ptr<ui::Label>, 6> labelArr_;
    std::vector<std::shared_ptr<ui::Button>> keys_;
    std::shared_ptr<ui::ImageView> buttonsBG_;
    std::shared_ptr<ui::ImageView> labelsBG_;
    std::shared_ptr<ui::AlertView> alert_;
};
