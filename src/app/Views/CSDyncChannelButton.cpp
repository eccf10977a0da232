#include "app/Views/CSDyncChannelButton.h"

#include <limits>
#include <string_view>
#include <utility>

#include "KovaltService/serviceimpl/KovaltService.h"
#include "KovaltService/serviceimpl/Module/WapChannel/KSWapChannelMessageBox.h"
#include "MgtService/MGTService.h"
#include "app/Controllers/ZKHomeViewController.h"
#include "app/GlobalCore/GlobalCore.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Helpers/UIButton+UIButtonHelpers.h"
#include "app/MGTExtension/impl/MGTChannel.h"
#include "app/MGTExtension/impl/MGTServiceExtension.h"
#include "app/ZKAppDelegate.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Font.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/categories/UIColorAdditions.h"

namespace {

// The four attributes of a channel that the button shows.
constexpr const char* kDyncButtonObservedKeys[] = {"name_cht", "name_chs", "name_en", "image_download_flag"};

int dyncButtonStateNumber(ui::GestureRecognizerState state)
{
    switch (state) {
    case ui::GestureRecognizerState::Began: return 1;
    case ui::GestureRecognizerState::Changed: return 2;
    case ui::GestureRecognizerState::Ended: return 3;
    case ui::GestureRecognizerState::Cancelled: return 4;
    case ui::GestureRecognizerState::Failed: return 5;
    case ui::GestureRecognizerState::Possible: return 0;
    }
    return 0;
}

}  // namespace

std::string channelNameForLanguage(const MGTChannel& channel)
{
    switch (GlobalCore::sharedInstance().lanType()) {
    case 3: return channel.name_en().value_or("");
    case 2: return channel.name_cht().value_or("");
    default: return channel.name_chs().value_or("");
    }
}

CSDyncChannelButton::CSDyncChannelButton(const gfx::Rect& frame) : ui::View(frame)
{
    setBackgroundColor(gfx::Color::clearColor());

    button_ = std::make_shared<ui::Button>(gfx::Rect{14, 14, 62, 62});
    button_->setBackgroundColor(gfx::Color::clearColor());
    button_->addTarget(this, "DyncChannelButtonClick:", ui::ControlEventTouchUpInside,
                       [this](ui::Control&, const ui::Event*) { DyncChannelButtonClick(); });
    addSubview(button_);

    titleLabel_ = std::make_shared<ui::Label>(gfx::Rect{0, 80, 90, 20});
    titleLabel_->setFont(gfx::Font::boldSystemFont(14));
    titleLabel_->setTextColor(UIColorAdditions::colorWithHexString("575757"));
    titleLabel_->setAdjustsFontSizeToFitWidth(false);
    titleLabel_->setLineBreakMode(gfx::LineBreakMode::MiddleTruncation);
    titleLabel_->setTextAlignment(gfx::TextAlignment::Center);
    titleLabel_->setBackgroundColor(gfx::Color::clearColor());
    addSubview(titleLabel_);

    badge_ = std::make_shared<ui::ImageView>(gfx::Rect{66, 8, 13, 13});
    badge_->setImage(skinImage("muc_unreadCount"));
    badge_->setHidden(true);
    addSubview(badge_);

    // Made now, shown only in the edit mode.
    closeButton_ = std::make_shared<ui::Button>(gfx::Rect{0, 0, 28, 28});
    closeButton_->setCenter({18, 18});
    closeButton_->setBackgroundImage(skinImage("close"), ui::ControlStateNormal);
    UIButtonHelpers::setEnlargeEdgeWithToprightbottomleft(*closeButton_, 5, 2, 2, 5);
    closeButton_->addTarget(this, "delete", ui::ControlEventTouchUpInside,
                            [this](ui::Control&, const ui::Event*) { deleteChannel(); });

    longPress_ = std::make_shared<ui::LongPressGestureRecognizer>();
    longPress_->setMinimumPressDuration(kFirstPressDuration);
    longPress_->setAllowableMovement(kAllowableMovement);
    longPress_->addTarget(this, [this](ui::GestureRecognizer& recognizer) { longPress(recognizer); });
    addGestureRecognizer(longPress_);

    observeUnreadCount();
}

CSDyncChannelButton::~CSDyncChannelButton()
{
    // Waits for a handler running on another thread, so nothing reaches this button afterwards.
    ns::NotificationCenter::defaultCenter().removeObserver(this);
    unregisterFromKVO();
}

std::shared_ptr<CSDyncChannelButton> CSDyncChannelButton::self()
{
    return std::static_pointer_cast<CSDyncChannelButton>(sharedFromThis());
}

void CSDyncChannelButton::observeUnreadCount()
{
    auto& center = ns::NotificationCenter::defaultCenter();
    center.removeObserver(this, kKSWapChannelUnreadCountChangedNotification, nullptr);
    center.addObserver(this, [this](const ns::Notification& n) {
        const ns::Value id = n.object ? n.object->valueForKey(kKSWapChannelUnreadCountChangedChannelIDInfoKey) : ns::Value();
        if (id.isString()) unreadCountChanged(id.stringValue());
    }, kKSWapChannelUnreadCountChangedNotification);
    updateUnreadBadge();
}

void CSDyncChannelButton::unreadCountChanged(const std::string& channelID)
{
    // The channel is compared on the main thread, where it is set.
    dispatch::onMain([weak = std::weak_ptr<CSDyncChannelButton>(self()), channelID] {
        const auto button = weak.lock();
        if (button && button->channel_ && button->channel_->channel_id() == channelID) button->updateUnreadBadge();
    });
}

void CSDyncChannelButton::setChannel(std::shared_ptr<MGTChannel> channel)
{
    if (channel == channel_) return;
    unregisterFromKVO();
    channel_ = std::move(channel);
    updateIcon();
    updateTitle();
    updateUnreadBadge();
    registerForKVO();
}

void CSDyncChannelButton::updateIcon()
{
    button_->setBackgroundImage(channel_ ? channel_->imageOnShortcut() : gfx::Image(), ui::ControlStateNormal);
}

void CSDyncChannelButton::updateTitle() { titleLabel_->setText(channel_ ? channelNameForLanguage(*channel_) : std::string()); }

std::vector<ns::ObservationToken> observeChannelKeys(MGTChannel& channel, std::function<void()> nameChanged,
                                                     std::function<void()> iconChanged)
{
    std::vector<ns::ObservationToken> tokens;
    for (const char* key : kDyncButtonObservedKeys) {
        const bool icon = std::string_view(key) == "image_download_flag";
        auto call = icon ? iconChanged : nameChanged;
        tokens.push_back(channel.addObserver(key, ns::ObserveNew | ns::ObserveOld,
                                             [call = std::move(call)](const ns::Change&) { if (call) call(); }));
    }
    return tokens;
}

void CSDyncChannelButton::registerForKVO()
{
    if (!channel_ || !channelObservations_.empty()) return;
    channelObservations_ =
        observeChannelLooks(self(), channel_, &CSDyncChannelButton::updateTitle, &CSDyncChannelButton::updateIcon);
}

void CSDyncChannelButton::unregisterFromKVO()
{
    for (const auto& token : channelObservations_) {
        if (channel_) channel_->removeObserver(token);
        else if (token) token->cancel();
    }
    channelObservations_.clear();
}

void CSDyncChannelButton::updateUnreadBadge()
{
    bool unread = false;
    if (channel_) {
        const std::string id = channel_->channel_id().value_or("");
        if (id == kWorklogChannelID) {
            unread = GlobalCore::sharedInstance().worklogUnreadMsgCount() >= 1;
        } else if (const auto box = KovaltService::sharedKovaltService().msgBox()) {
            unread = box->unreadMsgCountForChannel(id) != 0;
        }
    }
    badge_->setHidden(!unread);
    if (unread) bringSubviewToFront(badge_.get());
}

bool showNoNetworkMessage()
{
    if (KovaltService::sharedKovaltService().networkStatus() != 0) return false;
    if (const auto app = ZKAppDelegate::sharedInstance()) app->showHUDWithString(stringWithKey("STR_PUBLIC_NetDisabled"));
    return true;
}

void openAppChannel(const std::shared_ptr<MGTChannel>& channel, const std::shared_ptr<ZKHomeViewController>& home)
{
    if (!channel) return;
    if (channel->win() == 2) {
        if (const auto app = ZKAppDelegate::sharedInstance()) {
            app->setSafariChannel(channel);
            app->openSafariWithChannel(channel);
        }
        return;
    }
    if (home) home->openWebViewWithChannel(channel);
}

void CSDyncChannelButton::DyncChannelButtonClick()
{
    if (isShaking_ || !channel_ || showNoNetworkMessage()) return;
    const auto app = ZKAppDelegate::sharedInstance();
    const auto home = app ? std::dynamic_pointer_cast<ZKHomeViewController>(app->rootViewController()) : nullptr;
    if (!home) return;
    const auto channel = channel_;  // opening may replace this button's channel
    const std::string id = channel->channel_id().value_or("");
    if (id == kWorklogChannelID) {
        GlobalCore::sharedInstance().setWorklogUnreadMsgCount(0);
    } else if (const auto box = KovaltService::sharedKovaltService().msgBox()) {
        box->setMessageReadForChannel(id);
    }
    openAppChannel(channel, home);
}

void CSDyncChannelButton::deleteChannel()
{
    ns::NotificationCenter::defaultCenter().removeObserver(this);
    const auto keep = self();  // the refresh below takes the button off the page
    removeShortcut(sharedMGTService(), channel_);
    const auto app = ZKAppDelegate::sharedInstance();
    if (const auto home = app ? std::dynamic_pointer_cast<ZKHomeViewController>(app->rootViewController()) : nullptr)
        home->refreshShortCutChannels();
}

void CSDyncChannelButton::longPress(ui::GestureRecognizer& recognizer)
{
    const auto keep = self();  // the delegate may take the button off the page
    const auto state = recognizer.state();
    if (state == ui::GestureRecognizerState::Began) {
        location_ = recognizer.locationInView(this);
    } else if (state == ui::GestureRecognizerState::Changed) {
        const gfx::Point now = recognizer.locationInView(this);
        const gfx::Point c = center();
        setCenter({c.x + now.x - location_.x, c.y + now.y - location_.y});
    }
    if (const auto d = delegate()) d->dyncChannelButtonlongPressedState(*this, dyncButtonStateNumber(state));
}

void CSDyncChannelButton::startShake()
{
    if (closeButton_->superview() != this) addSubview(closeButton_);
    isShaking_ = true;
    ui::BasicAnimation shake;
    shake.keyPath = "transform";
    shake.fromValue = transform().rotated(-kShakeAngle);
    shake.toValue = transform().rotated(kShakeAngle);
    shake.duration = kShakeDuration;
    shake.autoreverses = false;
    shake.repeatCount = std::numeric_limits<float>::max();
    layer().addAnimationforKey(shake, kShakeAnimationKey);
}

void CSDyncChannelButton::stopShake()
{
    isShaking_ = false;
    closeButton_->removeFromSuperview();
    longPress_->setMinimumPressDuration(kLaterPressDuration);
    layer().removeAnimationForKey(kShakeAnimationKey);
}
