// Logout from the home screen of a started application (no login running).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "KMOObject/KMOMgtPub.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "MgtService/MGTUser.h"
#include "app/Controllers/LoginViewController.h"
#include "app/Controllers/ZKHomeViewController.h"
#include "app/GlobalCore/GlobalCore.h"
#include "app/ZKAppDelegate.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/ScopedClock.h"
#include "platform/foundation/LaunchOptions.h"
#include "platform/ui/Application.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Window.h"
#include "tests/app/shell/AppShellFixture.h"

namespace {

// The login screen returns 1.5 s after the logout began (and once the old account's teardown
// has ended); a second logout meanwhile shares the one HUD and makes no second login screen.
TEST(Logout, BackToTheLoginScreenOnceAfterTheDelay)
{
    dispatch::setMainThread();
    GlobalCore::sharedInstance().resetForTesting();
    const auto clock = std::make_shared<dispatch::ManualClock>(100.0);
    dispatch::ScopedClock scope(clock);
    auto delegate = std::make_shared<ZKAppDelegate>();
    ui::setApplicationDelegate(delegate);
    ASSERT_TRUE(delegate->applicationdidFinishLaunchingWithOptions(ui::Application::shared(), ns::LaunchOptions{}));
    ASSERT_TRUE(delegate->isLoginRoot());

    // An automatic login's record shows the home screen at once.
    auto record = std::make_shared<KMOMgtPubUser>();
    record->setautoLogin(1);
    delegate->user()->info()->setuser(record);
    delegate->updateUIForHome();
    ASSERT_TRUE(delegate->isHomeRoot());

    delegate->startLogout();
    const auto hud = ui::ProgressHUD::HUDForView(*delegate->window());
    ASSERT_TRUE(hud);
    delegate->startLogout();
    EXPECT_EQ(ui::ProgressHUD::HUDForView(*delegate->window()), hud);

    // The teardown runs on a worker at real speed; the delay follows the dispatch clock.
    for (int i = 0; i < 100; ++i) {
        dispatch::drainMain();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    clock->advance(1.4);
    dispatch::drainMain();
    EXPECT_TRUE(delegate->isHomeRoot());
    clock->advance(0.2);
    dispatch::runMainUntil([&] { return delegate->isLoginRoot(); }, 10);
    ASSERT_TRUE(delegate->isLoginRoot());
    const auto login = delegate->rootViewController();
    clock->advance(2);
    dispatch::drainMain();
    EXPECT_EQ(delegate->rootViewController(), login);
    EXPECT_FALSE(GlobalCore::sharedInstance().userInfo());

    // The service outlives the delegate: it must not call it after this test.
    KovaltService::sharedKovaltService().setDelegate(nullptr);
    KovaltService::sharedKovaltService().setFtDelegate(nullptr);
    ui::setApplicationDelegate(nullptr);
    ui::Application::shared().reset();
}

}  // namespace
