/*
 * Fills one table row from a channel and lets its name and icon follow that channel. setChannel is
 * the way in: a different channel moves the observation and redraws name and icon, and each call
 * reads the channel's place again to choose the add button's look. A tap on that button runs
 * addToMainPanel, which changes the stored shortcut and asks the home screen to refresh. It does
 * not restyle the button itself; the new look comes with the next setChannel.
 */
#include "app/Views/cells/AppListCell.h"

#include <utility>

#include "MgtService/MGTService.h"
#include "MgtService/MGTUser.h"
#include "app/Controllers/AppPanelViewController.h"
#include "app/Controllers/ZKHomeViewController.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Helpers/UIButton+UIButtonHelpers.h"
#include "app/MGTExtension/impl/MGTChannel.h"
#include "app/MGTExtension/impl/MGTServiceExtension.h"
#include "app/Views/CSDyncChannelButton.h"
#include "app/ZKAppDelegate.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Font.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

const AppListAddButtonLook AppListCell::kAddButtonLooks[2] = {
    {"appList_add_undo", "STR_AppList_Remove", gfx::Color::grayColor(), gfx::Color::whiteColor()},
    {"appList_add", "STR_AppList_Add", gfx::Color::whiteColor(), std::nullopt},
};

AppListCell::AppListCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    setBackgroundColor(gfx::Color::whiteColor());
    setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);
    // The add button reacts at once instead of after the scroll view's delay.
    cellScrollView()->setDelaysContentTouches(false);
}

AppListCell::~AppListCell() { unregisterFromKVO(); }

const std::shared_ptr<ui::Button>& AppListCell::appIconButton()
{
    if (!appIconButton_) {
        appIconButton_ = std::make_shared<ui::Button>(gfx::Rect{15, 15, 50, 50});
        // The button only displays the icon; with interaction off, a touch on it goes to the row.
        appIconButton_->setUserInteractionEnabled(false);
        contentView()->addSubview(appIconButton_);
    }
    return appIconButton_;
}

const std::shared_ptr<ui::Label>& AppListCell::appNameLabel()
{
    if (!appNameLabel_) {
        appNameLabel_ = std::make_shared<ui::Label>(gfx::Rect{70, 25, 100, 30});
        appNameLabel_->setFont(gfx::Font::boldSystemFont(20));
        appNameLabel_->setTextColor(gfx::Color::rgb(22 / 255.0, 22 / 255.0, 22 / 255.0));
        appNameLabel_->setTextAlignment(gfx::TextAlignment::Center);
        appNameLabel_->setLineBreakMode(gfx::LineBreakMode::MiddleTruncation);
        appNameLabel_->setBackgroundColor(gfx::Color::clearColor());
        contentView()->addSubview(appNameLabel_);
    }
    return appNameLabel_;
}

const std::shared_ptr<ui::Button>& AppListCell::addButton()
{
    if (!addButton_) {
        addButton_ = std::make_shared<ui::Button>(gfx::Rect{175, 25, 70, 30});
        addButton_->titleLabel()->setFont(gfx::Font::boldSystemFont(13));
        // The touch area grows by 25 points above and below, so a button from 25 to 55 answers
        // over the row's full height of 80.
        UIButtonHelpers::setEnlargeEdgeWithToprightbottomleft(*addButton_, 25, 10, 25, 10);
        addButton_->addTarget(this, "addToMainPanel", ui::ControlEventTouchUpInside,
                              [this](ui::Control&, const ui::Event*) { addToMainPanel(); });
        contentView()->addSubview(addButton_);
    }
    return addButton_;
}

void AppListCell::setChannel(std::shared_ptr<MGTChannel> channel)
{
    if (channel != channel_) {
        // The tokens have to go back to the old channel before channel_ is replaced, and
        // registerForKVO does nothing while any are left.
        unregisterFromKVO();
        channel_ = std::move(channel);
        registerForKVO();
        updateName();
        updateIcon();
    }
    // Stands outside the test because the channel's place on the panel can change while the row
    // keeps the same channel.
    updateAddButton();
}

void AppListCell::updateName() { appNameLabel()->setText(channel_ ? channelNameForLanguage(*channel_) : std::string()); }

void AppListCell::updateIcon()
{
    appIconButton()->setBackgroundImage(channel_ ? channel_->imageOnList() : gfx::Image(), ui::ControlStateNormal);
}

void AppListCell::updateAddButton()
{
    const auto& user = sharedMGTService().user();
    // A place of 0 means not on the panel, and a row without a channel gets the add look as well.
    const bool placed = channel_ && channel_->forderWithJID(user ? user->JID() : std::nullopt) != 0;
    const AppListAddButtonLook& look = kAddButtonLooks[placed ? 0 : 1];
    const auto& button = addButton();
    button->setBackgroundImage(skinImage(look.image), ui::ControlStateNormal);
    button->setTitle(stringWithKey(look.titleKey), ui::ControlStateNormal);
    button->setTitleColor(look.titleColor, ui::ControlStateNormal);
    // Passed on even when empty; otherwise a row going from the remove look to the add look would
    // keep the white highlighted title.
    button->setTitleColor(look.highlightedTitleColor, ui::ControlStateHighlighted);
}

void AppListCell::registerForKVO()
{
    // A second call while observing adds nothing, so the handlers are not registered twice. The
    // sharedFromThis below needs a shared_ptr owner, which rules out a call from the constructor.
    if (!channel_ || !observations_.empty()) return;
    observations_ = observeChannelLooks(std::static_pointer_cast<AppListCell>(sharedFromThis()), channel_,
                                        &AppListCell::updateName, &AppListCell::iconDownloaded);
}

void AppListCell::iconDownloaded()
{
    // Only a picture that loads replaces the one shown.
    if (channel_ && channel_->imageOnList()) updateIcon();
}

void AppListCell::unregisterFromKVO()
{
    for (const auto& token : observations_) {
        if (channel_) channel_->removeObserver(token);
        else if (token) token->cancel();
    }
    observations_.clear();
}

void AppListCell::addToMainPanel()
{
    if (!channel_) return;
    const auto app = ZKAppDelegate::sharedInstance();
    const auto home = app ? std::dynamic_pointer_cast<ZKHomeViewController>(app->rootViewController()) : nullptr;
    MGTService& service = sharedMGTService();
    const auto& user = service.user();
    const std::optional<std::string> jid = user ? user->JID() : std::nullopt;
    // Removal is tested first, so a full panel never stops a channel from being taken off.
    if (channel_->forderWithJID(jid) != 0) {
        removeShortcut(service, channel_);
    } else if (home && home->appPanelVC() && home->appPanelVC()->buttons().size() >= AppPanelViewController::kMaxButtons) {
        app->showHUDWithString(stringWithKey("STR_AppPannel_Full"));
        // Nothing was stored, so the home screen is not refreshed.
        return;
    } else {
        const auto id = static_cast<std::int32_t>(ns::Value(channel_->channel_id().value_or("")).intValue());
        addShortcutWithChannelIDwithJID(id, jid);
    }
    if (home) home->refreshShortCutChannels();
}
