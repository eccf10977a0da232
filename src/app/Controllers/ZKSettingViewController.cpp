#include "app/Controllers/ZKSettingViewController.h"

#include "app/Helpers/AppHelpers.h"
#include "app/ZKAppDelegate.h"
#include "platform/graphics/Font.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/View.h"

namespace {

gfx::Color settingsRgb(int r, int g, int b) { return gfx::Color::rgb(r / 255.0, g / 255.0, b / 255.0); }

}  // namespace

ZKSettingViewController::ZKSettingViewController() = default;
ZKSettingViewController::~ZKSettingViewController() = default;

void ZKSettingViewController::viewDidLoad()
{
    ZKProvisionalViewController::viewDidLoad();
    view()->setBackgroundColor(settingsRgb(248, 248, 248));
    navigationItem()->setTitle(stringWithKey("STR_Setting_Title"));
    navigationItem()->setLeftBarButtonItem(std::make_shared<ui::BarButtonItem>(
        stringWithKey("STR_Login_Close"), ui::BarButtonItemStyle::Plain, this, "close",
        [this](ui::BarButtonItem&) { close(); }));

    logoutButton_ = std::make_shared<ui::Button>(gfx::Rect{20, 40, 380, 45});
    logoutButton_->setBackgroundColor(settingsRgb(245, 71, 58));
    logoutButton_->layer().setCornerRadius(5);
    logoutButton_->titleLabel()->setFont(gfx::Font::boldSystemFont(18));
    logoutButton_->setTitle(stringWithKey("STR_Setting_Logout_Btn_Title"), ui::ControlStateNormal);
    logoutButton_->setTitleColor(gfx::Color::white(1), ui::ControlStateNormal);
    logoutButton_->addTarget(this, "logout", ui::ControlEventTouchUpInside,
                             [this](ui::Control&, const ui::Event*) { logout(); });
    view()->addSubview(logoutButton_);
}

void ZKSettingViewController::close() { dismissViewControllerAnimatedcompletion(true); }

void ZKSettingViewController::logout()
{
    if (const auto delegate = ZKAppDelegate::sharedInstance()) delegate->startLogout();
}
