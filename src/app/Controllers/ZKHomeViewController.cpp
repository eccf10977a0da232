#include "app/Controllers/ZKHomeViewController.h"

#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "app/Controllers/ZKScreenProtocols.h"
#include "app/GlobalCore/GlobalCore.h"
#include "app/Helpers/AppHelpers.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/graphics/Font.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/View.h"

void ZKHomeViewController::loadView()
{
    auto view = std::make_shared<ui::View>(gfx::Rect{0, 0, 1024, 768});
    view->setBackgroundColor(gfx::Color::white(1));
    nameLabel_ = std::make_shared<ui::Label>(gfx::Rect{0, 20, 1024, 44});
    nameLabel_->setFont(gfx::Font::boldSystemFont(20));
    nameLabel_->setTextAlignment(gfx::TextAlignment::Center);
    view->addSubview(nameLabel_);

    settingsButton_ = std::make_shared<ui::Button>(gfx::Rect{904, 24, 100, 36});
    settingsButton_->setTitle(stringWithKey("STR_Setting_Title"), ui::ControlStateNormal);
    settingsButton_->setTitleColor(gfx::Color::rgb(22 / 255.0, 119 / 255.0, 232 / 255.0), ui::ControlStateNormal);
    settingsButton_->setTitleColor(gfx::Color::lightGrayColor(), ui::ControlStateHighlighted);
    settingsButton_->addTarget(this, "presentSettings", ui::ControlEventTouchUpInside,
                               [this](ui::Control&, const ui::Event*) { presentSettings(); });
    view->addSubview(settingsButton_);
    setView(view);
}

void ZKHomeViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    view();
    const auto info = GlobalCore::sharedInstance().loginInfo();
    nameLabel_->setText(info ? (info->Name().empty() ? info->LoginName() : info->Name()) : std::string());
}

void ZKHomeViewController::viewWillDisappear(bool animated)
{
    ui::ViewController::viewWillDisappear(animated);
    if (presentedViewController()) dismissViewControllerAnimatedcompletion(false);
}

void ZKHomeViewController::presentSettings()
{
    if (presentedViewController()) return;
    const auto object = ns::ClassRegistry::shared().create("ZKSettingViewController");
    const auto settings = std::dynamic_pointer_cast<ui::ViewController>(object);
    const auto list = std::dynamic_pointer_cast<ZKCellHandlerScreen>(object);
    if (!settings || !list) return;
    list->initWithCellHandler(nullptr);
    auto navigation = std::make_shared<ui::NavigationController>(settings);
    navigation->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    navigation->setPreferredContentSize({420, 436});
    presentViewControlleranimatedcompletion(navigation, true);
}
