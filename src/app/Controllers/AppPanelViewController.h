#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/Views/CSDyncChannelButton.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ViewController.h"

namespace ui {
class ImageView;
class Label;
class TapGestureRecognizer;
class View;
}  // namespace ui
class MGTChannel;

// The home screen's background page of web-app channels: today's date and weekday, the
// company's short name, the product logo and a grid of up to 16 channel buttons, one for each
// channel the management user placed on the panel, at the slot of its place. A tap on a button
// opens its channel; a long press starts the edit mode, in which the other buttons shake with
// a close button, the pressed one is lifted (scaled 1.3) and follows the finger, the places of
// the others follow it while it moves, and it lands in the place under it when let go. A tap
// on the page's background (never one on a button) ends the edit mode.
//
// The home screen makes the page once, hands it the company's channels after every change of
// the shortcuts (setChannelArray) and keeps it; the places are read from the channel store
// each time. A channel keeps its button as its associated value "associatedButton", so that a
// channel object is shown by one button, reused when it is placed again; the page drops that
// association when the channel leaves the list and at its teardown, so neither keeps the other.
//
// The date labels follow the significant-time-change notice (local midnight, a new zone), the
// company name "kUpdateCorpInfoNotification", which may be posted on any thread. Main thread
// only otherwise; held by std::shared_ptr.
class AppPanelViewController : public ui::ViewController,
                               public CSDyncChannelButtonDelegate,
                               public ui::GestureRecognizerDelegate {
public:
    // The grid: place p (1-based) is slot p - 1 in kColumns columns kStep points apart.
    static constexpr int kColumns = 4;
    static constexpr std::size_t kMaxButtons = 16;
    static constexpr double kStep = 120;
    static constexpr double kButtonLeft = 85;
    static constexpr double kDropLeft = 80;  // drop rectangles lie 5 points left of the buttons
    static constexpr double kTop = 200;
    static constexpr double kMoveDuration = 0.25;
    static constexpr double kLiftScale = 1.3;
    static constexpr const char* kAssociatedButtonKey = "associatedButton";
    static constexpr const char* kUpdateCorpInfoNotification = "kUpdateCorpInfoNotification";

    // The button frame of slot `slot` (0-based).
    static gfx::Rect slotFrame(std::size_t slot);
    // The rectangle a dragged button's centre must lie in to take slot `slot`.
    static gfx::Rect dropRect(std::size_t slot);

    AppPanelViewController();
    ~AppPanelViewController() override;
    const char* className() const override { return "AppPanelViewController"; }

    using Channels = std::vector<std::shared_ptr<MGTChannel>>;
    // Keeps the company's channels (all of them; those with a place get buttons).
    void initWithChannel(Channels channels);
    // Takes a new list: the buttons and associations of channels no longer in it go, then the
    // buttons are placed again from the store.
    void setChannelArray(Channels channels);
    const Channels& channelArray() const { return channels_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // ---- the page's parts, made on first use
    // A one-point line at the page's left edge, shown while the app manager is open.
    const std::shared_ptr<ui::View>& borderView();
    const std::shared_ptr<ui::Label>& dateLabel();
    const std::shared_ptr<ui::Label>& weekLabel();
    const std::shared_ptr<ui::Label>& nameLabel();
    const std::shared_ptr<ui::ImageView>& logoImageView();
    const std::vector<std::shared_ptr<CSDyncChannelButton>>& buttons() const { return buttons_; }
    const std::shared_ptr<ui::TapGestureRecognizer>& tapRecognizer() const { return tap_; }

    void addObservers();
    void removeObservers();
    // The date "yyyy.MM.dd" and the weekday of today, in the local zone. Any thread (the
    // labels are set on the main thread).
    void refreshDate();
    // The company's short name (or the platform's name when it has none), set on the main queue.
    // Any thread.
    void updateCorpInfo();
    // Places, moves or removes a button for every channel of the list from its place.
    void refreshPanel();
    // Moves every button that is not lifted to the slot of its channel's place.
    void refreshButtons();
    // Redraws the dot of the work-log channel's buttons on the main thread. Any thread.
    void updateWorklogUnreadCount();
    void addButtonWithChannelindex(const std::shared_ptr<MGTChannel>& channel, std::size_t slot);
    void deleteButtonWithChannel(const std::shared_ptr<MGTChannel>& channel);
    bool buttonIsExistsWithChannel(const std::shared_ptr<MGTChannel>& channel) const;
    // Ends the edit mode of every button.
    void stopShaking();
    // The 1-based place whose drop rectangle holds the button's centre (slots 0 .. buttons - 1
    // in order); the number of buttons when none does.
    std::size_t getCurrentIndexWithButton(const CSDyncChannelButton& button) const;
    void dyncChannelButtonlongPressedState(CSDyncChannelButton& button, int state) override;
    void longPressBeganWithButton(CSDyncChannelButton& button);
    void longPressCancelledOrEndedWithButton(CSDyncChannelButton& button);
    // Keeps a touch on a button from the page's tap recogniser; every other recogniser (the
    // buttons' long presses) takes every touch.
    bool gestureRecognizerShouldReceiveTouch(ui::GestureRecognizer& recognizer, const ui::Touch& touch) override;
    // Drops the "associatedButton" of every channel of the list.
    void removeAllAssociatedObjects();

    // The button a channel keeps; null when none.
    static std::shared_ptr<CSDyncChannelButton> associatedButton(const MGTChannel& channel);

private:
    std::shared_ptr<AppPanelViewController> self();
    static bool isLifted(const CSDyncChannelButton& button);
    void removeButton(const std::shared_ptr<CSDyncChannelButton>& button);
    void setCorpName();
    void addLine(const gfx::Rect& frame);

    Channels channels_;
    std::vector<std::shared_ptr<CSDyncChannelButton>> buttons_;
    std::shared_ptr<ui::View> borderView_;
    std::shared_ptr<ui::Label> dateLabel_;
    std::shared_ptr<ui::Label> weekLabel_;
    std::shared_ptr<ui::Label> nameLabel_;
    std::shared_ptr<ui::ImageView> logoImageView_;
    std::shared_ptr<ui::TapGestureRecognizer> tap_;
};
