/*
 * Keeps a grid of channel buttons in step with the places stored for the current user, and lets a
 * long press rearrange them. Places are read from the channels with the user's JID; a drag writes
 * the new place through updateShortcutforder, and the buttons are then laid out from the places
 * read back. A button is reached through buttons_ while it is on the grid, and through its
 * channel's associated value even after it was taken off, which is how it gets reused. Notices and
 * calls from other threads are brought to the main thread before they touch a label or badge.
 */
#include "app/Controllers/AppPanelViewController.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "EIMObject/CEIMLocCompany.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "MgtService/MGTService.h"
#include "MgtService/MGTUser.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Helpers/NSDate+NSDateUtils.h"
#include "app/MGTExtension/impl/MGTChannel.h"
#include "app/MGTExtension/impl/MGTServiceExtension.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Font.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Touch.h"
#include "platform/ui/View.h"
#include "platform/ui/categories/UIColorAdditions.h"

namespace {

// The colour of the date, weekday and company name.
gfx::Color panelTextColor() { return gfx::Color::rgb(96 / 255.0, 110 / 255.0, 140 / 255.0); }

// One of the page's three texts: the system font of `size`, the panel's colour, clear.
std::shared_ptr<ui::Label> makePanelLabel(const gfx::Rect& frame, double size, gfx::TextAlignment alignment)
{
    auto label = std::make_shared<ui::Label>(frame);
    label->setFont(gfx::Font::systemFont(size));
    label->setTextColor(panelTextColor());
    label->setTextAlignment(alignment);
    label->setBackgroundColor(gfx::Color::clearColor());
    return label;
}

std::optional<std::string> panelUserJID()
{
    // Without a management user the result is nullopt, which forderWithJID then receives in place
    // of a JID.
    const auto& user = sharedMGTService().user();
    return user ? user->JID() : std::nullopt;
}

}  // namespace

gfx::Rect AppPanelViewController::slotFrame(std::size_t slot)
{
    // The remainder picks the column and the whole-number quotient the row. Slot 5 is column 1,
    // row 1: x = 85 + 120 = 205, y = 200 + 120 = 320.
    return {kButtonLeft + kStep * double(slot % kColumns), kTop + kStep * double(slot / kColumns),
            CSDyncChannelButton::kWidth, CSDyncChannelButton::kHeight};
}

gfx::Rect AppPanelViewController::dropRect(std::size_t slot)
{
    gfx::Rect r = slotFrame(slot);
    // Shifts the rectangle left by 85 - 80 = 5 points and leaves its size alone, so slot 0 accepts
    // centres from x = 80 on.
    r.origin.x -= kButtonLeft - kDropLeft;
    return r;
}

AppPanelViewController::AppPanelViewController() { buttons_.reserve(kMaxButtons); }

// Channels can outlive the page, so their hold on the buttons is cut here. Neither call may use
// self(), because shared_from_this no longer works during destruction.
AppPanelViewController::~AppPanelViewController()
{
    removeAllAssociatedObjects();
    removeObservers();
}

std::shared_ptr<AppPanelViewController> AppPanelViewController::self()
{
    return std::static_pointer_cast<AppPanelViewController>(shared_from_this());
}

// Only stores the list; the buttons appear when viewDidLoad runs refreshPanel.
void AppPanelViewController::initWithChannel(Channels channels) { channels_ = std::move(channels); }

std::shared_ptr<CSDyncChannelButton> AppPanelViewController::associatedButton(const MGTChannel& channel)
{
    return channel.associatedValue(kAssociatedButtonKey).objectAs<CSDyncChannelButton>();
}

void AppPanelViewController::setChannelArray(Channels channels)
{
    // Every call brings a list fetched anew, which refreshPanel reads the places for, even when
    // it holds the same channels. A channel that left the list takes its button off the page
    // and drops it, whether or not the button was still on the page (a button deleted earlier
    // would otherwise keep its channel, and the channel it, for good).
    for (const auto& old : channels_) {
        // Channels are compared by pointer, so one that comes back as a new object counts as gone
        // and its old button is dropped.
        if (!old || std::find(channels.begin(), channels.end(), old) != channels.end()) continue;
        if (const auto button = associatedButton(*old)) removeButton(button);
        old->setAssociatedValue(kAssociatedButtonKey, ns::Value());
    }
    channels_ = std::move(channels);
    refreshPanel();
}

// Pass a separate shared_ptr, as both callers do, and not an element of buttons_: erase moves the
// elements while it still compares against this reference. The channel's association stays, so the
// button can be placed again later.
void AppPanelViewController::removeButton(const std::shared_ptr<CSDyncChannelButton>& button)
{
    button->removeFromSuperview();
    std::erase(buttons_, button);
}

void AppPanelViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(gfx::Color::clearColor());
    refreshPanel();
    tap_ = std::make_shared<ui::TapGestureRecognizer>();
    tap_->addTarget(this, [this](ui::GestureRecognizer&) { stopShaking(); });
    // As the delegate, the page can refuse touches that land on a button; otherwise pressing a
    // button would also end the edit mode.
    tap_->setDelegate(std::static_pointer_cast<ui::GestureRecognizerDelegate>(self()));
    view()->addGestureRecognizer(tap_);
    (void)dateLabel();
    (void)weekLabel();
    (void)nameLabel();
    (void)logoImageView();
    (void)borderView();
    addLine({70, 160, 475, 1});
    addLine({275, 60, 1, 80});
    // Observing starts before the first fill below, so a company change announced in between still
    // leads to an update.
    addObservers();
    refreshDate();
    setCorpName();
}

void AppPanelViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    refreshDate();
}

void AppPanelViewController::addLine(const gfx::Rect& frame)
{
    auto line = std::make_shared<ui::View>(frame);
    line->setBackgroundColor(UIColorAdditions::colorWithHexString("cacaca"));
    view()->addSubview(line);
}

const std::shared_ptr<ui::View>& AppPanelViewController::borderView()
{
    if (!borderView_) {
        const auto& page = view();
        borderView_ = std::make_shared<ui::View>(gfx::Rect{0, 0, 1, page->bounds().height()});
        borderView_->setBackgroundColor(UIColorAdditions::colorWithHexString("cacaca"));
        // The height is taken from the page once; the mask makes the line follow later changes.
        borderView_->setAutoresizingMask(ui::AutoresizingFlexibleHeight);
        borderView_->setHidden(true);
        page->addSubview(borderView_);
        page->bringSubviewToFront(borderView_.get());
    }
    return borderView_;
}

const std::shared_ptr<ui::Label>& AppPanelViewController::dateLabel()
{
    if (!dateLabel_) {
        dateLabel_ = makePanelLabel({70, 60, 180, 32}, 30, gfx::TextAlignment::Left);
        view()->addSubview(dateLabel_);
    }
    return dateLabel_;
}

const std::shared_ptr<ui::Label>& AppPanelViewController::weekLabel()
{
    if (!weekLabel_) {
        weekLabel_ = makePanelLabel({70, 105, 200, 32}, 30, gfx::TextAlignment::Left);
        weekLabel_->setAdjustsFontSizeToFitWidth(true);
        view()->addSubview(weekLabel_);
    }
    return weekLabel_;
}

const std::shared_ptr<ui::Label>& AppPanelViewController::nameLabel()
{
    if (!nameLabel_) {
        nameLabel_ = makePanelLabel({280, 110, 260, 24}, 22, gfx::TextAlignment::Right);
        nameLabel_->setLineBreakMode(gfx::LineBreakMode::TailTruncation);
        view()->addSubview(nameLabel_);
    }
    return nameLabel_;
}

const std::shared_ptr<ui::ImageView>& AppPanelViewController::logoImageView()
{
    if (!logoImageView_) {
        logoImageView_ = std::make_shared<ui::ImageView>(gfx::Rect{455, 65, 82, 24});
        logoImageView_->setImage(skinImage("kovalt_logo"));
        view()->addSubview(logoImageView_);
    }
    return logoImageView_;
}

void AppPanelViewController::addObservers()
{
    auto& center = ns::NotificationCenter::defaultCenter();
    // The notification center keeps these blocks. A strong pointer in them would keep the page
    // alive, and its destructor, which removes the observers, would never run.
    const std::weak_ptr<AppPanelViewController> weak = self();
    center.addObserver(this, [weak](const ns::Notification&) {
        if (const auto panel = weak.lock()) panel->refreshDate();
    }, ui::Application::kSignificantTimeChangeNotification);
    center.addObserver(this, [weak](const ns::Notification&) {
        if (const auto panel = weak.lock()) panel->updateCorpInfo();
    }, kUpdateCorpInfoNotification);
}

void AppPanelViewController::removeObservers() { ns::NotificationCenter::defaultCenter().removeObserver(this); }

void AppPanelViewController::refreshDate()
{
    dispatch::onMain([weak = std::weak_ptr<AppPanelViewController>(self())] {
        const auto panel = weak.lock();
        if (!panel) return;
        // One reading serves both labels, so date and weekday cannot fall on different sides of
        // midnight. It is taken inside the block, so the text matches the moment the labels are
        // set.
        const ns::Date today = ns::Date::now();
        panel->dateLabel()->setText(ns::DateFormatter("yyyy.MM.dd").stringFromDate(today));
        panel->weekLabel()->setText(weekString(today));
    });
}

void AppPanelViewController::updateCorpInfo()
{
    dispatch::mainQueue().async([weak = std::weak_ptr<AppPanelViewController>(self())] {
        if (const auto panel = weak.lock()) panel->setCorpName();
    });
}

void AppPanelViewController::setCorpName()
{
    const auto company = KovaltService::sharedKovaltService().curCompany();
    // A missing company and an empty short name both end up as an empty string and so share the
    // fallback text.
    const std::string name = company ? company->ShortName() : std::string();
    nameLabel()->setText(name.empty() ? stringWithKey("STR_Kovalt_PlatForm") : name);
}

void AppPanelViewController::refreshPanel()
{
    // Nothing is left to remove in this case: setChannelArray has already taken off the buttons of
    // the channels that left.
    if (channels_.empty()) return;
    const auto jid = panelUserJID();
    for (const auto& channel : channels_) {
        if (!channel) continue;
        // Places count from 1 and slots from 0, so place 6 goes to slot 5. Zero or less means the
        // channel is not on the panel.
        const std::int32_t place = channel->forderWithJID(jid);
        if (place <= 0) deleteButtonWithChannel(channel);
        else addButtonWithChannelindex(channel, static_cast<std::size_t>(place - 1));
    }
}

bool AppPanelViewController::isLifted(const CSDyncChannelButton& button)
{
    const gfx::AffineTransform t = button.transform();
    // hypot(a, b) is the scale along x. A pure rotation leaves it at 1, as cos² + sin² = 1, while
    // a lifted button gives 1.3, so tilting alone does not count as lifted. The tolerance absorbs
    // rounding.
    return std::abs(std::hypot(t.a, t.b) - 1) > 1e-6;
}

// Unlike refreshPanel, this neither adds nor removes buttons and has no limit at 16, so it can
// move the others during a drag even when the grid is full.
void AppPanelViewController::refreshButtons()
{
    const auto jid = panelUserJID();
    for (const auto& button : buttons_) {
        const std::int32_t place = button->channel() ? button->channel()->forderWithJID(jid) : 0;
        if (place <= 0) continue;
        const gfx::Rect target = slotFrame(static_cast<std::size_t>(place - 1));
        // A button whose centre is already inside its slot is left alone, which avoids restarting
        // its move on each drag update. A lifted one has to stay under the finger.
        if (target.contains(button->center()) || isLifted(*button)) continue;
        ui::View::animate(kMoveDuration, [&] { button->setFrame(target); });
    }
}

void AppPanelViewController::updateWorklogUnreadCount()
{
    dispatch::onMain([weak = std::weak_ptr<AppPanelViewController>(self())] {
        const auto panel = weak.lock();
        if (!panel) return;
        for (const auto& button : panel->buttons_) {
            if (button->channel() && button->channel()->channel_id() == CSDyncChannelButton::kWorklogChannelID)
                button->updateUnreadBadge();
        }
    });
}

void AppPanelViewController::addButtonWithChannelindex(const std::shared_ptr<MGTChannel>& channel, std::size_t slot)
{
    if (!channel) return;
    // With 16 buttons nothing is placed or moved here (the drag moves the others itself).
    if (buttons_.size() >= kMaxButtons) return;
    auto button = associatedButton(*channel);
    // A button taken off the grid is still associated with its channel but no longer in buttons_,
    // so the two are checked separately. This keeps a button from being listed twice.
    const bool listed = button && std::find(buttons_.begin(), buttons_.end(), button) != buttons_.end();
    const gfx::Rect target = slotFrame(slot);
    const auto& page = view();
    if (!button) {
        button = std::make_shared<CSDyncChannelButton>(target);
        button->setChannel(channel);
        // From here channel and button hold each other. The cycle lasts until setChannelArray or
        // the page's teardown clears this value.
        channel->setAssociatedValue(kAssociatedButtonKey, ns::Value(std::static_pointer_cast<ns::Object>(button)));
        page->addSubview(button);
    } else if (button->superview() == page.get()) {
        if (!target.contains(button->center()) && !isLifted(*button))
            ui::View::animate(kMoveDuration, [&] { button->setFrame(target); });
    } else {
        // Put back after a deletion: it hears the unread count again.
        button->stopShake();
        // Transform first, then frame, so that the slot's rectangle is applied to an unscaled,
        // unrotated button.
        button->setTransform(gfx::AffineTransform::identity());
        button->setFrame(target);
        page->addSubview(button);
        button->observeUnreadCount();
    }
    const auto me = self();
    button->setDelegate(std::static_pointer_cast<CSDyncChannelButtonDelegate>(me));
    button->longPress()->setDelegate(std::static_pointer_cast<ui::GestureRecognizerDelegate>(me));
    if (!listed) buttons_.push_back(button);
}

// Takes the button off the grid but keeps it associated, so addButtonWithChannelindex can put the
// same one back. A button that meanwhile shows another channel is left in place.
void AppPanelViewController::deleteButtonWithChannel(const std::shared_ptr<MGTChannel>& channel)
{
    if (!channel) return;
    const auto button = associatedButton(*channel);
    if (button && button->channel() == channel) removeButton(button);
}

bool AppPanelViewController::buttonIsExistsWithChannel(const std::shared_ptr<MGTChannel>& channel) const
{
    return std::any_of(buttons_.begin(), buttons_.end(), [&](const auto& b) { return b->channel() == channel; });
}

void AppPanelViewController::stopShaking()
{
    for (const auto& button : buttons_) button->stopShake();
}

std::size_t AppPanelViewController::getCurrentIndexWithButton(const CSDyncChannelButton& button) const
{
    const gfx::Point c = button.center();
    // Only as many slots as there are buttons are tried, so a drag cannot leave a gap in the grid.
    // With 5 buttons, a centre over the free slot 9 matches nothing and gives 5, the last place.
    for (std::size_t slot = 0; slot < buttons_.size(); ++slot)
        if (dropRect(slot).contains(c)) return slot + 1;
    return buttons_.size();
}

void AppPanelViewController::dyncChannelButtonlongPressedState(CSDyncChannelButton& button, int state)
{
    // Keeps the page alive until the handlers below are done, even if one of them leads to its
    // last owner letting go.
    const auto keep = self();
    ui::View::animate(kMoveDuration, [&] {
        switch (state) {
        case 1:
            longPressBeganWithButton(button);
            break;
        case 2: {
            const auto place = static_cast<std::int32_t>(getCurrentIndexWithButton(button));
            // The store is written only when the finger has reached a different place, not on
            // every movement. refreshButtons then moves the others and passes over the lifted
            // button.
            if (button.channel() && place != button.channel()->forderWithJID(panelUserJID())) {
                updateShortcutforder(sharedMGTService(), button.channel(), place);
                refreshButtons();
            }
            break;
        }
        case 3:
        case 4:
            longPressCancelledOrEndedWithButton(button);
            break;
        default:
            break;
        }
    });
}

void AppPanelViewController::longPressBeganWithButton(CSDyncChannelButton& button)
{
    button.stopShake();
    // The pressed button does not shake, so it gets its close button here. On landing, the
    // presence of that close button tells whether the edit mode is still on.
    button.addSubview(button.closeButton());
    button.setTransform(gfx::AffineTransform::makeScale(kLiftScale, kLiftScale));
    view()->bringSubviewToFront(&button);
    for (const auto& other : buttons_)
        if (other.get() != &button) other->startShake();
}

void AppPanelViewController::longPressCancelledOrEndedWithButton(CSDyncChannelButton& button)
{
    const auto place = static_cast<std::int32_t>(getCurrentIndexWithButton(button));
    // Must come before the layout below: while the button is still scaled, isLifted holds and
    // refreshPanel would not move it to its slot.
    button.setTransform(gfx::AffineTransform::identity());
    if (button.channel() && place == button.channel()->forderWithJID(panelUserJID())) {
        // The place is already stored, often by the last movement, so the button only has to
        // settle. Place 3 is slot 2: x = 85 + 240 = 325, y = 200.
        button.setFrame(slotFrame(static_cast<std::size_t>(place - 1)));
    } else if (button.channel()) {
        updateShortcutforder(sharedMGTService(), button.channel(), place);
        refreshPanel();
    }
    // If the edit mode ended during the drag and the close button was taken away, the button stays
    // still; otherwise it joins the shaking ones.
    if (button.closeButton()->superview() == &button) button.startShake();
}

bool AppPanelViewController::gestureRecognizerShouldReceiveTouch(ui::GestureRecognizer& recognizer, const ui::Touch& touch)
{
    if (recognizer.view() != view().get()) return true;
    const auto hit = touch.view();
    if (!hit) return true;
    // Checking descent rather than equality also covers touches on a view inside a button, such as
    // its close button.
    return std::none_of(buttons_.begin(), buttons_.end(),
                        [&](const auto& button) { return hit->isDescendantOfView(button.get()); });
}

void AppPanelViewController::removeAllAssociatedObjects()
{
    // Covers the current list; channels that left it were cleared in setChannelArray. buttons_ is
    // not touched, so a refreshPanel after this would create a second button for each placed
    // channel while the grid has room.
    for (const auto& channel : channels_)
        if (channel) channel->setAssociatedValue(kAssociatedButtonKey, ns::Value());
}
