// The application delegate's duties on a started application: the lock after five minutes in
// the background, and opening a web-app channel with a renewed management token.
#include <gtest/gtest.h>

#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "MgtService/MGTService.h"
#include "MgtService/MGTUser.h"
#include "PubArith/KArith.h"
#include "app/GlobalCore/GlobalCore.h"
#include "app/MGTExtension/impl/MGTChannel.h"
#include "app/MGTExtension/impl/MGTServiceExtension.h"
#include "app/ZKAppDelegate.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/ScopedClock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Window.h"
#include "tests/app/shell/AppShellFixture.h"
#include "tests/support/mgtsite/ManagementSite.h"

namespace {

using apptest::LaunchedApp;
using apptest::Recorder;

// Back from the background: the lock shows after 300 s or more by the dispatch clock, only with
// a lock code, never on a first login; the stored date goes either way.
TEST(AppDuties, LockAfterFiveMinutesAway)
{
    const auto clock = std::make_shared<dispatch::ManualClock>(1000.0);
    dispatch::ScopedClock scope(clock);
    LaunchedApp app;
    app.showHome();
    struct Case {
        const char* name;
        double away;
        const char* code;
        bool firstLogin;
        bool locks;
        double before = 0;  // the clock moves on first, to a reading that is no whole number
    };
    const Case cases[] = {
        // 1000.1 + 300 - 1000.1 is a rounding error short of 300.
        {"300 s from an uneven reading", 300, "2580", false, true, 0.1},
        {"299 s", 299, "2580", false, false},
        {"300 s", 300, "2580", false, true},
        {"an hour without a code", 3600, "", false, false},
        {"300 s on a first login", 300, "2580", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto info = std::make_shared<CEIMLoginInfo>();
        info->setsecurityCode(c.code);
        GlobalCore::sharedInstance().setLoginInfo(info);
        GlobalCore::sharedInstance().setFirstLogin(c.firstLogin);
        Recorder counter;
        clock->advance(c.before);
        app->applicationWillResignActive(ui::Application::shared());
        clock->advance(c.away);
        app->applicationDidBecomeActive(ui::Application::shared());
        dispatch::drainMain();
        EXPECT_EQ(counter.count("kPresentSecurityPswdNotification"), c.locks ? 1 : 0);
        EXPECT_TRUE(ns::UserDefaults::standardUserDefaults()->objectForKey("kResignActiveDate").isNull());
    }
}

class ChannelOpening : public ::testing::Test {
protected:
    ChannelOpening()
    {
        app_->user()->setServiceSite(site_.url("/mgt/"));
        app_->user()->setLoginName(std::string("carol"));
        app_->user()->setPasswdHash(KArith::ComputeSHA("carol-password"));
        channel_->setchannel_id(std::string("7"));
        channel_->seturl(std::string("https://apps.example/app"));
    }
    ~ChannelOpening() override { sharedMGTService().deleteInfoWithLoginName("carol"); }

    int logins() const
    {
        int n = 0;
        for (const auto& r : site_.requests()) n += r.path == "/mgt/common/Login.json";
        return n;
    }
    void open()
    {
        app_->setSafariChannel(channel_);
        app_->openSafariWithChannel(channel_);
    }
    bool hudShowing() const
    {
        const auto hud = ui::ProgressHUD::HUDForView(*app_->window());
        return hud && hud->isShowing();
    }

    kvtest::ManagementSite site_;
    LaunchedApp app_;
    std::shared_ptr<MGTChannel> channel_ = std::make_shared<MGTChannel>();
};

// A renewal that keeps failing is tried six times in all, then the HUD goes and the alert says
// the token could not be had; nothing is opened. The next opening of a channel tries six times
// again: the count of one opening does not carry over to the next.
TEST_F(ChannelOpening, TokenRenewalGivesUpAfterSixTriesEachOpening)
{
    Recorder counter;
    for (const int opening : {1, 2}) {
        SCOPED_TRACE(opening);
        app_->setGlobalAlertView(nullptr);
        open();
        EXPECT_TRUE(hudShowing());
        const auto gaveUp = [&] { return app_->globalAlertView() && app_->globalAlertView()->isVisible(); };
        ASSERT_TRUE(kvtest::pumpUntil(gaveUp, 30));
        EXPECT_EQ(logins(), 6 * opening);
        EXPECT_EQ(app_->globalAlertView()->message(), apptest::tableText("31", "strWebTokenInvalidMsg"));
        EXPECT_EQ(app_->globalAlertView()->numberOfButtons(), 1);
        EXPECT_FALSE(hudShowing());
        app_->globalAlertView()->dismissWithClickedButtonIndexanimated(0, false);
    }
    EXPECT_EQ(counter.count("kOpenWebViewWithChannelNotification"), 0);
    EXPECT_TRUE(ui::Application::shared().openedURLs().empty());
}

// A renewed token opens the channel in the application's own web view: the notification carries
// the channel and the address with the token; the system is asked to open nothing.
TEST_F(ChannelOpening, OpenedChannelReachesTheWebViewOnly)
{
    site_.addAccount({"carol", KArith::ComputeSHA("carol-password"), "carol@c1", "A1", "Carol"});
    site_.queueTokens({"tok&en 1"});
    std::shared_ptr<ns::Object> object;
    std::string address;
    ns::NotificationCenter::defaultCenter().addObserver(this, [&](const ns::Notification& n) {
        object = n.object;
        address = n.userInfo.stringValue();
    }, "kOpenWebViewWithChannelNotification");
    open();
    const bool opened = kvtest::pumpUntil([&] { return object != nullptr; }, 30);
    ns::NotificationCenter::defaultCenter().removeObserver(this);
    ASSERT_TRUE(opened);
    EXPECT_EQ(object, std::static_pointer_cast<ns::Object>(channel_));
    EXPECT_EQ(address.rfind(channel_->url().value_or("") + "?", 0), 0u) << address;
    EXPECT_NE(address.find("token=tok%26en"), std::string::npos) << address;
    EXPECT_EQ(logins(), 1);
    EXPECT_FALSE(app_->globalAlertView());
    EXPECT_FALSE(hudShowing());
    EXPECT_TRUE(ui::Application::shared().openedURLs().empty());
}

}  // namespace
