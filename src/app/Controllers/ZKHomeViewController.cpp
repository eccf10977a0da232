#include "app/Controllers/ZKHomeViewController.h"

#include <mutex>

#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "app/Controllers/ZKCellHandlerScreen.h"
#include "app/GlobalCore/GlobalCore.h"
#include "app/Helpers/AppHelpers.h"
#include "app/ZKAppDelegate.h"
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
    publishShownDetail(true);
}

namespace {

// The first controller of the detail of the home screen that appears, for readers on any thread.
std::mutex shownDetailLock;
std::shared_ptr<ui::ViewController> shownDetail;  // shownDetailLock

}  // namespace

ZKHomeViewController::~ZKHomeViewController()
{
    if (isAppeared()) publishShownDetail(false);
    // The quick-action button goes with the home screen; the next login makes a new one.
    if (const auto delegate = ZKAppDelegate::sharedInstance()) delegate->setGlobalButton(nullptr);
}

void ZKHomeViewController::viewWillDisappear(bool animated)
{
    publishShownDetail(false);
    ui::ViewController::viewWillDisappear(animated);
    // A sheet the screen presents goes with it.
    if (presentedViewController()) dismissViewControllerAnimatedcompletion(false);
}

void ZKHomeViewController::setDetailChild(std::shared_ptr<ui::NavigationController> detail)
{
    if (detail == detailChild_) return;
    if (detailChild_) {
        if (detailChild_->isViewLoaded()) detailChild_->view()->removeFromSuperview();
        detailChild_->removeFromParentViewController();
    }
    detailChild_ = std::move(detail);
    if (detailChild_) {
        // The detail area: right of the dock, the master list and the separator line.
        addChildViewController(detailChild_);
        detailChild_->view()->setFrame(gfx::Rect{399, 20, 625, 748});
        view()->addSubview(detailChild_->view());
        detailChild_->didMoveToParentViewController(this);
    }
    if (isAppeared()) publishShownDetail(true);
}

std::shared_ptr<ui::ViewController> ZKHomeViewController::shownDetailRoot()
{
    std::lock_guard lock(shownDetailLock);
    return shownDetail;
}

void ZKHomeViewController::publishShownDetail(bool shown)
{
    std::shared_ptr<ui::ViewController> root;
    if (shown && detailChild_ && !detailChild_->viewControllers().empty()) root = detailChild_->viewControllers().front();
    std::lock_guard lock(shownDetailLock);
    shownDetail = std::move(root);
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
