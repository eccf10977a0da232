// The service's login and version callbacks, the alerts, and the app duties: lock, rotation,
// version prompts, channel refresh, browser channel.
#include <algorithm>
#include <cmath>

#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "KMOObject/KMOMgtPub.h"
#include "KovaltService/CEIMCategory/CEIMLoginInfoiPadExtension.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "MgtService/MGTHttpRespose.h"
#include "MgtService/MGTService.h"
#include "MgtService/MGTUser.h"
#include "app/Controllers/AppPanelViewController.h"
#include "app/Controllers/LoginViewController.h"
#include "app/Controllers/ZKHomeViewController.h"
#include "app/GlobalCore/GlobalCore.h"
#include "app/Helpers/AppHelpers.h"
#include "app/MGTExtension/impl/MGTChannel.h"
#include "app/MGTExtension/impl/MGTServiceExtension.h"
#include "app/Models/AppPayloads.h"
#include "app/Views/GlobalButton.h"
#include "app/ZKAppDelegate.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Window.h"

namespace {

// Runs on the caller's thread with no hop to the main queue, so the callbacks below hop separately
// whenever they touch the screen.
void postFromCallback(const char* name, std::shared_ptr<ns::Object> object = nullptr, ns::Value info = {})
{
    ns::NotificationCenter::defaultCenter().postNotificationName(name, std::move(object), std::move(info));
}

}  // namespace

// ---------------------------------------------------------------- login callbacks

void ZKAppDelegate::kovaltServiceloginProcessisFinish(KovaltService&, int, bool) {}

// Only phase 0 moves the login step. Phase 0 with finished false sets kStepLoggingIn and posts
// kStartLoginNotification; phase 0 with finished true sets kStepLoggedIn and posts
// kEndLoginNotification; phase 1 changes nothing. The step is set before the post, so an observer
// that reads it sees the new value.
void ZKAppDelegate::kovaltServiceloginProcess2isFinish(KovaltService&, int phase, bool finished)
{
    if (phase != 0) return;
    GlobalCore::sharedInstance().setStep(finished ? GlobalCore::kStepLoggedIn : GlobalCore::kStepLoggingIn);
    postFromCallback(finished ? "kEndLoginNotification" : "kStartLoginNotification");
}

// One of two routes to the home screen: this one sets IMLoginOK_, while serviceDidUpdateChannel
// sets MGTLoginOK_ during a first login. Each then calls updateUIForHome, so neither route assumes
// that the other has finished. The flag is set before the block is queued, so the block finds it
// in place.
void ZKAppDelegate::kovaltServicefinishInitializeServiceWithRecentMsgListloginInfo(
    KovaltService&, const std::shared_ptr<CEIMList>&, const std::shared_ptr<CEIMLoginInfo>& loginInfo)
{
    IMLoginOK_ = true;
    if (const auto current = GlobalCore::sharedInstance().loginInfo(); current && loginInfo) {
        current->setJID(loginInfo->JID());
    }
    // shared_from_this requires the delegate to be owned by a shared_ptr. The block holds only a
    // weak reference, so queued work does not prolong the delegate's life and does nothing once it
    // is gone. The other callbacks here follow the same pattern.
    std::weak_ptr<ZKAppDelegate> weak = std::static_pointer_cast<ZKAppDelegate>(shared_from_this());
    dispatch::onMain([weak] {
        if (const auto self = weak.lock()) self->updateUIForHome();
    });
}

void ZKAppDelegate::kovaltServiceloginFailureerror(KovaltService&, int result, const std::shared_ptr<ns::Object>& error)
{
    // Result 20 also switches the graceful login mode off in the shared login info. This happens
    // before the failure is reported, and result 20 still goes on to loginFaild like the other
    // results.
    if (result == 20) {
        if (const auto info = GlobalCore::sharedInstance().loginInfo()) setgracefulLoginMode(*info, false);
    }
    std::weak_ptr<ZKAppDelegate> weak = std::static_pointer_cast<ZKAppDelegate>(shared_from_this());
    dispatch::onMain([weak, result, error] {
        if (const auto self = weak.lock()) self->loginFaild(AppLoginError{"error", result, error});
    });
}

void ZKAppDelegate::kovaltServicesessionExist(KovaltService&, const std::shared_ptr<KSExistSessionInfo>& info)
{
    std::weak_ptr<ZKAppDelegate> weak = std::static_pointer_cast<ZKAppDelegate>(shared_from_this());
    // The type is read out here, so the blocks carry a plain number and not the session object. A
    // null info gives 0, which matches no device name below and leaves the name empty.
    const unsigned type = info ? info->sessionType() : 0;
    // Goes through a global queue and back to the main queue, so the alert is built in a later
    // main queue block and not inside the service's callback.
    dispatch::globalQueue().async([weak, type] {
        dispatch::mainQueue().async([weak, type] {
            const auto self = weak.lock();
            if (!self) return;
            std::string device;
            if (type == 4) device = stringWithKey("STR_SessionType_Mobile");
            if (type == 3) device = stringWithKey("STR_SessionType_Web");
            if (type == 1 || type == 2) device = stringWithKey("STR_SessionType_Desktop");
            std::string message = stringWithKey("STR_AlreadyLoginWithOtherDevice");
            // Only the first placeholder is filled. A text without one is shown as it stands, and
            // an unknown session type puts an empty string in its place.
            if (const auto at = message.find("%@"); at != std::string::npos) message.replace(at, 2, device);
            auto alert = std::make_shared<ui::AlertView>(std::string(), message, self, stringWithKey("STR_Alert_Cancel"),
                                                         std::vector<std::string>{stringWithKey("STR_Public_goon")});
            // Tag 111 is what leads alertViewclickedButtonAtIndex to the answer for this alert.
            self->showAlert(alert, 111);
        });
    });
}

void ZKAppDelegate::kovaltServicestopService(KovaltService&, int reason)
{
    std::weak_ptr<ZKAppDelegate> weak = std::static_pointer_cast<ZKAppDelegate>(shared_from_this());
    dispatch::mainQueue().async([weak, reason] {
        if (const auto self = weak.lock()) self->updateStopService(reason);
    });
}

// ---------------------------------------------------------------- alerts

void ZKAppDelegate::alertViewclickedButtonAtIndex(ui::AlertView& alert, int buttonIndex)
{
    // The answer to the prompt raised by kovaltServicesessionExist. Button 0 gives the login up:
    // the login page is reset if it is the root, and observers are told. Any other button connects
    // again.
    if (alert.tag() == 111) {
        const auto info = GlobalCore::sharedInstance().loginInfo();
        if (buttonIndex == 0) {
            if (const auto login = std::dynamic_pointer_cast<LoginViewController>(rootViewController())) login->resetUI();
            if (info) setgracefulLoginMode(*info, false);
            postFromCallback("kLoginErrorUpdateUIForEIMSwitchNotification");
        } else {
            // The mode is switched off before the reconnect, because the same login info object is
            // handed to connectToServererror.
            if (info) setgracefulLoginMode(*info, false);
            connectToServererror(info);
        }
    } else if (alert.tag() == 113) {
        goBackWithError(std::nullopt);
    }
}

// Completes the version prompts. Tags 1, 2 and 3 are the verStatus values that updateAppVersion
// passes to showAlert, and 22 comes from alertUser; a new status with a prompt needs its tag
// admitted here too.
void ZKAppDelegate::alertViewdidDismissWithButtonIndex(ui::AlertView& alert, int buttonIndex)
{
    const int tag = alert.tag();
    if (tag != 1 && tag != 2 && tag != 3 && tag != 22) return;
    // The cancel button (index 0) does nothing; the prompt of status 3 has no cancel button.
    const bool hasCancel = tag != 3;
    // Leaves before the reset at the end, so a cancelled prompt keeps appVersionInfo_ until the
    // next updateAppVersion replaces it.
    if (hasCancel && buttonIndex == 0) return;
    if (tag == 22) {
        // A prompt from alertUser comes with a version string and no KSAppVersionInfo, so the
        // address is taken from storePage and appVersionInfo_ is left alone.
        if (const auto page = storePage()) ui::Application::shared().openURL(*page);
        return;
    }
    if (appVersionInfo_ && appVersionInfo_->appstoreURL()) ui::Application::shared().openURL(*appVersionInfo_->appstoreURL());
    appVersionInfo_.reset();
}

// ---------------------------------------------------------------- app lock and rotation

void ZKAppDelegate::applicationWillResignActive(ui::Application&)
{
    const auto defaults = ns::UserDefaults::standardUserDefaults();
    // The date goes to the defaults as well as to resignedAt_ below, because the member is lost if
    // the process ends while the application is away.
    defaults->setObjectForKey(ns::Value(ns::Date::now()), "kResignActiveDate");
    (void)defaults->synchronize();
    // The reading that applicationDidBecomeActive prefers over the stored date.
    resignedAt_ = dispatch::clock()->now();
    setSafariChannel(nullptr);
    // The app panel's edit mode does not outlast the application's time on the screen: it ends
    // once the current event is over, as a tap on the page would end it.
    if (const auto home = std::dynamic_pointer_cast<ZKHomeViewController>(rootViewController())) {
        dispatch::mainQueue().async([weak = std::weak_ptr<ZKHomeViewController>(home)] {
            const auto shown = weak.lock();
            if (shown && shown->appPanelVC()) shown->appPanelVC()->stopShaking();
        });
    }
}

void ZKAppDelegate::applicationDidBecomeActive(ui::Application&)
{
    // The lock check belongs to the home screen. With another root, neither the stored date nor
    // resignedAt_ is consumed.
    if (!isHomeRoot()) return;
    std::weak_ptr<ZKAppDelegate> weak = std::static_pointer_cast<ZKAppDelegate>(shared_from_this());
    dispatch::mainQueue().async([weak] {
        const auto self = weak.lock();
        if (!self) return;
        const auto defaults = ns::UserDefaults::standardUserDefaults();
        // A first login skips the lock, yet the marks are still cleared below.
        if (!GlobalCore::sharedInstance().firstLogin()) {
            // The time away is measured by the dispatch clock, which never jumps; the stored
            // wall-clock date only serves a resign this process did not see.
            const ns::Value resigned = defaults->objectForKey("kResignActiveDate");
            double away = 0;
            // resignedAt_ wins when both marks exist. With neither, away stays 0 and due is false,
            // so a fresh start without a stored date does not lock.
            if (self->resignedAt_) {
                away = dispatch::clock()->now() - *self->resignedAt_;
            } else if (resigned.isDate()) {
                away = ns::Date::now().timeIntervalSinceDate(resigned.dateValue());
            }
            // Compared in whole milliseconds: a difference of two clock readings may fall a
            // rounding error short of the five minutes it stands for.
            const bool due = (self->resignedAt_ || resigned.isDate()) && std::llround(away * 1000.0) >= 300'000;
            const auto info = GlobalCore::sharedInstance().loginInfo();
            // The lock screen is asked for only when the user has a security code, since without
            // one there would be nothing to enter.
            if (due && info && !info->securityCode().empty()) self->presentSecurityPswdViewController();
        }
        // Both marks are used up together, so a further activation without a new resign finds no
        // time away and does not lock again.
        defaults->removeObjectForKey("kResignActiveDate");
        (void)defaults->synchronize();
        self->resignedAt_.reset();
    });
}

void ZKAppDelegate::presentSecurityPswdViewController()
{
    // Asked for by notification; the delegate's own observer presents the lock screen
    // (ZKAppDelegateScreens.cpp).
    postFromCallback("kPresentSecurityPswdNotification");
}

const std::shared_ptr<GlobalButton>& ZKAppDelegate::globalButton()
{
    // Created on first use, and again on the next call after setGlobalButton has been given null.
    if (!globalButton_) globalButton_ = GlobalButton::withFrame(gfx::Rect{700, 660, 49, 49});
    // A button made anew while the home screen shows (after a screen that covered the window
    // dropped the old one) takes the home screen's quick actions.
    if (!globalButton_->buttonHandler()) {
        // Only a button without a handler is filled, so existing quick actions are not replaced.
        // If the root is not the home screen, the handler stays empty and a later call tries
        // again.
        if (const auto home = std::dynamic_pointer_cast<ZKHomeViewController>(rootViewController())) {
            home->handOverQuickActions(*globalButton_);
        }
    }
    return globalButton_;
}

void ZKAppDelegate::setGlobalButton(std::shared_ptr<GlobalButton> button)
{
    // The window leaves the screen as the last reference to it goes.
    globalButton_ = std::move(button);
}

void ZKAppDelegate::applicationwillChangeStatusBarOrientationduration(ui::Application& app, int orientation,
                                                                      double duration)
{
    const auto root = rootViewController();
    // The root controller's own orientation is the reference; the status bar serves only when
    // there is no root.
    const int current = root ? root->interfaceOrientation() : app.statusBarOrientation();
    // Without this return, a repeated report of the same orientation would mirror the button to
    // the other side although the screen had not turned.
    if (orientation == current) return;
    if (const auto home = std::dynamic_pointer_cast<ZKHomeViewController>(root)) {
        home->willRotateToInterfaceOrientationduration(orientation, duration);
    }
    // This call can create the button. The animation block then holds a shared reference, so the
    // button outlives a setGlobalButton(nullptr) until the block is released.
    const auto button = globalButton();
    ui::View::animate(duration, [button] {
        // Turned by a half turn only while its broadcast item shows; moved to the point
        // mirrored through (384, 512).
        if (button->brtButton()->alpha() != 0) button->setTransform(button->transform().rotated(M_PI));
        // From its starting frame the centre is (724.5, 684.5), which moves to (43.5, 339.5). A
        // second turn brings it back to where it began.
        const gfx::Point c = button->center();
        button->setCenter({768 - c.x, 1024 - c.y});
    });
}

// ---------------------------------------------------------------- version prompts

void ZKAppDelegate::kovaltServicecodeappVersionChangedversionalertUser(KovaltService&, int code, bool changed,
                                                                       const std::optional<std::string>& version,
                                                                       bool alert)
{
    // On failure the version and the changed flag in GlobalCore keep their earlier values; only
    // the error notification goes out.
    if (code != 0) {
        postFromCallback("kUpdateAppVersionError");
        return;
    }
    // The core is updated before the post, so observers that read it see the result being
    // announced. A missing version is stored as missing but posted as an empty text.
    GlobalCore::sharedInstance().setAppVersionDidChanged(changed);
    GlobalCore::sharedInstance().setVersion(version);
    postFromCallback("kUpdateAppVersion", std::make_shared<AppText>(version.value_or("")));
    if (!alert) return;
    std::weak_ptr<ZKAppDelegate> weak = std::static_pointer_cast<ZKAppDelegate>(shared_from_this());
    const std::string v = version.value_or("");
    dispatch::onMain([weak, v] {
        if (const auto self = weak.lock()) self->alertUser(v);
    });
}

namespace {

// Fills the first "%@" only: "New %@" with "2.1" gives "New 2.1". A text without the placeholder
// comes back unchanged and the value is not shown.
std::string formatted(std::string text, const std::string& value)
{
    if (const auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, value);
    return text;
}

}  // namespace

void ZKAppDelegate::alertUser(const std::string& version)
{
    auto alert = std::make_shared<ui::AlertView>(
        stringWithKey("STR_PUBLIC_AppVersionUpdateTitle1"),
        formatted(stringWithKey("STR_PUBLIC_AppVersionUpdateContent1"), version),
        std::static_pointer_cast<ZKAppDelegate>(shared_from_this()), stringWithKey("STR_PUBLIC_AppVersionUpdateNO1"),
        std::vector<std::string>{stringWithKey("STR_PUBLIC_AppVersionUpdateYES1")});
    // Tag 22 sets this prompt apart from those of updateAppVersion, whose tags are status numbers,
    // so that its dismissal opens the store page.
    showAlert(alert, 22);
}

void ZKAppDelegate::kovaltServicecodeappVerInfo(KovaltService&, int code, const std::shared_ptr<KSAppVersionInfo>& info)
{
    // Every check ends in one of the two names, so the settings row's spinner always stops.
    if (code != 0 || !info) {
        postFromCallback("kUpdateAppVersionError");
        return;
    }
    std::weak_ptr<ZKAppDelegate> weak = std::static_pointer_cast<ZKAppDelegate>(shared_from_this());
    dispatch::onMain([weak, info] {
        if (const auto self = weak.lock()) self->updateAppVersion(info);
    });
}

void ZKAppDelegate::updateAppVersion(const std::shared_ptr<KSAppVersionInfo>& info)
{
    // Kept before any prompt is shown, because alertViewdidDismissWithButtonIndex takes the store
    // address from here after this method has returned.
    appVersionInfo_ = info;
    GlobalCore& core = GlobalCore::sharedInstance();
    const int lan = core.lanType();
    std::string notes;
    // Language 3 reads "en", 2 reads "cht", and 0 and 1 read "chs". Any other language has no key,
    // so the notes stay empty, as they do when the dictionary lacks the key.
    const char* key = lan == 3 ? "en" : lan == 2 ? "cht" : (lan == 0 || lan == 1) ? "chs" : nullptr;
    if (key && info->features().isDictionary()) {
        if (const ns::Value* v = info->features().dictionary().find(key)) notes = v->stringValue();
    }
    // Looks for the four visible characters of an escaped line break, backslash r backslash n, and
    // puts a real carriage return and line feed in their place. Each pass shortens the text by two
    // characters and the new ones cannot match again, so the loop ends.
    for (std::size_t at; (at = notes.find("\\r\\n")) != std::string::npos;) notes.replace(at, 4, "\r\n");
    const std::string latest = info->latestVer().value_or("");
    const auto self = std::static_pointer_cast<ZKAppDelegate>(shared_from_this());
    std::shared_ptr<ui::AlertView> alert;
    // Status 0 shows no alert. Status 1 shows the release notes and can be declined, status 2
    // shows a general text with the version filled in and can be declined, and status 3 shows the
    // notes with the update button alone.
    switch (info->verStatus()) {
    case 0:
        core.setAppVersionDidChanged(false);
        core.setVersion(latest);
        break;
    case 1:
        core.setAppVersionDidChanged(true);
        core.setVersion(latest);
        alert = std::make_shared<ui::AlertView>(formatted(stringWithKey("STR_PUBLIC_AppVersionUpdateTitle2"), latest), notes,
                                                self, stringWithKey("STR_PUBLIC_AppVersionUpdateNO"),
                                                std::vector<std::string>{stringWithKey("STR_PUBLIC_AppVersionUpdateYES1")});
        break;
    case 2:
        core.setAppVersionDidChanged(true);
        core.setVersion(latest);
        alert = std::make_shared<ui::AlertView>(stringWithKey("STR_PUBLIC_AppVersionUpdateTitle1"),
                                                formatted(stringWithKey("STR_PUBLIC_AppVersionUpdateContent1"), latest),
                                                self, stringWithKey("STR_PUBLIC_AppVersionUpdateNO1"),
                                                std::vector<std::string>{stringWithKey("STR_PUBLIC_AppVersionUpdateYES1")});
        break;
    case 3:
        // With no cancel title the update button takes index 0, which is why the dismissal handler
        // exempts tag 3 from its cancel check.
        alert = std::make_shared<ui::AlertView>(formatted(stringWithKey("STR_PUBLIC_AppVersionUpdateTitle3"), latest), notes,
                                                self, std::nullopt,
                                                std::vector<std::string>{stringWithKey("STR_PUBLIC_AppVersionUpdateYES1")});
        break;
    default:
        // A status this client does not know is no result it can show: the check failed.
        postFromCallback("kUpdateAppVersionError");
        return;
    }
    // Every outcome tells the observers, a newer version too.
    postFromCallback("kUpdateAppVersion", std::make_shared<AppText>(latest));
    // The status doubles as the alert's tag, so these case numbers and the tags accepted in
    // alertViewdidDismissWithButtonIndex must change together.
    if (alert) showAlert(alert, info->verStatus());
}

// ---------------------------------------------------------------- channels

void ZKAppDelegate::serviceDidUpdateChannel(int code)
{
    // Code 1 is success and splits on firstLogin: a later refresh only rebuilds the shortcuts,
    // while a first login also sets MGTLoginOK_ and moves towards the home screen. Any other code
    // asks again while a first login has tries left, and otherwise ends in loginFaild with 18.
    GlobalCore& core = GlobalCore::sharedInstance();
    MGTService& service = sharedMGTService();
    const std::optional<std::string> jid = user_->JID();
    const auto idOf = [](const std::shared_ptr<MGTChannel>& c) {
        return static_cast<std::int32_t>(ns::Value(c->channel_id().value_or("")).intValue());
    };
    const auto sortedShortcutChannels = [&] {
        std::vector<std::pair<std::int32_t, std::shared_ptr<MGTChannel>>> list;
        // A position of 0 counts as no shortcut for this user, so that channel is left out.
        for (const auto& c : channels(service)) {
            if (const auto at = c->forderWithJID(jid)) list.emplace_back(at, c);
        }
        // Positions 2, 1 and 0 for channels A, B and C give B, then A. The stable sort keeps
        // channels with equal positions in the service's order.
        std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        return list;
    };
    if (code == 1 && !core.firstLogin()) {
        // The list is gathered before the clearing and holds its own copies of the positions, so
        // wiping the stored shortcuts cannot upset the order in which they are added back.
        const auto list = sortedShortcutChannels();
        clearShortcutWithJID(jid);
        for (const auto& [at, c] : list) addShortcutWithChannelIDwithJID(idOf(c), jid);
        postFromCallback(kMGTServiceDidUpdateChannelHandledNotification);
        return;
    }
    if (code == 1) {
        MGTLoginOK_ = true;
        // A user with shortcuts keeps their order, cut to the first 16. A user with none gets the
        // first 16 channels in the service's order; with 20 channels, the last 4 get no shortcut.
        if (!shortcutsWithJID(jid).empty()) {
            const auto list = sortedShortcutChannels();
            clearShortcutWithJID(jid);
            for (std::size_t i = 0; i < list.size() && i < 16; ++i) addShortcutWithChannelIDwithJID(idOf(list[i].second), jid);
        } else {
            const auto all = channels(service);
            for (std::size_t i = 0; i < all.size() && i < 16; ++i) addShortcutWithChannelIDwithJID(idOf(all[i]), jid);
        }
        updateUIForHome();
        postFromCallback(kMGTServiceDidUpdateChannelHandledNotification);
        return;
    }
    // refreshChannelTime_ counts the tries left. Starting from 3, three failures are each answered
    // with another checkUpdate, and the fourth falls through to loginFaild.
    if (core.firstLogin() && refreshChannelTime_ != 0) {
        checkUpdate(service);
        --refreshChannelTime_;
        return;
    }
    loginFaild(AppLoginError{"error", 18, nullptr});
}

void ZKAppDelegate::setSafariChannel(std::shared_ptr<MGTChannel> channel)
{
    safariChannel_ = std::move(channel);
    // Setting a channel brings up the progress display, reusing one that already shows. Setting
    // null leaves the display as it is, so the token reply hides it separately.
    if (safariChannel_) {
        auto hud = globalHUD();
        hud->setMode(ui::ProgressHUDMode::Indeterminate);
        hud->setLabelText(stringWithKey("STR_PUBLIC_GetToken"));
        if (!hud->isShowing()) hud->show(true);
    }
}

void ZKAppDelegate::openSafariWithChannel(const std::shared_ptr<MGTChannel>& channel)
{
    if (!channel) return;
    // Each opening has its own tries: one that gave up leaves none spent for the next.
    tokenRetries_ = 0;
    requestChannelToken(channel);
}

// Sends one login request for a fresh token and calls itself again from the reply on failure. Call
// it through openSafariWithChannel, which rejects a null channel and resets the count; the reply
// reads the channel without checking it.
void ZKAppDelegate::requestChannelToken(const std::shared_ptr<MGTChannel>& channel)
{
    std::weak_ptr<ZKAppDelegate> weak = std::static_pointer_cast<ZKAppDelegate>(shared_from_this());
    sharedMGTService().startLoginDelegateusingBlock(
        user_, nullptr, [weak, channel](int code, const std::shared_ptr<MGTHttpRespose>& reply) {
            const auto self = weak.lock();
            if (!self) return;
            // Stays null when there is no reply or its out parameter is not a KMOMgtPubLoginInfo,
            // and the check below treats that as a failure even if both codes are 0.
            const auto loginData = reply ? reply->outParam().objectAs<KMOMgtPubLoginInfo>() : nullptr;
            if (code != 0 || !reply || reply->code() != 0 || !loginData) {
                // Five retries follow the first request, so six requests can fail in a row before
                // the alert appears. The next one is sent at once, without a pause.
                if (self->tokenRetries_ < 5) {
                    ++self->tokenRetries_;
                    self->requestChannelToken(channel);
                    return;
                }
                if (self->globalHUD_) self->globalHUD_->hide(false);
                self->setSafariChannel(nullptr);
                auto alert = std::make_shared<ui::AlertView>(std::string(), stringWithKey("strWebTokenInvalidMsg"), self,
                                                             stringWithKey("STR_PUBLIC_OK"), std::vector<std::string>{});
                self->globalAlertView_ = alert;
                alert->show();
                return;
            }
            // The new login data goes in first, so the UID and CID used in the address below are
            // read after the update.
            self->user_->setInfo(loginData);
            if (self->globalHUD_) self->globalHUD_->hide(true);
            self->tokenRetries_ = 0;
            // The channel opens in the application's own web view; the address that carries the
            // token never leaves the process.
            const std::string address = GlobalCore::sharedInstance().packageWithRootURLtokenuidcid(
                channel->url().value_or(""), loginData->token(), self->user_->UID().value_or(""), self->user_->CID().value_or(""));
            // The channel travels as the notification's object and the finished address as its
            // info. An absent channel address, UID or CID has gone into the address as an empty
            // string.
            postFromCallback("kOpenWebViewWithChannelNotification", channel, ns::Value(address));
        });
}
