#include "app/Controllers/SecurityPswd/SecurityPswdViewController.h"

#include <algorithm>
#include <cctype>

#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "PubArith/KArith.h"
#include "app/GlobalCore/GlobalCore.h"
#include "app/Helpers/AppHelpers.h"
#include "app/ZKAppDelegate.h"
#include "platform/graphics/Font.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"

namespace {

constexpr std::size_t kCodeLength = 6;

gfx::Color lockRgb(int r, int g, int b, double a = 1) { return gfx::Color::rgb(r / 255.0, g / 255.0, b / 255.0, a); }

}  // namespace

SecurityPswdViewController::SecurityPswdViewController() = default;
SecurityPswdViewController::~SecurityPswdViewController() = default;

void SecurityPswdViewController::setMode(unsigned mode)
{
    if (mode == mode_) return;
    mode_ = mode;
    if (isViewLoaded()) build();
}

void SecurityPswdViewController::viewDidLoad()
{
    ZKProvisionalViewController::viewDidLoad();
    build();
}

void SecurityPswdViewController::build()
{
    if (built_ || mode_ != 3) return;
    built_ = true;
    const auto& root = view();
    root->setBackgroundColor(gfx::Color::white(78 / 255.0));

    hintLabel_ = std::make_shared<ui::Label>(gfx::Rect{0, 15, 360, 30});
    hintLabel_->setText(stringWithKey("STR_Auth_Pswd"));
    hintLabel_->setFont(gfx::Font::boldSystemFont(18));
    hintLabel_->setTextColor(lockRgb(226, 226, 136));
    hintLabel_->setTextAlignment(gfx::TextAlignment::Center);
    root->addSubview(hintLabel_);

    codeField_ = std::make_shared<ui::TextField>(gfx::Rect{55, 70, 250, 50});
    codeField_->setBackgroundColor(gfx::Color::white(1));
    codeField_->setSecureTextEntry(true);
    codeField_->setKeyboardType(ui::KeyboardType::NumberPad);
    codeField_->setFont(gfx::Font::boldSystemFont(30));
    codeField_->setTextAlignment(gfx::TextAlignment::Center);
    codeField_->addTarget(this, "codeChanged", ui::ControlEventEditingChanged,
                          [this](ui::Control&, const ui::Event*) { codeChanged(); });
    root->addSubview(codeField_);

    switchAccountButton_ = std::make_shared<ui::Button>(gfx::Rect{100, 440, 160, 50});
    switchAccountButton_->setBackgroundColor(lockRgb(74, 161, 240, 0.6));
    switchAccountButton_->setTitle(stringWithKey("STR_SecurityPswd_Switch"), ui::ControlStateNormal);
    switchAccountButton_->setTitleColor(gfx::Color::white(1), ui::ControlStateNormal);
    switchAccountButton_->addTarget(this, "switchAccountButtonClick:", ui::ControlEventTouchUpInside,
                                    [this](ui::Control&, const ui::Event*) { switchAccountButtonClick(); });
    root->addSubview(switchAccountButton_);
}

void SecurityPswdViewController::codeChanged()
{
    std::string digits = codeField_->text();
    digits.erase(std::remove_if(digits.begin(), digits.end(), [](unsigned char c) { return !std::isdigit(c); }),
                 digits.end());
    if (digits.size() > kCodeLength) digits.resize(kCodeLength);
    if (digits.size() < kCodeLength) {
        if (digits != codeField_->text()) codeField_->setText(digits);
        return;
    }
    codeField_->setText("");
    unlockWithCode(digits);
}

void SecurityPswdViewController::unlockWithCode(const std::string& digits)
{
    const auto info = GlobalCore::sharedInstance().loginInfo();
    const bool right = info && !info->securityCode().empty() && KArith::ComputeMD5(digits) == info->securityCode();
    if (!right) {
        hintLabel_->setText(stringWithKey("STR_AuthFail_Hint"));
        return;
    }
    if (const auto delegate = ZKAppDelegate::sharedInstance()) {
        if (const auto& picture = delegate->modalImageView()) picture->removeFromSuperview();
    }
    close();
}

void SecurityPswdViewController::close() { dismissViewControllerAnimatedcompletion(true); }

void SecurityPswdViewController::switchAccountButtonClick()
{
    if (const auto delegate = ZKAppDelegate::sharedInstance()) delegate->startLogoutAndDeleteSecurityCode(false);
}
