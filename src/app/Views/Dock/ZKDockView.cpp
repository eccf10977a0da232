#include "app/Views/Dock/ZKDockView.h"

#include <utility>

#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "KovaltService/CEIMCategory/CEIMLoginInfoiPadExtension.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "app/GlobalCore/GlobalCore.h"
#include "app/Helpers/AppHelpers.h"
#include "app/UIApplication+StatusBarStyle.h"
#include "app/Views/Dock/ZKAvatarView.h"
#include "app/Views/Dock/ZKDockItem.h"
#include "app/Views/Dock/ZKMenuView.h"
#include "app/Views/ZKSwitch.h"
#include "app/ZKAppDelegate.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/categories/UIColorAdditions.h"

namespace {

constexpr double kComposeItemSide = 71;
constexpr double kComposeTop = 657;

bool dockIsLandscape(int orientation) { return orientation == 3 || orientation == 4; }

}  // namespace

double homeContentTop() { return DeviceSystemVersion() >= 7.0 ? 20 : 0; }

ZKComposeView::ZKComposeView() : ZKView(gfx::Rect{})
{
    dockItems_ = lowerDockItems();
    for (std::size_t i = 0; i < dockItems_.size(); ++i) {
        const auto& item = dockItems_[i];
        auto button = std::make_shared<ui::Button>(gfx::Rect{0, kComposeItemSide * double(i), kComposeItemSide, kComposeItemSide});
        button->setTag(int(i));
        button->setBackgroundImage(skinImage(item->icon), ui::ControlStateNormal);
        if (!item->highlightIcon.empty()) button->setBackgroundImage(skinImage(item->highlightIcon), ui::ControlStateHighlighted);
        button->setTitle(item->title, ui::ControlStateNormal);
        button->setTitleColor(UIColorAdditions::colorWithHexString("bababa"), ui::ControlStateNormal);
        button->setTitleColor(UIColorAdditions::colorWithHexString("007aff"), ui::ControlStateHighlighted);
        button->titleLabel()->setFont(gfx::Font::systemFont(12));
        button->titleLabel()->setTextAlignment(gfx::TextAlignment::Center);
        button->setTitleEdgeInsets({40, 0, 0, 0});
        ui::Button* raw = button.get();
        button->addTarget(this, "buttonPressed:", ui::ControlEventTouchUpInside,
                          [this, raw](ui::Control&, const ui::Event*) { buttonPressed(*raw); });
        addSubview(button);
        btns_.push_back(std::move(button));
    }
}

void ZKComposeView::buttonPressed(ui::Button& button)
{
    const int tag = button.tag();
    if (!composeItemHandler || tag < 0 || std::size_t(tag) >= dockItems_.size()) return;
    composeItemHandler(dockItems_[std::size_t(tag)]);
}

void ZKComposeView::rotateToOrientation(int)
{
    for (std::size_t i = 0; i < btns_.size(); ++i) {
        btns_[i]->setFrame({0, kComposeItemSide * double(i), kComposeItemSide, kComposeItemSide});
    }
    setFrame({0, kComposeTop, kComposeItemSide, kComposeItemSide * double(btns_.size())});
}

ZKDockView::ZKDockView() : ZKView(gfx::Rect{0, homeContentTop(), kWidth, 748})
{
    setBackgroundColor(gfx::Color::rgb(77 / 255.0, 77 / 255.0, 77 / 255.0));

    avatarView_ = std::make_shared<ZKAvatarView>();
    avatarView_->addTargetactionforControlEvents(this, "avatarPressed:", ui::ControlEventTouchUpInside,
                                                 [this](ui::Control&, const ui::Event*) { avatarPressed(); });
    addSubview(avatarView_);

    switchView_ = std::make_shared<ZKSwitch>(gfx::Rect{10, 75, 49, 19});
    const auto info = GlobalCore::sharedInstance().loginInfo();
    switchView_->setOn(info && autoLoginEIMServer(*info) && GlobalCore::sharedInstance().step() != GlobalCore::kStepFailed);
    switchView_->addTarget(this, "valueChanged:", ui::ControlEventValueChanged,
                           [this](ui::Control&, const ui::Event*) { valueChanged(*switchView_); });
    addSubview(switchView_);

    menuView_ = std::make_shared<ZKMenuView>();
    menuView_->menuItemHandler = [this](const std::shared_ptr<ZKDockItem>& item) { handOn(item); };
    addSubview(menuView_);
    composeView_ = std::make_shared<ZKComposeView>();
    composeView_->composeItemHandler = [this](const std::shared_ptr<ZKDockItem>& item) { handOn(item); };
    addSubview(composeView_);

    auto& center = ns::NotificationCenter::defaultCenter();
    center.addObserver(this, [this](const ns::Notification& n) { startLoginHandler(n); }, "kStartLoginNotification");
    center.addObserver(this, [this](const ns::Notification& n) { endLoginHandler(n); }, "kEndLoginNotification");
    center.addObserver(this, [this](const ns::Notification& n) { loginErrorHandler(n); }, "kLoginErrorNotification");
    center.addObserver(this, [this](const ns::Notification& n) { updateUIForSwitchHandler(n); },
                       "kLoginErrorUpdateUIForEIMSwitchNotification");
}

ZKDockView::~ZKDockView() { ns::NotificationCenter::defaultCenter().removeObserver(this); }

void ZKDockView::handOn(const std::shared_ptr<ZKDockItem>& item) const
{
    if (dockItemHandler) dockItemHandler(item);
}

void ZKDockView::rotateToOrientation(int orientation)
{
    composeView_->rotateToOrientation(orientation);
    menuView_->rotateToOrientation(orientation);
    // The device's fixed (portrait) bounds: in landscape the dock spans the short side.
    const gfx::Rect fixed = ui::Screen::mainScreen().fixedCoordinateBounds();
    const double height = (dockIsLandscape(orientation) ? fixed.width() : fixed.height()) - 20;
    setFrame({0, homeContentTop(), composeView_->frame().width(), height});
    avatarView_->ratoteToOrientation(orientation);
}

void ZKDockView::avatarPressed() { handOn(dockItemAt(ZKDockPlace::Avatar)); }

void ZKDockView::valueChanged(ZKSwitch& sender)
{
    if (!sender.isOn()) {
        KovaltService::sharedKovaltService().disconnectToServer();
        return;
    }
    const auto info = GlobalCore::sharedInstance().loginInfo();
    if (!info) return;
    if (gracefulLoginMode(*info)) setgracefulLoginMode(*info, false);
    if (const auto delegate = ZKAppDelegate::sharedInstance()) (void)delegate->connectToServererror(info);
}

void ZKDockView::setSwitchLater(bool on, bool enabled, bool viaWorker)
{
    std::weak_ptr<ns::Object> weak = weak_from_this();
    auto apply = [weak, on, enabled] {
        const auto self = std::static_pointer_cast<ZKDockView>(weak.lock());
        if (!self) return;
        self->switchView_->setOn(on);
        self->switchView_->setEnabled(enabled);
    };
    if (viaWorker) {
        dispatch::globalQueue().async([apply] { dispatch::mainQueue().async(apply); });
    } else {
        dispatch::mainQueue().async(apply);
    }
}

void ZKDockView::startLoginHandler(const ns::Notification&) { setSwitchLater(true, false, true); }
void ZKDockView::endLoginHandler(const ns::Notification&) { setSwitchLater(true, true, true); }
void ZKDockView::loginErrorHandler(const ns::Notification&) { setSwitchLater(false, true, true); }
void ZKDockView::updateUIForSwitchHandler(const ns::Notification&) { setSwitchLater(false, true, false); }
