// The two logins of a started application against loopback peers in this process (control
// server, IM server, management site with scripted replies), on a manual dispatch clock: what
// the user sees at the end of each way a login goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>

#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "KMOObject/KMOMgtPub.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "MgtService/MGTService.h"
#include "PubArith/KArith.h"
#include "app/Controllers/LoginViewController.h"
#include "app/GlobalCore/GlobalCore.h"
#include "app/ZKAppDelegate.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/ScopedClock.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "tests/app/shell/AppShellFixture.h"
#include "tests/support/controlserver/ControlServer.h"
#include "tests/support/imserver/ImServer.h"
#include "tests/support/mgtsite/ManagementSite.h"

namespace {

using apptest::LaunchedApp;
using apptest::Recorder;
using kvtest::ControlReply;
using kvtest::ImServer;
using kvtest::MgtSiteReply;

constexpr const char* kPassword = "alice-secret";
constexpr double kLoginWait = 30;

// The three peers, and a Documents copy of the configuration naming them.
struct Peers {
    Peers()
    {
        ImServer::Options options;
        options.accounts.push_back({"alice", kPassword, "alice@company1", "A1", "pip"});
        options.refuseUnknownRequests = true;
        im = std::make_unique<ImServer>(options);
        im->start();
        const std::string port = std::to_string(im->port());
        control.setDefaultLocationReply(ControlReply::servers(0, {{"tcp", "127.0.0.1", port}}, site.url("/mgt/")));
        control.setQueryServiceReply(ControlReply::serviceStatus(0, 0));
        site.addAccount({"alice", KArith::ComputeSHA(kPassword), "alice@company1", "A1@company1", "Alice"});
        site.setReply("/mgt/channel/GetChannelDetailRequest.json",
                      MgtSiteReply::envelope("kovalt.mobile.mgt.channel", "channel/getchanneldetailrequest", 0,
                                             R"({"channels_ver":"1","channel_list":[{"channelid":5,"moduleid":5,)"
                                             R"("ver":"1","auth":0,"win":"embed","url":"https://apps.example/5"}]})"));
        site.setReply("/mgt/common/GetAppInfo.json",
                      MgtSiteReply::envelope("kovalt.mobile.mgt.pub", "common/getappinfo", 0,
                                             R"({"appinfo_list":[{"app_id":118,"msg_unread":3}]})"));
        apptest::writePeersConfiguration(control.url(), site.url("/mgt/"), im->caFile());
    }
    ~Peers() { apptest::ShellEnvironment::get().writeDocumentsPlist(std::nullopt); }

    std::unique_ptr<ImServer> im;
    kvtest::ControlServer control;
    kvtest::ManagementSite site;
};

class Logins : public ::testing::Test {
protected:
    Logins() { forgetAccounts(); }
    ~Logins() override
    {
        endSession();
        forgetAccounts();
    }

    static void forgetAccounts() { apptest::forgetAccounts(); }
    // Ends the running application and whatever session it left; `logOut` false ends it as a
    // process that stops does, leaving the management record as it is (an account that asked
    // for it logs in by itself at the next start).
    void endSession(bool logOut = true)
    {
        if (!app_) return;
        KovaltService::sharedKovaltService().disconnectToServer();
        KovaltService::sharedKovaltService().releaseUserData();
        if (logOut) sharedMGTService().startLogout();
        app_.reset();
    }
    void launch()
    {
        endSession();
        app_ = std::make_unique<LaunchedApp>();
        const auto screen = loginScreen();
        promptBefore_ = screen ? screen->promptLabel()->text() : std::string();
    }
    std::shared_ptr<LoginViewController> loginScreen() const
    {
        return std::dynamic_pointer_cast<LoginViewController>((*app_)->rootViewController());
    }
    // Types the account and password on the login screen and taps the login button.
    void typeLogin(const std::string& password = kPassword)
    {
        const auto screen = loginScreen();
        ASSERT_TRUE(screen);
        screen->beginAppearanceTransition(true, false);
        screen->endAppearanceTransition();
        screen->accountTextField()->setText("alice");
        screen->passwordTextField()->setText(password);
        screen->login();
    }
    // A whole first login that reaches the home screen: the account is known on the device. With
    // `logOut` the user logs out; else the application ends there, and the next start logs in by
    // itself.
    void loginOnce(bool logOut)
    {
        launch();
        typeLogin();
        ASSERT_TRUE(kvtest::pumpUntil([&] { return tick(), (*app_)->isHomeRoot() && (*app_)->IMLoginOK(); }, kLoginWait));
        if (logOut) logout();
        endSession(logOut);
    }
    void logout()
    {
        (*app_)->startLogout();
        ASSERT_TRUE(kvtest::pumpUntil([&] {
            clock_->advance(0.5);
            return (*app_)->isLoginRoot();
        }, kLoginWait));
    }
    // What the login screen's prompt strip said since the start, or "" (also when another
    // screen shows).
    std::string prompt() const
    {
        const auto screen = loginScreen();
        const std::string text = screen ? screen->promptLabel()->text() : std::string();
        return text == promptBefore_ ? std::string() : text;
    }
    // Pumps until the management site has answered the login and the IM login has ended either
    // way, then a little longer (for a second report that must not come).
    void settle(const Recorder& counter)
    {
        kvtest::pumpUntil([&] {
            tick();
            bool answered = false;
            for (const auto& r : peers_->site.requests()) {
                answered |= r.path == "/mgt/common/Login.json" && r.answered.time_since_epoch().count() != 0;
            }
            const bool imEnded = (*app_)->IMLoginOK() || counter.count("kLoginErrorNotification") > 0 || !prompt().empty();
            return answered && imEnded;
        }, kLoginWait);
        kvtest::pumpUntil([&] { return tick(), false; }, 0.5);
    }
    // The service's own delays (reconnection, retries) run on the dispatch clock: while a test
    // waits for the peers, time moves at about four times the real pace.
    void tick() { clock_->advance(0.02); }

    std::shared_ptr<dispatch::ManualClock> clock_ = std::make_shared<dispatch::ManualClock>(100.0);
    dispatch::ScopedClock scope_{clock_};
    std::unique_ptr<Peers> peers_ = std::make_unique<Peers>();
    std::unique_ptr<LaunchedApp> app_;
    std::string promptBefore_;
};

MgtSiteReply serverError()
{
    MgtSiteReply reply;
    reply.status = 500;
    return reply;
}

const MgtSiteReply kRefused = MgtSiteReply::envelope("kovalt.mobile.mgt.pub", "common/login", 10001, "null");

// Every way a login goes, from the login screen or the automatic start: the screen at the end,
// the prompt, how many failures were reported, and whether the IM session is still open.
TEST_F(Logins, EveryWayALoginEnds)
{
    struct Case {
        const char* name;
        bool known;      // the account logged in on the device before
        bool autoStart;  // ... and the start logs it in by itself
        std::function<void(Peers&)> script;
        bool home;              // the home screen shows at the end
        const char* promptKey;  // the login screen's prompt at the end, or one of "A|B" (nullptr: none)
        int reports;            // "kLoginErrorNotification" posted
    };
    const auto imRefuses = [](Peers& p) {
        p.im->setLoginAnswer(ImServer::LoginAnswer::IqError);
        p.im->setIqErrorCode(3);
    };
    const Case cases[] = {
        {"first login", false, false, {}, true, nullptr, 0},
        {"known account", true, false, {}, true, nullptr, 0},
        {"automatic start", true, true, {}, true, nullptr, 0},
        {"IM login refused", false, false, imRefuses, false, "STR_PUBLIC_Error8", 1},
        {"control lookup refused", false, false,
         [](Peers& p) { p.control.setDefaultLocationReply(ControlReply::info(3, "refused")); }, false,
         "STR_PUBLIC_Error3", 1},
        {"management refused on the login screen", false, false,
         [](Peers& p) { p.site.setReply("/mgt/common/Login.json", kRefused); }, false, "STR_PUBLIC_Error3", 1},
        // Whichever comes first is shown; the other is not reported.
        {"two failures, one message", false, false,
         [&](Peers& p) {
             imRefuses(p);
             p.site.setReply("/mgt/common/Login.json", kRefused);
         },
         false, "STR_PUBLIC_Error8|STR_PUBLIC_Error3", 1},
        {"management refused on the home screen", true, true,
         [](Peers& p) { p.site.setReply("/mgt/common/Login.json", kRefused); }, false, "STR_PUBLIC_Error3", 0},
        {"first login, management fails without a code", false, false,
         [](Peers& p) { p.site.setReply("/mgt/common/Login.json", serverError()); }, false,
         "STR_PUBLIC_NetConnectFailed", 0},
        {"known account, management fails without a code", true, false,
         [](Peers& p) { p.site.setReply("/mgt/common/Login.json", serverError()); }, true,
         nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        endSession();
        forgetAccounts();
        peers_.reset();  // its Documents copy goes before the next one is written
        peers_ = std::make_unique<Peers>();
        if (c.known) loginOnce(!c.autoStart);
        if (c.script) c.script(*peers_);
        Recorder counter;
        launch();
        EXPECT_EQ((*app_)->isHomeRoot(), c.autoStart);
        if (!c.autoStart) typeLogin();
        settle(counter);
        EXPECT_EQ((*app_)->isHomeRoot(), c.home);
        std::vector<std::string> prompts;
        for (std::string keys = c.promptKey ? c.promptKey : ""; !keys.empty();) {
            const auto bar = keys.find('|');
            prompts.push_back(apptest::tableText("31", keys.substr(0, bar)));
            keys = bar == std::string::npos ? std::string() : keys.substr(bar + 1);
        }
        if (prompts.empty()) prompts.push_back(std::string());
        EXPECT_NE(std::find(prompts.begin(), prompts.end(), prompt()), prompts.end()) << prompt();
        EXPECT_EQ(counter.count("kLoginErrorNotification"), c.reports);
        if (c.home) {
            EXPECT_TRUE((*app_)->IMLoginOK());
            EXPECT_FALSE(GlobalCore::sharedInstance().firstLogin());
        } else {
            // A login that ends on the login screen leaves no IM session behind.
            EXPECT_TRUE(peers_->im->waitForOpenConnections(0, std::chrono::seconds(5)));
        }
    }
}

// Another live session of the account: the question names the other device; cancelling stays
// on the login screen, going on logs in without the graceful mode. The answer acts as soon as
// the question shows: the refused attempt has ended by then.
TEST_F(Logins, AnotherLiveSessionAsksFirst)
{
    for (const int button : {0, 1}) {
        SCOPED_TRACE(button);
        endSession();
        forgetAccounts();
        peers_.reset();
        peers_ = std::make_unique<Peers>();
        peers_->im->setLoginAnswer(ImServer::LoginAnswer::ExistingSession);
        launch();
        Recorder counter;
        typeLogin();
        const auto asked = [&] {
            tick();
            const auto alert = (*app_)->globalAlertView();
            return alert && alert->isVisible() && alert->tag() == 111;
        };
        ASSERT_TRUE(kvtest::pumpUntil(asked, kLoginWait));
        const auto alert = (*app_)->globalAlertView();
        std::string message = apptest::tableText("31", "STR_AlreadyLoginWithOtherDevice");
        message.replace(message.find("%@"), 2, apptest::tableText("31", "STR_SessionType_Mobile"));
        EXPECT_EQ(alert->message(), message);
        EXPECT_EQ(prompt(), "");
        peers_->im->setLoginAnswer(ImServer::LoginAnswer::Check);
        EXPECT_EQ(KovaltService::sharedKovaltService().serviceStatus(), 1) << "the refused attempt has ended";
        (*app_)->alertViewclickedButtonAtIndex(*alert, button);
        const auto loggedIn = [&] { return tick(), (*app_)->isHomeRoot() && (*app_)->IMLoginOK(); };
        if (button == 0) {
            EXPECT_FALSE(kvtest::pumpUntil(loggedIn, 1));
            EXPECT_TRUE((*app_)->isLoginRoot());
            EXPECT_EQ(counter.count("kLoginErrorUpdateUIForEIMSwitchNotification"), 1);
        } else {
            EXPECT_TRUE(kvtest::pumpUntil(loggedIn, kLoginWait));
        }
        EXPECT_EQ(counter.count("kLoginErrorNotification"), 0);
    }
}

// Logging out twice right after a login: one HUD, the IM session ends, and the login screen
// comes once, 1.5 s after the first logout.
TEST_F(Logins, DoubleLogoutAfterALogin)
{
    launch();
    typeLogin();
    ASSERT_TRUE(kvtest::pumpUntil([&] { return tick(), (*app_)->isHomeRoot() && (*app_)->IMLoginOK(); }, kLoginWait));
    Recorder counter;
    (*app_)->startLogout();
    const auto hud = ui::ProgressHUD::HUDForView(*(*app_)->window());
    ASSERT_TRUE(hud);
    (*app_)->startLogout();
    EXPECT_EQ(ui::ProgressHUD::HUDForView(*(*app_)->window()), hud);
    EXPECT_TRUE(peers_->im->waitForOpenConnections(0, std::chrono::seconds(10)));
    kvtest::pumpUntil([] { return false; }, 0.3);
    EXPECT_TRUE((*app_)->isHomeRoot());
    clock_->advance(1.5);
    ASSERT_TRUE(kvtest::pumpUntil([&] { return (*app_)->isLoginRoot(); }, kLoginWait));
    const auto login = (*app_)->rootViewController();
    clock_->advance(2);
    kvtest::pumpUntil([] { return false; }, 0.3);
    EXPECT_EQ((*app_)->rootViewController(), login);
    EXPECT_FALSE(hud->isShowing());
    EXPECT_EQ(counter.count("kKovaltServiceIsLogoutNotification"), 1);
}

}  // namespace

namespace {

// The server's stop flags on the home screen: 3 only tells the online indicators; 6 asks first
// and goes back on the OK; the others go back at once, their text on a HUD that goes after 4 s.
TEST(ServerStop, EachFlagFromTheHomeScreen)
{
    const auto clock = std::make_shared<dispatch::ManualClock>(100.0);
    dispatch::ScopedClock scope(clock);
    struct Case {
        int flag;
        const char* hudKey;  // "" an empty text; nullptr: no HUD
        bool asks;           // the password-changed alert first
    };
    const Case cases[] = {{1, "", false}, {2, "", false}, {3, nullptr, false},
                          {4, "STR_PUBLIC_Error14", false}, {5, "STR_PUBLIC_Error15", false}, {6, nullptr, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flag);
        LaunchedApp app;
        app.showHome();
        Recorder counter;
        app->kovaltServicestopService(KovaltService::sharedKovaltService(), c.flag);
        dispatch::drainMain();
        if (c.flag == 3) {
            EXPECT_TRUE(app->isHomeRoot());
            EXPECT_EQ(counter.names(), std::vector<std::string>{"kLoginErrorUpdateUIForEIMSwitchNotification"});
            continue;
        }
        if (c.asks) {
            EXPECT_TRUE(app->isHomeRoot());
            const auto alert = app->globalAlertView();
            ASSERT_TRUE(alert && alert->isVisible());
            EXPECT_EQ(alert->tag(), 113);
            EXPECT_EQ(alert->message(), apptest::tableText("31", "STR_PUBLIC_Error16"));
            EXPECT_EQ(alert->numberOfButtons(), 1);
            app->alertViewclickedButtonAtIndex(*alert, 0);
            dispatch::drainMain();
            EXPECT_TRUE(app->isLoginRoot());
            continue;
        }
        EXPECT_TRUE(app->isLoginRoot());
        EXPECT_TRUE(GlobalCore::sharedInstance().needGetAppInfo());
        const auto hud = ui::ProgressHUD::HUDForView(*app->window());
        ASSERT_TRUE(hud);
        EXPECT_TRUE(hud->isShowing());
        EXPECT_EQ(hud->labelText(), *c.hudKey ? apptest::tableText("31", c.hudKey) : std::string());
        clock->advance(3.9);
        dispatch::drainMain();
        EXPECT_TRUE(hud->isShowing());
        clock->advance(0.2);
        dispatch::drainMain();
        EXPECT_FALSE(hud->isShowing());
    }
    // The delayed work the stops left (the account's data released after the logout) runs
    // under this test's clock: once the real clock is back it would run at once, in whatever
    // test comes next, and close that test's database.
    clock->advance(60);
    dispatch::drainMain();
}

}  // namespace
