#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Object.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/View.h"

namespace ui {
class Button;
class GestureRecognizer;
class ImageView;
class Label;
class LongPressGestureRecognizer;
}  // namespace ui
class CSDyncChannelButton;
class MGTChannel;
class ZKHomeViewController;

// What a channel button tells the app panel.
class CSDyncChannelButtonDelegate {
public:
    virtual ~CSDyncChannelButtonDelegate() = default;
    // The button's long press changed: 1 began, 2 changed, 3 ended, 4 cancelled.
    virtual void dyncChannelButtonlongPressedState(CSDyncChannelButton& button, int state) = 0;
};

// One channel on the app panel, 90 x 100 points: the channel's icon (a tap opens the channel),
// its name in the user's language under it, the unread dot at the icon's top right corner and,
// in the edit mode, a close button at the top left that takes the channel off the panel. A long
// press on the whole button (0.8 s the first time, 0.3 s once its shaking was stopped) starts
// the edit mode; the button then follows the finger and tells its delegate each step.
//
// The button holds its channel; the panel keeps the button on the channel (the associated
// value "associatedButton"), so that one channel object always shows through one button, and
// breaks that pair when the channel leaves the panel's list and at its teardown.
//
// The dot: channel "118" (the work log) shows it while GlobalCore's work-log unread count is at
// least 1; any other channel while the messaging service's message box counts unread messages
// for its channel_id. The button hears the box's count-change notification on any thread and
// redraws on the main thread. Its channel's names and icon state are observed, so a rename or
// a finished icon download shows. Main thread only, except where said.
class CSDyncChannelButton : public ui::View {
public:
    static constexpr double kWidth = 90;
    static constexpr double kHeight = 100;
    static constexpr double kFirstPressDuration = 0.8;
    static constexpr double kLaterPressDuration = 0.3;
    static constexpr double kAllowableMovement = 50;
    // The edit mode's shake: the transform turned from -kShakeAngle to +kShakeAngle radians
    // about the z axis in kShakeDuration seconds, over and over, under this layer key.
    static constexpr const char* kShakeAnimationKey = "shakeAnimation";
    static constexpr double kShakeAngle = 0.03;
    static constexpr double kShakeDuration = 0.25;
    // The work log's channel, whose dot follows GlobalCore's count.
    static constexpr const char* kWorklogChannelID = "118";

    // Builds the layout and starts hearing the unread-count notification.
    explicit CSDyncChannelButton(const gfx::Rect& frame);
    ~CSDyncChannelButton() override;
    const char* className() const override { return "CSDyncChannelButton"; }

    // The touch point inside the button when the long press began.
    gfx::Point location() const { return location_; }
    bool isShaking() const { return isShaking_; }
    const std::shared_ptr<ui::ImageView>& badge() const { return badge_; }
    const std::shared_ptr<ui::Button>& button() const { return button_; }
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::Button>& closeButton() const { return closeButton_; }
    const std::shared_ptr<ui::LongPressGestureRecognizer>& longPress() const { return longPress_; }
    const std::shared_ptr<MGTChannel>& channel() const { return channel_; }
    // Shows `channel` (icon, title, dot) and observes its names and icon state; the same
    // channel again changes nothing.
    void setChannel(std::shared_ptr<MGTChannel> channel);
    std::shared_ptr<CSDyncChannelButtonDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<CSDyncChannelButtonDelegate> delegate) { delegate_ = std::move(delegate); }

    // Shows or hides the dot from the channel's unread count (see the class comment).
    void updateUnreadBadge();
    // The unread-count notification's handler: when it concerns this button's channel_id, the
    // dot is redrawn on the main thread (at once when already there). Any thread.
    void unreadCountChanged(const std::string& channelID);
    // The icon's tap: nothing while shaking; without a network the "STR_PUBLIC_NetDisabled"
    // message; else, with the home screen as the window's root, the channel's unread state is
    // cleared and the channel opens (win 2 through the shell's setSafariChannel and
    // openSafariWithChannel, any other in the home screen's web view).
    void DyncChannelButtonClick();
    // The close button's action: stops hearing the unread notification, removes the channel's
    // shortcut and has the home screen hand out its channels again.
    void deleteChannel();
    // The long press's action: the button follows the finger; every state goes to the delegate.
    void longPress(ui::GestureRecognizer& recognizer);
    // The edit mode on: the close button shows and the button shakes.
    void startShake();
    // The edit mode off: no close button, no shake; from now on a long press needs 0.3 s.
    void stopShake();
    // Starts hearing the unread-count notification (again, for a button put back on the panel)
    // and redraws the dot.
    void observeUnreadCount();
    void registerForKVO();
    void unregisterFromKVO();

private:
    std::shared_ptr<CSDyncChannelButton> self();
    void updateTitle();
    void updateIcon();

    gfx::Point location_;
    bool isShaking_ = false;
    std::shared_ptr<ui::ImageView> badge_;
    std::shared_ptr<ui::Button> button_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::Button> closeButton_;
    std::shared_ptr<ui::LongPressGestureRecognizer> longPress_;
    std::shared_ptr<MGTChannel> channel_;
    std::weak_ptr<CSDyncChannelButtonDelegate> delegate_;
    std::vector<ns::ObservationToken> channelObservations_;
};

// When the messaging service has no network, shows the shell's "STR_PUBLIC_NetDisabled"
// message and answers true.
bool showNoNetworkMessage();
// Opens a channel from the apps: win 2 through the shell's setSafariChannel and
// openSafariWithChannel (which renew the token and open the application's own web view), any
// other in the web view of `home` (nothing without one).
void openAppChannel(const std::shared_ptr<MGTChannel>& channel, const std::shared_ptr<ZKHomeViewController>& home);

// Observes the channel's three names (calling `nameChanged`) and its icon state (calling
// `iconChanged`), new and old values, on the thread that changes them; the tokens end it.
std::vector<ns::ObservationToken> observeChannelKeys(MGTChannel& channel, std::function<void()> nameChanged,
                                                     std::function<void()> iconChanged);

// The same for a view showing the channel (an Owner with channel()): a name change runs
// `nameChanged` on the main thread (at once when there), an icon change `iconChanged` in a
// 0.25 s animation queued on the main queue; either only while the view is alive and still
// shows that channel.
template <class Owner>
std::vector<ns::ObservationToken> observeChannelLooks(const std::shared_ptr<Owner>& owner,
                                                      const std::shared_ptr<MGTChannel>& channel,
                                                      void (Owner::*nameChanged)(), void (Owner::*iconChanged)())
{
    const auto onOwner = [weak = std::weak_ptr<Owner>(owner), observed = std::weak_ptr<MGTChannel>(channel)](
                             void (Owner::*change)()) {
        const auto o = weak.lock();
        if (o && o->channel() == observed.lock()) ((*o).*change)();
    };
    return observeChannelKeys(
        *channel, [onOwner, nameChanged] { dispatch::onMain([onOwner, nameChanged] { onOwner(nameChanged); }); },
        [onOwner, iconChanged] {
            dispatch::mainQueue().async([onOwner, iconChanged] { ui::View::animate(0.25, [&] { onOwner(iconChanged); }); });
        });
}

// The channel's name for the user's language (GlobalCore's lanType: 3 English, 2 traditional
// Chinese, else simplified Chinese); empty when that name is missing.
std::string channelNameForLanguage(const MGTChannel& channel);
