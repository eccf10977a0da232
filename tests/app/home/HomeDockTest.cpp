// The dock: unread marks, the highlight asked for by notification, the online switch driven by
// the login notifications, and the own avatar.
#include <gtest/gtest.h>

#include <thread>

#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "KovaltService/CEIMCategory/CEIMLoginInfoiPadExtension.h"
#include "MgtService/MGTService.h"
#include "MgtService/MGTUser.h"
#include "app/Helpers/UIImage+UIImageUtils.h"
#include "app/Models/AppPayloads.h"
#include "app/Models/CEIMContact+CEIMContactUtils.h"
#include "app/Views/Dock/ZKAvatarView.h"
#include "app/Views/Dock/ZKDockItem.h"
#include "app/Views/Dock/ZKDockView.h"
#include "app/Views/Dock/ZKMenuView.h"
#include "app/Views/GlobalButton.h"
#include "app/Views/ZKSwitch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Window.h"
#include "tests/app/home/HomeScreenFixture.h"

namespace {

using hometest::HomeScreen;
using hometest::pumpMainUntil;
using hometest::screenColorAt;

constexpr std::uint32_t kDockBadgeRed = 0xff0000;

void postDockNotificationFromWorker(const char* name, std::shared_ptr<ns::Object> object = nullptr)
{
    std::thread([name, object] { ns::NotificationCenter::defaultCenter().postNotificationName(name, object); }).join();
}

// Unread counts posted from other threads mark the messages or the rooms item, seen where the
// mark sits (20 points left of the icon's right edge, 10 below its top); a count of 0 hides it.
TEST_F(HomeScreen, UnreadMarks)
{
    const gfx::Point messagesMark{41.5, 240.5};  // item 0 of the menu at y 190 in the dock at y 20
    const gfx::Point roomsMark{41.5, 528.5};     // item 3, 96 points apart
    const auto& msg = ZKMenuItemView::kUpdateTabUnreadCountNotification;
    const auto& muc = ZKMenuItemView::kUpdateTabMucUnreadCountNotification;
    struct Case {
        const char* notification;
        int count;
        bool messagesMarked, roomsMarked;
    };
    const Case cases[] = {
        {msg, 1, true, false},  {msg, 120, true, false}, {msg, 0, false, false},
        {muc, 1, false, true},  {muc, 120, false, true}, {muc, 0, false, false},
    };
    EXPECT_NE(screenColorAt(messagesMark), kDockBadgeRed) << "no mark before a count";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.notification) + " " + std::to_string(c.count));
        postDockNotificationFromWorker(msg, std::make_shared<AppNumber>(0));
        postDockNotificationFromWorker(muc, std::make_shared<AppNumber>(0));
        postDockNotificationFromWorker(c.notification, std::make_shared<AppNumber>(c.count));
        settle();
        EXPECT_EQ(screenColorAt(messagesMark) == kDockBadgeRed, c.messagesMarked);
        EXPECT_EQ(screenColorAt(roomsMark) == kDockBadgeRed, c.roomsMarked);
    }
}

// Index 3 by notification highlights the rooms item without switching the list; a tap on the
// settings item leaves the highlight where it is.
TEST_F(HomeScreen, HighlightByNotification)
{
    const auto menu = home()->dockView()->menuView();
    const auto items = menu->itemViews();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(menu->currentItemView(), items[0]);
    const auto list = home()->currentChild();
    postDockNotificationFromWorker(ZKMenuView::kSelectedDockMenuItemNotification, std::make_shared<AppNumber>(3));
    ASSERT_TRUE(pumpMainUntil([&] { return menu->currentItemView() == items[3]; }));
    EXPECT_TRUE(items[3]->isSelected());
    EXPECT_FALSE(items[0]->isSelected());
    EXPECT_EQ(home()->currentChild(), list);

    ui::Application::shared().tapView(*home()->dockView()->composeView()->btns().front());
    settle();
    EXPECT_EQ(menu->currentItemView(), items[3]);
    home()->dismissViewControllerAnimatedcompletion(false);
    ui::Application::shared().tapView(*items[1]);
    settle();
    EXPECT_EQ(menu->currentItemView(), items[1]);
    EXPECT_STREQ(home()->currentChild()->viewControllers().front()->className(), "OrgViewController");
}

// The switch follows the login notifications, whichever thread posts them.
TEST_F(HomeScreen, OnlineSwitchFollowsTheLogin)
{
    const auto sw = home()->dockView()->switchView();
    EXPECT_FALSE(sw->isOn()) << "no login record";
    struct Case {
        const char* notification;
        bool on, enabled;
    };
    const Case cases[] = {
        {"kStartLoginNotification", true, false},
        {"kEndLoginNotification", true, true},
        {"kLoginErrorNotification", false, true},
        {"kStartLoginNotification", true, false},
        {"kLoginErrorUpdateUIForEIMSwitchNotification", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notification);
        postDockNotificationFromWorker(c.notification);
        EXPECT_TRUE(pumpMainUntil([&] { return sw->isOn() == c.on && sw->isEnabled() == c.enabled; }));
    }
}

// The switch starts on for a record that logs in by itself, unless the login failed.
TEST_F(HomeScreen, OnlineSwitchStartState)
{
    auto info = std::make_shared<CEIMLoginInfo>();
    setautoLoginEIMServer(*info, true);
    GlobalCore::sharedInstance().setLoginInfo(info);
    struct Case {
        int step;
        bool on;
    };
    for (const Case c : {Case{GlobalCore::kStepLoggedIn, true}, Case{GlobalCore::kStepFailed, false}}) {
        GlobalCore::sharedInstance().setStep(c.step);
        EXPECT_EQ(std::make_shared<ZKDockView>()->switchView()->isOn(), c.on) << c.step;
    }
}

// The dock's avatar greys while the user is offline and comes back online.
TEST_F(HomeScreen, AvatarFollowsTheOwnStatus)
{
    const auto button = home()->dockView()->avatarView()->avatarButton();
    const auto shown = [&] { return listtest::middle(button->backgroundImageForState(ui::ControlStateNormal)); };
    const std::uint32_t online = shown();
    EXPECT_EQ(online, listtest::middle(avatar(*me_)));
    for (const bool isOnline : {false, true}) {
        std::thread([&] { setOnline(*me_, isOnline); }).join();
        settle();
        EXPECT_EQ(shown() == online, isOnline);
        EXPECT_EQ(shown(), listtest::middle(avatar(*me_)));
    }
}

// Before the IM contact is known the avatar is the management user's stored photo, "<JID>.jpeg"
// before "<JID>.jpg"; a JID that makes no safe file name shows the grey default.
TEST_F(HomeScreen, AvatarFromTheManagementSide)
{
    store_->setCurContact(nullptr);
    const auto saved = sharedMGTService().user();
    const std::uint32_t grey = listtest::middle(
        UIImageUtils::imageWithGradientTintColor(skinImage("online"), gfx::Color::rgb(213 / 255.0, 217 / 255.0, 222 / 255.0)));
    struct Case {
        const char* jid;
        const char* jpeg;  // files written in the JID's photo folder, by extension
        const char* jpg;
        std::uint32_t shown;
    };
    const Case cases[] = {
        {"both@c1", ".jpeg", ".jpg", 0x102030},
        {"onlyjpg@c1", nullptr, ".jpg", 0x405060},
        {"none@c1", nullptr, nullptr, grey},
        {"../x", nullptr, nullptr, grey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.jid);
        const auto folder = KSUserPhotoDirectory(c.jid);
        if (c.jpeg) listtest::writePng(folder / (std::string(c.jid) + c.jpeg), 0x102030, 8);
        if (c.jpg) listtest::writePng(folder / (std::string(c.jid) + c.jpg), 0x405060, 8);
        sharedMGTService().setUser(std::make_shared<MGTUser>(std::string(c.jid)));
        const auto view = std::make_shared<ZKAvatarView>();
        EXPECT_FALSE(view->contact());
        EXPECT_EQ(listtest::middle(view->avatarButton()->backgroundImageForState(ui::ControlStateNormal)), c.shown);
    }
    sharedMGTService().setUser(saved);
}

}  // namespace

namespace {

// Before a rotation the dock lays itself out for the new orientation, in an animation of the
// rotation's length: along the short side in landscape, the long one otherwise.
TEST_F(HomeScreen, DockTurnsWithTheInterface)
{
    struct Case {
        int orientation;
        double height;
    };
    auto& app = ui::Application::shared();
    for (const Case c : {Case{1, 1004}, Case{4, 748}}) {
        (*app_)->applicationwillChangeStatusBarOrientationduration(app, c.orientation, 0.4);
        app.setStatusBarOrientation(c.orientation);
        EXPECT_EQ(home()->dockView()->frame(), (gfx::Rect{0, 20, 71, c.height})) << c.orientation;
        EXPECT_TRUE(home()->dockView()->hasRunningAnimations());
        settle();
    }
    app.setStatusBarOrientation(3);
}

// The quick-action button serves one home screen: when the home screen goes, its button goes
// with it and the next one is new.
TEST_F(HomeScreen, HomeTakesItsQuickActionButtonAlong)
{
    const auto button = (*app_)->globalButton();
    ASSERT_TRUE(button->buttonHandler());
    std::weak_ptr<ZKHomeViewController> weak = home();
    (*app_)->window()->setRootViewController(nullptr);
    settle();
    EXPECT_FALSE(weak.lock());
    EXPECT_NE((*app_)->globalButton(), button);
    EXPECT_FALSE((*app_)->globalButton()->buttonHandler());
}

}  // namespace
