// The two logins side by side, the home screen's show rule, failures and logout.
#include "app/ZKAppDelegate.h"

#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "KMOObject/KMOMgtPub.h"
#include "KovaltService/CEIMCategory/CEIMLoginInfoiPadExtension.h"
#include "KovaltService/KSError.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "MgtService/MGTHttpRespose.h"
#include "MgtService/MGTService.h"
#include "MgtService/MGTUser.h"
#include "app/Controllers/LoginViewController.h"
#include "app/Controllers/ZKHomeViewController.h"
#include "app/GlobalCore/GlobalCore.h"
#include "app/Helpers/AppHelpers.h"
#include "app/MGTExtension/impl/MGTServiceExtension.h"
#include "app/Models/AppPayloads.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SystemLog.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Window.h"

namespace {

// Logs one account in twice, to the IM service and to the management service, and decides from the
// two results which screen the user sees. startLoginWithInfowithGracefulLoginMode starts both
// halves; the management reply lands in managementLoginFinished, and updateUIForHome weighs
// IMLoginOK_, MGTLoginOK_ and the first-login mark kept in GlobalCore. Failures pass through
// loginFaild, which a flag under failureLock_ limits to one report until the flag is armed again.
// Logout and goBackWithError clear the same flags, disconnect the IM service before releasing its
// user data, and lead back to the login screen.
void postNamed(std::string name, std::shared_ptr<ns::Object> object = nullptr)
{
    ns::NotificationCenter::defaultCenter().postNotificationName(std::move(name), std::move(object));
}

std::vector<std::shared_ptr<CEIMLoginInfo>> imRecords()
{
    // No list of records reads as an empty one, so callers can loop without a test.
    return KovaltService::sharedKovaltService().accountRecords(0).value_or(KSLoginInfoList{});
}

}  // namespace

// Fills the management user and the IM record from the same stored account, then starts the IM
// connection if the record allows it and the management login in either case. A null record starts
// nothing.
void ZKAppDelegate::startLoginWithInfowithGracefulLoginMode(const std::shared_ptr<KMOMgtPubUser>& record,
                                                            bool graceful)
{
    if (!record) return;
    {
        std::lock_guard lock(failureLock_);
        // Despite its name, true means that a failure may still be reported: loginFaild sets it to
        // false with the first report and drops the later ones.
        appLoginFaildHandled_ = true;
    }
    refreshChannelTime_ = 2;
    user_->setLoginName(record->loginName());
    user_->setPasswdHash(record->password());
    user_->setServiceSite(mgtServiceSite());
    user_->setClient(std::string("pip"));
    user_->setJID(record->jid());
    const auto& info = user_->info();
    // The setters below need a user object, which the info may not hold yet.
    if (!info->user()) info->setuser(std::make_shared<KMOMgtPubUser>());
    info->user()->setautoLogin(record->autoLogin());
    info->user()->setjid(record->jid());
    info->user()->setpassword(record->password());

    std::shared_ptr<CEIMLoginInfo> im;
    // An existing IM record with this login name is reused, so the settings stored in it survive.
    // The first match wins.
    for (const auto& r : imRecords()) {
        if (r && record->loginName() && r->LoginName() == *record->loginName()) {
            im = r;
            break;
        }
    }
    // An account without an IM record gets a new one with the IM login switched on; a reused
    // record keeps its own switch.
    if (!im) {
        im = std::make_shared<CEIMLoginInfo>();
        im->setPswd_Hash(record->password().value_or(""));
        im->setLoginName(record->loginName().value_or(""));
        im->setResource(user_->client());
        im->setSavePswd(true);
        setautoLoginEIMServer(*im, true);
        im->setJID(record->jid().value_or(""));
    }
    // Repeated outside the branch because a reused record may still hold an older password hash.
    im->setPswd_Hash(record->password().value_or(""));
    setgracefulLoginMode(*im, graceful);

    // When the record has the IM login switched off, no connection is tried and the step stays as
    // it was. updateUIForHome reads this member too, and then does not wait for the IM half.
    autoLoginEIMService_ = autoLoginEIMServer(*im);
    GlobalCore& core = GlobalCore::sharedInstance();
    if (autoLoginEIMService_) {
        if (connectToServererror(im)) {
            core.setStep(GlobalCore::kStepLoggingIn);
        } else {
            postNamed("kLoginErrorNotification");
            core.setStep(GlobalCore::kStepFailed);
        }
    }
    // Set before the management login starts, because its reply can reach updateUIForHome, which
    // takes the login name, JID and security code from here.
    core.setLoginInfo(im);

    std::weak_ptr<ZKAppDelegate> weak = std::static_pointer_cast<ZKAppDelegate>(shared_from_this());
    sharedMGTService().startLoginDelegateusingBlock(
        user_, nullptr, [weak](int code, const std::shared_ptr<MGTHttpRespose>& response) {
            if (const auto self = weak.lock()) self->managementLoginFinished(code, response);
        });
}

// Accepts the login only if the call's code and the reply's code are both 0 and the reply carries
// a KMOMgtPubLoginInfo. Success goes on to the show rule and to the unread count of app 118.
void ZKAppDelegate::managementLoginFinished(int code, const std::shared_ptr<MGTHttpRespose>& response)
{
    const auto loginData = response ? response->outParam().objectAs<KMOMgtPubLoginInfo>() : nullptr;
    if (loginData) user_->setInfo(loginData);
    // A missing response gives 0, the same as a good reply, so the test below also needs
    // loginData.
    const int replyCode = response ? response->code() : 0;
    if (code != 0 || replyCode != 0 || !loginData) {
        // A first login whose management half fails without a reply code would wait for ever
        // behind the spinner: it goes back with the connection failure instead. A known account
        // keeps the silence, its IM success shows the home screen.
        if (replyCode == 0 && GlobalCore::sharedInstance().firstLogin() && !isHomeRoot()) {
            goBackWithError(AppLoginError{"error", 2, nullptr});
            return;
        }
        appLoginFailedHandler(replyCode);
        return;
    }
    checkUpdate(sharedMGTService());
    // Past the first login this half is enough: with the mark set, updateUIForHome shows the home
    // screen without waiting for IMLoginOK_.
    if (!GlobalCore::sharedInstance().firstLogin()) {
        MGTLoginOK_ = true;
        updateUIForHome();
    }
    std::weak_ptr<ZKAppDelegate> weak = std::static_pointer_cast<ZKAppDelegate>(shared_from_this());
    sharedMGTService().appInfoWithIDsusingBlock(
        {std::to_string(118)}, [loginData](int failed, const std::shared_ptr<MGTHttpRespose>& reply) {
            // Any failure here is silent and leaves the application list and the unread count as
            // they were.
            if (failed != 0 || !reply || reply->code() != 0 || !reply->outParam().isArray()) return;
            std::vector<std::shared_ptr<KMOMgtPubAppInfo>> list;
            for (const auto& v : reply->outParam().array()) {
                if (auto app = v.objectAs<KMOMgtPubAppInfo>()) list.push_back(app);
            }
            // The list goes to the info object this login brought, which the callback keeps alive
            // itself, even if user_ has been given another one since.
            loginData->setappinfoList(list);
            for (const auto& app : list) {
                if (app->appID() == 118) {
                    ns::logInfo("work-log unread count {}", app->unreadMsgCount());
                    GlobalCore::sharedInstance().setWorklogUnreadMsgCount(app->unreadMsgCount());
                    break;
                }
            }
        });
}

// Applies the show rule at once instead of waiting for an answer. The start has copied the
// record's auto-login flag into user_'s info, so a known account with that flag gets the home
// screen while both logins are still running.
void ZKAppDelegate::autoLoginWithUser(const std::shared_ptr<KMOMgtPubUser>& record)
{
    startLoginWithInfowithGracefulLoginMode(record, true);
    updateUIForHome();
}

// Arms the failure report before connecting, so that a failure of this attempt is reported even if
// an earlier one has used up the flag. The error detail stays local; the caller learns only
// whether the connection was started.
bool ZKAppDelegate::connectToServererror(const std::shared_ptr<CEIMLoginInfo>& info)
{
    {
        std::lock_guard lock(failureLock_);
        appLoginFaildHandled_ = true;
    }
    KSError error;
    return KovaltService::sharedKovaltService().connectToServererror(info, &error);
}

// Shows the home screen if the state of the two logins allows it. It returns at once when home is
// already the root, so it can be called after each login event.
void ZKAppDelegate::updateUIForHome()
{
    if (isHomeRoot()) return;
    // Must run before the rule below: finding a stored lock code clears the first-login mark and
    // so changes which branch applies.
    fixSecurityKey();
    GlobalCore& core = GlobalCore::sharedInstance();
    bool show = false;
    bool firstShown = false;
    // A first login with the IM half in use needs both successes: IMLoginOK_ true and MGTLoginOK_
    // false shows nothing yet. In the other branch an auto-login flag of 1 is enough, even with
    // both marks false.
    if (core.firstLogin() && autoLoginEIMService_) {
        show = IMLoginOK_ && MGTLoginOK_;
        firstShown = show;
    } else {
        const auto& info = user_->info();
        show = MGTLoginOK_ || (info->user() && info->user()->autoLogin());
    }
    if (show) showHome();
    // Cleared only once the home screen is up: it asks for a lock code on a first login.
    if (firstShown) core.setFirstLogin(false);
    const auto loginInfo = core.loginInfo();
    if (loginInfo && !loginInfo->securityCode().empty()) presentSecurityPswdViewController();
    KovaltService& service = KovaltService::sharedKovaltService();
    // Voice and vibration are on only for the value 1, while the join and leave notice is off only
    // for 0. A stored 2 would give off, off and on.
    core.setVoice(service.serviceConfig(1) == 1);
    core.setVibra(service.serviceConfig(2) == 1);
    core.setMucJoinAndOutNotifier(service.serviceConfig(3) != 0);
}

void ZKAppDelegate::showHome()
{
    if (!window_) return;  // before start-up made the window there is nothing to show on
    const auto loginInfo = GlobalCore::sharedInstance().loginInfo();
    // The account's data is loaded before the home controller is created. Without a JID there is
    // nothing to load by, and the screen is shown all the same.
    if (loginInfo && !loginInfo->JID().empty()) KovaltService::sharedKovaltService().loadUserDataWithJID(loginInfo->JID());
    window_->setRootViewController(std::make_shared<ZKHomeViewController>());
    window_->setBackgroundColor(gfx::Color::white(1));
    window_->makeKeyAndVisible();
}

// Moves a lock code kept in the user defaults over to the login info. The key is the login name
// plus a suffix, so "anna" is looked up as "annaSecurityPswd".
void ZKAppDelegate::fixSecurityKey()
{
    const auto loginInfo = GlobalCore::sharedInstance().loginInfo();
    if (!loginInfo) return;
    const std::string key = loginInfo->LoginName() + "SecurityPswd";
    const auto defaults = ns::UserDefaults::standardUserDefaults();
    const std::string code = defaults->stringForKey(key);
    if (!code.empty()) {
        updateSecurityCode(loginInfo, code);
        // A stored code marks the account as a known one, so updateUIForHome no longer waits for
        // both logins.
        GlobalCore::sharedInstance().setFirstLogin(false);
    }
    // The entry goes once it has been read, so a later call finds nothing and changes nothing.
    defaults->removeObjectForKey(key);
    (void)defaults->synchronize();
}

void ZKAppDelegate::goToLoginViewController()
{
    // Done before the early return, so that a spinner disappears even when the login screen is
    // already the root. globalHUD() builds a new HUD when one is next needed.
    if (globalHUD_) {
        globalHUD_->hide(false);
        globalHUD_.reset();
    }
    if (!window_ || isLoginRoot()) return;
    window_->setRootViewController(std::make_shared<LoginViewController>());
    window_->setBackgroundColor(gfx::Color::white(1));
    window_->makeKeyAndVisible();
}

// Returns the one shared HUD, created on first use and put back into the window if it has been
// taken out. window_ must exist by then.
std::shared_ptr<ui::ProgressHUD> ZKAppDelegate::globalHUD()
{
    if (!globalHUD_) globalHUD_ = std::make_shared<ui::ProgressHUD>(*window_);
    if (!globalHUD_->superview()) window_->addSubview(globalHUD_);
    return globalHUD_;
}

// Shows a short failure message in a HUD of its own that hides after 1.5 s, so the shared one from
// globalHUD() is left alone.
void ZKAppDelegate::showHUDWithString(const std::string& text)
{
    if (!window_) return;
    auto hud = ui::ProgressHUD::showHUDAddedToanimated(*window_, true);
    window_->bringSubviewToFront(hud.get());
    hud->setMode(ui::ProgressHUDMode::CustomView);
    hud->setCustomView(std::make_shared<ui::ImageView>(skinImage("tips_failed")));
    hud->setLabelText(text);
    hud->setMargin(10);
    hud->setYOffset(-65);
    hud->hideafterDelay(true, 1.5);
}

// Ends the management session at once and tears the IM service down on a background queue while
// the spinner runs. The teardown and a 1.5 s timer each set a flag and call logoutStep, which
// finishes when both are set.
void ZKAppDelegate::startLogout()
{
    auto hud = globalHUD();
    hud->setMode(ui::ProgressHUDMode::Indeterminate);
    hud->setLabelText(stringWithKey("STR_PUBLIC_Logout"));
    if (!hud->isShowing()) hud->show(true);
    // A second logout while one runs only shares the HUD.
    if (logoutStarted_) return;
    logoutStarted_ = true;
    // Both flags are still true after an earlier logout. Unless they are reset before the work is
    // queued, the first of the two completions would pass logoutStep alone.
    logoutTimerDone_ = false;
    logoutTeardownDone_ = false;
    IMLoginOK_ = false;
    MGTLoginOK_ = false;
    // The management client lives on the main thread.
    sharedMGTService().startLogout();
    const auto& info = user_->info();
    if (info->user()) {
        info->user()->setaccount(std::nullopt);
        info->user()->setpassword(std::nullopt);
        info->user()->setjid(std::nullopt);
        // With both login marks cleared too, updateUIForHome has no ground left to show the home
        // screen for the old account.
        info->user()->setautoLogin(0);
    }
    std::weak_ptr<ZKAppDelegate> weak = std::static_pointer_cast<ZKAppDelegate>(shared_from_this());
    // Run off the main thread so that a slow disconnect does not freeze the spinner.
    dispatch::globalQueue().async([weak] {
        KovaltService& service = KovaltService::sharedKovaltService();
        service.disconnectToServer();
        service.releaseUserData();
        // Back on the main queue, where the timer also runs, so the two flags need no lock.
        dispatch::mainQueue().async([weak] {
            if (const auto self = weak.lock()) {
                self->logoutTeardownDone_ = true;
                self->logoutStep();
            }
        });
    });
    dispatch::after(1.5, dispatch::mainQueue(), [weak] {
        if (const auto self = weak.lock()) {
            self->logoutTimerDone_ = true;
            self->logoutStep();
        }
    });
}

// Called by each of the two completions; the later one does the work. A teardown that ends after
// 0.4 s returns here and the timer finishes at 1.5 s; one that takes 3 s makes the timer's call
// return and finishes itself.
void ZKAppDelegate::logoutStep()
{
    // The login screen returns 1.5 s after the logout began, but never before the old account's
    // teardown has ended: a new login cannot race its release.
    if (!logoutTimerDone_ || !logoutTeardownDone_) return;
    // From here on a new call of startLogout runs in full again.
    logoutStarted_ = false;
    goToLoginViewController();
    GlobalCore::sharedInstance().setUserInfo(nullptr);
}

// Forgets the current account's management record and, if deleteRecord is set, its IM login
// record, then starts the normal logout on the main thread. The login info is fetched first
// because both deletions need it.
void ZKAppDelegate::startLogoutAndDeleteSecurityCode(bool deleteRecord)
{
    const auto loginInfo = GlobalCore::sharedInstance().loginInfo();
    if (loginInfo) sharedMGTService().deleteInfoWithLoginName(loginInfo->LoginName());
    const auto& info = user_->info();
    if (info->user()) {
        info->user()->setpassword(std::nullopt);
        info->user()->setautoLogin(0);
    }
    if (deleteRecord && loginInfo) KovaltService::sharedKovaltService().deleteLoginHistroydeleteAllRecords(loginInfo, false);
    std::weak_ptr<ZKAppDelegate> weak = std::static_pointer_cast<ZKAppDelegate>(shared_from_this());
    dispatch::onMain([weak] {
        if (const auto self = weak.lock()) self->startLogout();
    });
}

// Gives the text for an error code, or an empty string for a code without one. goBackWithError
// takes the empty string to mean that there is nothing to prompt.
std::string ZKAppDelegate::getStringWithError(const AppLoginError& error)
{
    switch (error.code) {
    case 1: return stringWithKey("STR_PUBLIC_NoneNet");
    case 2: return stringWithKey("STR_PUBLIC_NetConnectFailed");
    case 3: return stringWithKey("STR_PUBLIC_ServerVersionUpdate");
    case 4: return stringWithKey("STR_PUBLIC_ServerDeviceUpdate");
    case 5: {
        std::string end;
        if (const auto maintain = std::dynamic_pointer_cast<KSServerMaintainInfo>(error.errorInfo)) {
            if (maintain->endTime()) {
                static const ns::DateFormatter format("yyyy-MM-dd HH:mm");
                end = format.stringFromDate(*maintain->endTime());
            }
        }
        std::string time;
        // The format gives 16 characters: "2024-03-05 14:30" is cut into "2024", "03", "05" and
        // "14:30". Without an end time the string is empty and so is the time.
        if (end.size() >= 16) {
            time = stringWithKey("STR_PUBLIC_FormatTime");
            const std::string parts[] = {end.substr(0, 4), end.substr(5, 2), end.substr(8, 2), end.substr(11, 5)};
            for (const auto& part : parts) {
                // Each part replaces the first placeholder still left, so the text must name year,
                // month, day and time in this order.
                const auto at = time.find("%@");
                if (at == std::string::npos) break;
                time.replace(at, 2, part);
            }
        }
        std::string text = stringWithKey("STR_LoginErrorServerUpdate");
        // An empty time still replaces the placeholder, so the user does not see a bare "%@".
        if (const auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, time);
        return text;
    }
    case 6: return stringWithKey("STR_PUBLIC_IDCDeviceMaintenance");
    default:
        // Codes 7 to 18 map to the texts Error1 to Error12; code 9, for example, gives
        // STR_PUBLIC_Error3.
        if (error.code >= 7 && error.code <= 18) return stringWithKey("STR_PUBLIC_Error" + std::to_string(error.code - 6));
        return {};
    }
}

// Turns the management server's reply code into a login error code. The order is not regular:
// 10002 becomes 11 and 10003 becomes 10. Any other reply becomes 0, which loginFaild keeps silent
// about.
void ZKAppDelegate::appLoginFailedHandler(int replyCode)
{
    int code = 0;
    switch (replyCode) {
    case 10001: code = 9; break;
    case 10002: code = 11; break;
    case 10003: code = 10; break;
    case 10004: code = 12; break;
    case 10005: code = 14; break;
    default: code = 0;
    }
    loginFaild(AppLoginError{"appLoginFailed", code, nullptr});
}

// Tells the user about a failed login, at most once until the flag is armed again. Code 20 is
// ignored altogether.
void ZKAppDelegate::loginFaild(const AppLoginError& error)
{
    if (error.code == 20) return;
    // These are the codes appLoginFailedHandler produces from known replies. On the home screen
    // they send the user back to the login, whatever the report flag says.
    const bool refusal = error.code == 9 || error.code == 10 || error.code == 11 || error.code == 12 || error.code == 14;
    if (refusal && isHomeRoot()) {
        goBackWithError(error);
        return;
    }
    {
        std::lock_guard lock(failureLock_);
        // Tested and cleared under one lock, so that two failures arriving together cannot both be
        // reported.
        if (!appLoginFaildHandled_) return;
        appLoginFaildHandled_ = false;
        // Code 0 has nothing to tell, so it gives the turn back and a later failure with a real
        // code still gets through.
        if (error.code == 0) {
            appLoginFaildHandled_ = true;
            return;
        }
    }
    postNamed("kUpdateResetTitle");
    const std::string text = getStringWithError(error);
    GlobalCore::sharedInstance().setStep(GlobalCore::kStepFailed);
    if (error.domain == "appLoginFailed" && !isHomeRoot()) {
        // The management half refused the login the user is told failed: the IM half, which
        // may have succeeded meanwhile, ends too, so the account does not stay online behind
        // the login screen.
        IMLoginOK_ = false;
        KovaltService& service = KovaltService::sharedKovaltService();
        service.disconnectToServer();
        service.releaseUserData();
    }
    postNamed("kLoginErrorNotification", std::make_shared<AppText>(text));
    std::weak_ptr<ZKAppDelegate> weak = std::static_pointer_cast<ZKAppDelegate>(shared_from_this());
    dispatch::onMain([weak, text] {
        const auto self = weak.lock();
        if (!self) return;
        // The screen is looked up when the block runs, since the root may have changed by then.
        // The login screen shows a prompt, the home screen a short HUD, and any other root
        // nothing.
        if (const auto login = std::dynamic_pointer_cast<LoginViewController>(self->rootViewController())) {
            login->showPromptViewWithString(text);
        } else if (self->isHomeRoot()) {
            self->showHUDWithString(text);
        }
    });
}

// Ends both logins and returns to the login screen, prompting with the error's text if there is
// one. Unlike startLogout it disconnects on the calling thread, without a spinner or a minimum
// wait.
void ZKAppDelegate::goBackWithError(const std::optional<AppLoginError>& error)
{
    IMLoginOK_ = false;
    MGTLoginOK_ = false;
    const auto& info = user_->info();
    if (!info->mgtTime()) info->setmgtTime(ns::Date::now());
    KovaltService& service = KovaltService::sharedKovaltService();
    service.disconnectToServer();
    service.releaseUserData();
    if (info->user()) {
        info->user()->setaccount(std::nullopt);
        info->user()->setpassword(std::nullopt);
        info->user()->setjid(std::nullopt);
        info->user()->setautoLogin(0);
    }
    sharedMGTService().startLogout();
    const std::string text = error ? getStringWithError(*error) : std::string();
    std::weak_ptr<ZKAppDelegate> weak = std::static_pointer_cast<ZKAppDelegate>(shared_from_this());
    dispatch::onMain([weak, text] {
        const auto self = weak.lock();
        if (!self) return;
        // The switch comes first, because the prompt goes to whichever login controller is the
        // root afterwards.
        self->goToLoginViewController();
        if (text.empty()) return;
        if (const auto login = std::dynamic_pointer_cast<LoginViewController>(self->rootViewController())) {
            login->showPromptViewWithString(text);
        }
    });
}

// Flag 3 only posts a notification and leaves the account alone. Flag 6 clears the account and
// shows an alert over the current screen. The others clear the account and go to the login screen,
// where 4 and 5 have a text of their own.
void ZKAppDelegate::updateStopService(int flag)
{
    if (flag == 3) {
        postNamed("kLoginErrorUpdateUIForEIMSwitchNotification");
        return;
    }
    const auto& info = user_->info();
    if (info->user()) {
        info->user()->setaccount(std::nullopt);
        info->user()->setpassword(std::nullopt);
        info->user()->setjid(std::nullopt);
    }
    if (flag == 6) {
        auto alert = std::make_shared<ui::AlertView>(stringWithKey("STR_PUBLIC_Title"), stringWithKey("STR_PUBLIC_Error16"),
                                                     std::static_pointer_cast<ZKAppDelegate>(shared_from_this()),
                                                     std::nullopt, std::vector<std::string>{stringWithKey("STR_PUBLIC_OK")});
        showAlert(alert, 113);
        return;
    }
    goToLoginViewController();
    GlobalCore::sharedInstance().clear();
    // Set after clear(), so that the clearing cannot undo it.
    GlobalCore::sharedInstance().setNeedGetAppInfo(true);
    std::string text;
    if (flag == 4) text = stringWithKey("STR_PUBLIC_Error14");
    if (flag == 5) text = stringWithKey("STR_PUBLIC_Error15");
    // Fetched after goToLoginViewController, which hides and drops the shared HUD; one taken
    // earlier would be gone.
    auto hud = globalHUD();
    hud->setMode(ui::ProgressHUDMode::CustomView);
    hud->setCustomView(std::make_shared<ui::ImageView>(skinImage("tips_failed")));
    hud->setLabelText(text);
    if (!hud->isShowing()) hud->show(true);
    hud->hideafterDelay(false, 4);
}

// Keeps the alert in globalAlertView_, where the next one replaces it. The tag is set before the
// alert can be seen or answered.
void ZKAppDelegate::showAlert(std::shared_ptr<ui::AlertView> alert, int tag)
{
    alert->setTag(tag);
    globalAlertView_ = alert;
    alert->show();
}
