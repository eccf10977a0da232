/*
 * Runs the lock-code screen, whose mode decides which views are built and what a finished code
 * entry does. setMode and viewDidLoad both lead to build, which acts once for a known mode and
 * picks the pushed or the sheet layout. The keypad holds the screen as its delegate and reports
 * through keyboardViewsetPswdWithString or authenticationFailed; from there the login record is
 * updated, the screen is closed or popped, or a logout is started on the application delegate.
 */
#include "app/Controllers/SecurityPswd/SecurityPswdViewController.h"

#include "KovaltService/CEIMCategory/CEIMLoginInfoiPadExtension.h"
#include "PubArith/KArith.h"
#include "app/GlobalCore/GlobalCore.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Helpers/UIBarButtonItem+Helpers.h"
#include "app/Helpers/UIButton+UIButtonHelpers.h"
#include "app/Views/GlobalButton.h"
#include "app/ZKAppDelegate.h"
#include "platform/graphics/Font.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/View.h"

namespace {

gfx::Color lockRgb(int r, int g, int b, double a = 1) { return gfx::Color::rgb(r / 255.0, g / 255.0, b / 255.0, a); }

// Modes in neither group, such as the initial 0, leave build with nothing to do.
bool lockModePushed(unsigned mode) { return mode == 2 || mode == 4 || mode == 5; }
bool lockModeSheet(unsigned mode) { return mode == 1 || mode == 3; }

// The frame colour of the sheets and of the unlock screen's button bar.
gfx::Color lockFrameColor() { return lockRgb(74, 161, 240, 0.6); }

}  // namespace

SecurityPswdViewController::SecurityPswdViewController() = default;

SecurityPswdViewController::~SecurityPswdViewController()
{
    // An alert that outlives the screen is left without a delegate to call.
    if (forgetAlert_) forgetAlert_->setDelegate({});
}

std::weak_ptr<SecurityPswdViewController> SecurityPswdViewController::weakSelf()
{
    // Works only while a shared_ptr owns the screen, so neither the constructor nor the destructor
    // may call it.
    return std::static_pointer_cast<SecurityPswdViewController>(shared_from_this());
}

// Before the view loads the mode is only stored and viewDidLoad builds; afterwards the views are
// built here. The first known mode to be built fixes the views: a later change alters mode_ and
// what a code entry does, but not the layout.
void SecurityPswdViewController::setMode(unsigned mode)
{
    if (mode == mode_) return;
    mode_ = mode;
    if (mode_ == 1) setPreferredContentSize({360, 500});
    if (mode_ == 3) setPreferredContentSize({360, 520});
    if (isViewLoaded()) build();
}

void SecurityPswdViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    hideGlobalButton();
    build();
}

void SecurityPswdViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    hideGlobalButton();
}

// Only the sheets bring the quick-action button back; the pushed modes return early and leave it
// as it is. While the background picture still has a superview, the button stays hidden as well.
void SecurityPswdViewController::viewDidDisappear(bool animated)
{
    ui::ViewController::viewDidDisappear(animated);
    if (!lockModeSheet(mode_)) return;
    const auto delegate = ZKAppDelegate::sharedInstance();
    if (!delegate || !delegate->isHomeRoot()) return;
    const auto& picture = delegate->modalImageView();
    if (picture && picture->superview()) return;
    delegate->globalButton()->setHidden(false);
}

void SecurityPswdViewController::hideGlobalButton()
{
    const auto delegate = ZKAppDelegate::sharedInstance();
    if (delegate && delegate->isHomeRoot()) delegate->globalButton()->setHidden(true);
}

void SecurityPswdViewController::build()
{
    // built_ is set only in the branches that build, so a view loaded with mode 0 can still be
    // built by a later setMode.
    if (built_) return;
    if (lockModePushed(mode_)) {
        built_ = true;
        buildPushed();
    } else if (lockModeSheet(mode_)) {
        built_ = true;
        buildSheet();
    }
}

void SecurityPswdViewController::buildPushed()
{
    setEdgesForExtendedLayout(0);
    const auto& root = view();
    root->setBackgroundColor(gfx::Color::white(248 / 255.0));
    const char* titleKey = mode_ == 2 ? "STR_SecurityPswd_Close" : mode_ == 4 ? "STR_SecurityPswd_Setting"
                                                                              : "STR_SecurityPswd_Change";
    navigationItem()->setTitle(stringWithKey(titleKey));
    const auto weak = weakSelf();
    navigationItem()->setLeftBarButtonItem(UIBarButtonItemHelpers::backItemPopping(*this, stringWithKey("STR_Setting_Back")));

    hintLabel_ = std::make_shared<ui::Label>(gfx::Rect{0, 10, 420, 30});
    hintLabel_->setFont(gfx::Font::boldSystemFont(15));
    hintLabel_->setTextColor(gfx::Color::fromHex(0x4d4d4d));
    hintLabel_->setTextAlignment(gfx::TextAlignment::Center);
    hintLabel_->setText(stringWithKey(mode_ == 5 ? "STR_Input_PswdOld" : "STR_Input_Pswd"));
    root->addSubview(hintLabel_);

    // The delegate goes in through the constructor here, unlike the sheet's keypad, where leaving
    // it out selects the look.
    keyboardView_ = std::make_shared<CSKeyboardView>(gfx::Rect{40, 50, 340, 350}, weak);
    keyboardView_->setHintLabel(hintLabel_);
    root->addSubview(keyboardView_);
}

// The fixed positions must agree with the preferred sizes in setMode. In mode 1 the hint ends at
// 85 and the keypad at 485 of 500; in mode 3 the keypad ends at 440 and the button bar fills 460
// to 520, the full height.
void SecurityPswdViewController::buildSheet()
{
    const auto& root = view();
    root->setBackgroundColor(gfx::Color::white(78 / 255.0));
    root->layer().setCornerRadius(5);
    root->layer().setBorderWidth(10);
    root->layer().setBorderColor(lockFrameColor());
    const auto weak = weakSelf();
    const double width = 360;

    if (mode_ == 1) {
        titleLabel_ = std::make_shared<ui::Label>(gfx::Rect{20, 20, 220, 35});
        titleLabel_->setFont(gfx::Font::boldSystemFont(25));
        titleLabel_->setTextColor(gfx::Color::whiteColor());
        titleLabel_->setText(stringWithKey("STR_SecurityPswd_Setting"));
        root->addSubview(titleLabel_);

        closeButton_ = std::make_shared<ui::Button>(gfx::Rect{250, 20, 90, 35});
        closeButton_->setTitle(stringWithKey("STR_Login_Close"), ui::ControlStateNormal);
        closeButton_->titleLabel()->setFont(gfx::Font::boldSystemFont(20));
        closeButton_->setTitleColor(lockRgb(54, 139, 249), ui::ControlStateNormal);
        // The handler holds the screen weakly: the screen owns the button, so a strong capture
        // would keep both alive.
        closeButton_->addTarget(this, "close:", ui::ControlEventTouchUpInside,
                                [weak](ui::Control&, const ui::Event*) {
                                    if (const auto self = weak.lock()) self->close();
                                });
        root->addSubview(closeButton_);
    }

    hintLabel_ = std::make_shared<ui::Label>(gfx::Rect{0, mode_ == 1 ? 55.0 : 15.0, width, 30});
    hintLabel_->setFont(gfx::Font::boldSystemFont(18));
    hintLabel_->setTextColor(lockRgb(226, 226, 136));
    hintLabel_->setTextAlignment(gfx::TextAlignment::Center);
    if (mode_ == 3) hintLabel_->setText(stringWithKey("STR_Auth_Pswd"));
    root->addSubview(hintLabel_);

    // The sheet's keypad is built with no delegate (the sheet look), then given the screen.
    keyboardView_ = std::make_shared<CSKeyboardView>(gfx::Rect{10, mode_ == 1 ? 85.0 : 40.0, 340, 400});
    keyboardView_->setDelegate(weak);
    keyboardView_->setHintLabel(hintLabel_);
    root->addSubview(keyboardView_);
    if (mode_ != 3) return;

    buttonBar_ = std::make_shared<ui::View>(gfx::Rect{0, 460, width, 60});
    buttonBar_->setBackgroundColor(lockFrameColor());
    root->addSubview(buttonBar_);
    // Two buttons of width 160 at 15 and 185 end at 175 and 345, which leaves 15 at either side of
    // the 360 and 10 between them.
    const auto makeButton = [&](double x, const char* key, const char* action, std::function<void()> run) {
        auto button = std::make_shared<ui::Button>(gfx::Rect{x, 5, 160, 50});
        button->setTitle(stringWithKey(key), ui::ControlStateNormal);
        button->setTitleColor(gfx::Color::whiteColor(), ui::ControlStateNormal);
        UIButtonHelpers::setBackgroundColorforState(*button, gfx::Color::white(244 / 255.0),
                                                    ui::ControlStateHighlighted);
        button->addTarget(this, action, ui::ControlEventTouchUpInside,
                          [run = std::move(run)](ui::Control&, const ui::Event*) { run(); });
        buttonBar_->addSubview(button);
        return button;
    };
    forgetButton_ = makeButton(15, "STR_SecurityPswd_Forget", "forgetButtonClick:", [weak] {
        if (const auto self = weak.lock()) self->forgetButtonClick();
    });
    switchAccountButton_ = makeButton(185, "STR_SecurityPswd_Switch", "switchAccountButtonClick:", [weak] {
        if (const auto self = weak.lock()) self->switchAccountButtonClick();
    });
}

void SecurityPswdViewController::close() { dismissViewControllerAnimatedcompletion(true); }

void SecurityPswdViewController::keyboardViewsetPswdWithString(CSKeyboardView&, const std::string& digits)
{
    const auto info = GlobalCore::sharedInstance().loginInfo();
    switch (mode_) {
    case 1:
        updateSecurityCode(info, KArith::ComputeMD5(digits));
        close();
        break;
    case 2:
        // The landed record keeps the code as a string: the empty code is no code.
        updateSecurityCode(info, std::string());
        if (navigationController()) navigationController()->popViewControllerAnimated(true);
        break;
    case 3:
        if (const auto delegate = ZKAppDelegate::sharedInstance()) {
            // The picture must go before close, because viewDidDisappear shows the quick-action
            // button again only when the picture has no superview.
            if (const auto& picture = delegate->modalImageView()) picture->removeFromSuperview();
        }
        close();
        break;
    case 4:
    case 5:
        updateSecurityCode(info, KArith::ComputeMD5(digits));
        if (navigationController()) navigationController()->popViewControllerAnimated(true);
        break;
    default:
        break;
    }
}

void SecurityPswdViewController::authenticationFailed()
{
    close();
    if (const auto delegate = ZKAppDelegate::sharedInstance()) delegate->startLogoutAndDeleteSecurityCode(true);
}

void SecurityPswdViewController::forgetButtonClick()
{
    // A second tap replaces the alert, so the earlier one is cut off first and can no longer
    // report to this screen.
    if (forgetAlert_) forgetAlert_->setDelegate({});
    // The logout title takes the cancel button's place and the cancel title is among the other
    // buttons, so the alert's cancel index means "log out".
    forgetAlert_ = std::make_shared<ui::AlertView>(
        stringWithKey("STR_Setting_LoginOut"), stringWithKey("STR_Loginout_Alert"), weakSelf(),
        stringWithKey("STR_Setting_LoginOut"), std::vector<std::string>{stringWithKey("STR_PUBLIC_CANCLE")});
    forgetAlert_->show();
}

void SecurityPswdViewController::alertViewclickedButtonAtIndex(ui::AlertView& alert, int buttonIndex)
{
    if (&alert != forgetAlert_.get()) return;
    // Read before the reset below, which may drop the last reference to the alert.
    const bool logout = buttonIndex == alert.cancelButtonIndex();
    forgetAlert_.reset();
    if (!logout) return;
    if (const auto delegate = ZKAppDelegate::sharedInstance()) delegate->startLogoutAndDeleteSecurityCode(true);
}

void SecurityPswdViewController::switchAccountButtonClick()
{
    // Unlike forgetButtonClick, this starts the logout without asking first.
    if (const auto delegate = ZKAppDelegate::sharedInstance()) delegate->startLogoutAndDeleteSecurityCode(false);
}
