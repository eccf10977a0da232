#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <string>

#include "KovaltService/KovaltServiceDelegate.h"
#include "KovaltService/KovaltServiceFileTransferDelegate.h"
#include "app/ZKAppDelegateCallbackTable.h"
#include "platform/foundation/Object.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ApplicationMain.h"

namespace ns {
struct Notification;
class Dictionary;
}  // namespace ns
namespace ui {
class ImageView;
class ProgressHUD;
class ViewController;
class Window;
}  // namespace ui
class KMOMgtPubUser;
class MGTChannel;
class MGTHttpRespose;
class MGTUser;
class GlobalButton;

// An error handed along the login failure path: a domain ("error" for the IM side,
// "appLoginFailed" for the management side), a code and the service's error object.
struct AppLoginError {
    std::string domain;
    int code = 0;
    std::shared_ptr<ns::Object> errorInfo;
};

// The application delegate: it starts the application (configuration, the messaging and
// management services, the automatic login or the login screen), runs the two logins side by
// side, decides when the home screen shows, reports failures, logs out, turns the service's
// callbacks into application notifications, and keeps the app lock, the version prompts and the
// channel refresh. One instance per process, reached through sharedInstance().
class ZKAppDelegate : public ns::Object,
                      public ui::ApplicationDelegate,
                      public KovaltServiceDelegate,
                      public KovaltServiceFileTransferDelegate,
                      public ui::AlertViewDelegate {
public:
    ZKAppDelegate();
    ~ZKAppDelegate() override;
    const char* className() const override { return "ZKAppDelegate"; }

    // The application's delegate; null before start-up made it.
    static std::shared_ptr<ZKAppDelegate> sharedInstance();
    // Registers the class by name for the entry point.
    static void registerClass();

    // ---- start-up and configuration ----
    bool applicationdidFinishLaunchingWithOptions(ui::Application& app, const ns::LaunchOptions& options) override;
    // The "Configure" dictionary in force: the Documents copy of "Kovalt.plist" when it parses
    // and holds one, else the bundle's (a copy that does not parse is logged and left alone).
    static ns::Dictionary configureDictionary();
    static std::vector<std::string> getControlAddressList();
    static std::optional<std::string> getQueryServiceAddress();
    static std::string protocol();
    static bool isRelease();
    static std::optional<std::string> mgtServiceSite();

    std::shared_ptr<ui::Window> window() const override { return window_; }
    const std::shared_ptr<MGTUser>& user() const { return user_; }
    std::shared_ptr<ui::ViewController> rootViewController() const;
    bool isHomeRoot() const;
    bool isLoginRoot() const;

    // ---- logins and logout ----
    void startLoginWithInfowithGracefulLoginMode(const std::shared_ptr<KMOMgtPubUser>& record, bool graceful);
    void autoLoginWithUser(const std::shared_ptr<KMOMgtPubUser>& record);
    bool connectToServererror(const std::shared_ptr<CEIMLoginInfo>& info);
    void updateUIForHome();
    void fixSecurityKey();
    void goToLoginViewController();
    void startLogout();
    void startLogoutAndDeleteSecurityCode(bool deleteRecord);
    void showHUDWithString(const std::string& text);
    // The application's one progress HUD, made on the window when there is none and put back
    // on it when it has left (the logout's, the settings sheet's clearing and feedback).
    std::shared_ptr<ui::ProgressHUD> globalHUD();
    void loginFaild(const AppLoginError& error);
    void goBackWithError(const std::optional<AppLoginError>& error);
    static std::string getStringWithError(const AppLoginError& error);
    void appLoginFailedHandler(int replyCode);
    void updateStopService(int flag);

    bool IMLoginOK() const { return IMLoginOK_; }
    bool MGTLoginOK() const { return MGTLoginOK_; }
    bool appLoginFaildHandled() const;

    // ---- app duties ----
    void applicationWillResignActive(ui::Application& app) override;
    void applicationDidBecomeActive(ui::Application& app) override;
    void applicationwillChangeStatusBarOrientationduration(ui::Application& app, int orientation,
                                                          double duration) override;
    unsigned applicationsupportedInterfaceOrientationsForWindow(ui::Application&, ui::Window*) override { return 30; }
    void presentSecurityPswdViewController();
    // The floating quick-action button, made on first use at (700, 660), 49 x 49 (the place
    // for its orientation, see GlobalButton::resizeWithFrame), and given the home screen's
    // quick actions when the home screen is the root and the button has none. The home screen
    // drops it with setGlobalButton(nullptr) as it goes, so that the next login makes a new
    // one; a screen that covers the window (a photo picker) drops it too.
    const std::shared_ptr<GlobalButton>& globalButton();
    void setGlobalButton(std::shared_ptr<GlobalButton> button);
    void updateAppVersion(const std::shared_ptr<KSAppVersionInfo>& info);
    void alertUser(const std::string& version);
    void serviceDidUpdateChannel(int code);
    void setSafariChannel(std::shared_ptr<MGTChannel> channel);
    // Opens the channel with a renewed management token: the token login is tried up to six
    // times (the first and five retries) for each opening, then an alert says it failed.
    void openSafariWithChannel(const std::shared_ptr<MGTChannel>& channel);
    const std::shared_ptr<ui::AlertView>& globalAlertView() const { return globalAlertView_; }
    // Keeps a screen's alert as the application's one alert (the screen shows it).
    void setGlobalAlertView(std::shared_ptr<ui::AlertView> alert) { globalAlertView_ = std::move(alert); }
    // The store page the tag-22 prompt opens: the Configure setting "StorePage" when it is an
    // http or https address; none otherwise.
    static std::optional<std::string> storePage();

    // ---- screens the delegate presents (ZKAppDelegateScreens.cpp) ----
    // Presents the lock screen on "kPresentSecurityPswdNotification" and the server-address form
    // on "kPresentServerAddressSettings", on the main thread. Installed at start-up.
    void observeScreenRequests();
    // The lock screen in its unlock mode, as a form sheet over the full-screen background
    // picture; nothing when it is already up.
    void showSecurityPswdViewController();
    // The server-address form inside a navigation controller, as a form sheet over the root.
    void presentServerAddressSettings();
    // The full-screen picture behind the lock screen; made the first time the lock shows.
    const std::shared_ptr<ui::ImageView>& modalImageView() const { return modalImageView_; }

    // ---- service callbacks (notifications) ----
    std::optional<std::string> kovaltServicetranslateString(KovaltService&, const std::string& key) override;
    bool kovaltServiceisCurrentSUCView(KovaltService&, const std::string& peerJid) override;
    bool kovaltServiceisCurrentMUCView(KovaltService&, const std::string& roomId) override;
    bool kovaltServiceisCurrentExtmsgView(KovaltService&, const std::shared_ptr<CEIMBrtMsg>& brtMsg) override;
    void kovaltServicedeprecatediPadV100SystemDatabseFileAndExportLoginInfoHistroy(
        KovaltService&, const KSLoginInfoList& loginHistory) override;
    // The callbacks that become notifications, from the table (ZKAppDelegateCallbackTable.h).
    ZK_CALLBACK_NOTICES(ZK_DECLARE_NOTICE_CALLBACK)
    // The table's rows, in order.
    static std::span<const CallbackNotice> callbackNotices();
    void kovaltServicecodeappVersionChangedversionalertUser(KovaltService&, int code, bool changed,
                                                            const std::optional<std::string>& version,
                                                            bool alertUser) override;
    void kovaltServiceloginProcessisFinish(KovaltService& service, int step, bool finished) override;
    void kovaltServiceloginProcess2isFinish(KovaltService& service, int phase, bool finished) override;
    void kovaltServiceloginFailureerror(KovaltService& service, int result,
                                        const std::shared_ptr<ns::Object>& error) override;
    void kovaltServicesessionExist(KovaltService& service, const std::shared_ptr<KSExistSessionInfo>& info) override;
    void kovaltServicestopService(KovaltService& service, int reason) override;
    void kovaltServicefinishInitializeServiceWithLoginDataList(KovaltService& service,
                                                               const KSLoginInfoList& loginHistory) override;
    void kovaltServicefinishInitializeServiceWithRecentMsgListloginInfo(
        KovaltService& service, const std::shared_ptr<CEIMList>& recentList,
        const std::shared_ptr<CEIMLoginInfo>& loginInfo) override;
    void kovaltServicecodeappVerInfo(KovaltService& service, int code,
                                     const std::shared_ptr<KSAppVersionInfo>& info) override;

    // Alerts: the reconnect question (111), the password-changed stop (113), the version prompts.
    void alertViewclickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) override;
    void alertViewdidDismissWithButtonIndex(ui::AlertView& alert, int buttonIndex) override;

private:
    void managementLoginFinished(int code, const std::shared_ptr<MGTHttpRespose>& response);
    // One token login of openSafariWithChannel; a failed one asks again while tokenRetries_
    // allows.
    void requestChannelToken(const std::shared_ptr<MGTChannel>& channel);
    void showHome();
    void showAlert(std::shared_ptr<ui::AlertView> alert, int tag);
    void logoutStep();

    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<MGTUser> user_;
    std::shared_ptr<ui::ProgressHUD> globalHUD_;
    std::shared_ptr<ui::AlertView> globalAlertView_;
    std::shared_ptr<GlobalButton> globalButton_;
    std::shared_ptr<ui::ImageView> modalImageView_;
    std::shared_ptr<KSAppVersionInfo> appVersionInfo_;
    std::shared_ptr<MGTChannel> safariChannel_;
    mutable std::mutex failureLock_;
    bool appLoginFaildHandled_ = false;  // failureLock_
    std::atomic<bool> MGTLoginOK_{false};
    std::atomic<bool> IMLoginOK_{false};
    bool autoLoginEIMService_ = false;
    int refreshChannelTime_ = 0;
    // The dispatch clock's time of the last resign, until the next activation measures it.
    std::optional<double> resignedAt_;
    int tokenRetries_ = 0;  // of the channel opening under way
    // Logout: the login screen returns once both the delay and the teardown are over.
    bool logoutStarted_ = false;
    bool logoutTimerDone_ = false;
    bool logoutTeardownDone_ = false;
};
