// The home screen's frame: its columns and looks, the first-login prompt, the dock's choices,
// the detail that slides in for the chosen object and its closing.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMMUCContact.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMSysMsg.h"
#include "app/Controllers/InfoViewController.h"
#include "app/Controllers/NewBrtViewController.h"
#include "app/Controllers/SecurityPswd/SecurityPswdViewController.h"
#include "app/Controllers/ZKCellHandlerScreen.h"
#include "app/Controllers/ZKSettingViewController.h"
#include "app/Views/Dock/ZKAvatarView.h"
#include "app/Views/Dock/ZKDockItem.h"
#include "app/Views/Dock/ZKDockView.h"
#include "app/Views/Dock/ZKMenuView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "tests/app/home/HomeScreenFixture.h"

namespace {

using hometest::HomeScreen;
using hometest::screenColorAt;

// The columns on the landscape screen, under the black status strip: the dock, the messages
// list, the "cacaca" separator and the grey detail area.
TEST_F(HomeScreen, FrameColumnsAndLooks)
{
    const auto h = home();
    ASSERT_TRUE(h);
    EXPECT_EQ(h->dockView()->frame(), (gfx::Rect{0, 20, 71, 748}));
    ASSERT_TRUE(h->currentChild());
    EXPECT_STREQ(h->currentChild()->viewControllers().front()->className(), "ZKMsgViewController");
    EXPECT_EQ(h->currentChild()->view()->frame(), (gfx::Rect{71, 20, 328, 748}));
    EXPECT_EQ(h->separatorLine()->frame(), (gfx::Rect{399, 20, 1, 748}));
    EXPECT_EQ(h->backgroundView()->frame(), (gfx::Rect{399, 20, 625, 748}));
    EXPECT_EQ(h->backgroundView()->backgroundColor(), gfx::Color::rgb(251 / 255.0, 251 / 255.0, 251 / 255.0));
    EXPECT_TRUE(h->backgroundView()->clipsToBounds());
    EXPECT_FALSE(h->currentDetail());

    struct Probe {
        const char* what;
        gfx::Point at;
        std::uint32_t rgb;
    };
    const Probe probes[] = {
        {"status strip", {600, 10}, 0x000000},
        {"separator", {399.5, 400}, 0xcacaca},
        {"dock between two items", {35, 290}, 0x4d4d4d},
        {"master list", {200, 700}, 0xf7f7f7},
    };
    for (const Probe& p : probes) EXPECT_EQ(screenColorAt(p.at), p.rgb) << p.what;
}

// After the first login the prompt to set a lock code comes once, with the home screen; its
// first button opens the code sheet in its setting mode, the other only closes it.
class FirstLoginHome : public HomeScreen {
protected:
    void beforeStart() override { GlobalCore::sharedInstance().setFirstLogin(true); }
};

TEST_F(FirstLoginHome, PromptOpensTheCodeSheet)
{
    const auto alert = home()->firstLoginAlert();
    ASSERT_TRUE(alert);
    ASSERT_TRUE(alert->isVisible());
    EXPECT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
    EXPECT_EQ(alert->title(), apptest::tableText("31", "STR_Setting_Pswd"));
    EXPECT_EQ(alert->buttonTitleAtIndex(0), apptest::tableText("31", "STR_Setting_Title"));
    ui::Application::shared().tapView(*alert->buttons().at(0));
    settle();
    const auto sheet = std::dynamic_pointer_cast<SecurityPswdViewController>(home()->presentedViewController());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->mode(), 1u);
    // The screen appearing again brings no second prompt.
    home()->dismissViewControllerAnimatedcompletion(false);
    home()->beginAppearanceTransition(true, false);
    home()->endAppearanceTransition();
    EXPECT_EQ(ui::AlertView::visibleAlerts().size(), 0u);
}

TEST_F(FirstLoginHome, SecondButtonOnlyCloses)
{
    ui::Application::shared().tapView(*home()->firstLoginAlert()->buttons().at(1));
    settle();
    EXPECT_FALSE(home()->firstLoginAlert()->isVisible());
    EXPECT_FALSE(home()->presentedViewController());
}

TEST_F(HomeScreen, NoPromptAfterALaterLogin) { EXPECT_FALSE(home()->firstLoginAlert()); }

// Each dock choice, starting from the messages list with a chat open.
TEST_F(HomeScreen, DockChoices)
{
    const auto peer = addColleague("peer", "Peer");
    struct Case {
        const char* label;
        ZKDockPlace place;
        const char* list;     // the master list's class afterwards
        bool detailStays;     // the open chat stays
        const char* sheet;    // the class of a presented sheet's root, or null
        const char* card;     // the class of the detail afterwards when it changes to a card
    };
    const Case cases[] = {
        {"same item again", ZKDockPlace::Messages, "ZKMsgViewController", true, nullptr, nullptr},
        {"another item", ZKDockPlace::Organisation, "OrgViewController", false, nullptr, nullptr},
        {"settings", ZKDockPlace::Settings, "ZKMsgViewController", true, "ZKSettingViewController", nullptr},
        {"avatar", ZKDockPlace::Avatar, "ZKMsgViewController", false, nullptr, "InfoViewController"},
    };
    std::shared_ptr<ui::ViewController> firstSettings;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto messages = home()->allChilds().at("ZKMsgViewController");
        home()->selectChildWithItem(dockItemAt(ZKDockPlace::Messages));
        home()->selectDetailChildWithIndexPath(ns::Value(std::shared_ptr<ns::Object>(peer)));
        settle();
        const auto chat = home()->currentDetail();
        ASSERT_TRUE(chat);

        const auto item = dockItemAt(c.place);
        if (c.place == ZKDockPlace::Avatar) ui::Application::shared().tapView(*home()->dockView()->avatarView()->avatarButton());
        else home()->selectChildWithItem(item);
        settle();
        EXPECT_STREQ(home()->currentChild()->viewControllers().front()->className(), c.list);
        EXPECT_EQ(home()->currentDetail() == chat, c.detailStays);
        if (c.card) {
            ASSERT_TRUE(detailRoot());
            EXPECT_STREQ(detailRoot()->className(), c.card);
            EXPECT_EQ(detailRoot()->valueForKey("userInfo"),
                      ns::Value(ns::Array{ns::Value(std::shared_ptr<ns::Object>(me_))}));
        }
        const auto presented = std::dynamic_pointer_cast<ui::NavigationController>(home()->presentedViewController());
        EXPECT_EQ(presented != nullptr, c.sheet != nullptr);
        if (c.sheet && presented) {
            EXPECT_STREQ(presented->viewControllers().front()->className(), c.sheet);
            EXPECT_EQ(presented->preferredContentSize(), (gfx::Size{420, 436}));
            EXPECT_FALSE(home()->allChilds().count(c.sheet));
            // A new sheet each time.
            EXPECT_NE(presented->viewControllers().front(), firstSettings);
            firstSettings = presented->viewControllers().front();
            home()->dismissViewControllerAnimatedcompletion(false);
            home()->selectChildWithItem(item);
            settle();
            const auto again = std::dynamic_pointer_cast<ui::NavigationController>(home()->presentedViewController());
            ASSERT_TRUE(again);
            EXPECT_NE(again->viewControllers().front(), firstSettings);
            home()->dismissViewControllerAnimatedcompletion(false);
        }
        // The list left comes back as it was: the same controller and view.
        home()->selectChildWithItem(dockItemAt(ZKDockPlace::Messages));
        settle();
        EXPECT_EQ(home()->allChilds().at("ZKMsgViewController"), messages);
        EXPECT_EQ(home()->currentChild(), messages);
        EXPECT_EQ(messages->view()->superview(), home()->view().get());
    }
}

// A sheet goes when the home screen disappears, unless it is still coming in.
TEST_F(HomeScreen, SheetGoesWithTheScreenUnlessComingIn)
{
    for (const bool comingIn : {true, false}) {
        SCOPED_TRACE(comingIn);
        home()->selectChildWithItem(dockItemAt(ZKDockPlace::Settings));
        if (!comingIn) settle();
        home()->beginAppearanceTransition(false, false);
        home()->endAppearanceTransition();
        EXPECT_EQ(home()->presentedViewController() != nullptr, comingIn);
        home()->dismissViewControllerAnimatedcompletion(false);
        settle();
        home()->beginAppearanceTransition(true, false);
        home()->endAppearanceTransition();
    }
}

// What opens in the detail area for each kind of chosen object, over an open chat.
TEST_F(HomeScreen, DetailForEachKind)
{
    const auto peer = addColleague("peer", "Peer");
    const auto other = addColleague("other", "Other");
    auto received = std::make_shared<CEIMSUCMsg>();
    received->setMsgSubType(kMsgSubTypeReceived);
    received->setFromJID(other->JID());
    received->setFromName("Other");
    const auto notice = std::make_shared<CEIMSysMsg>();
    auto broadcast = std::make_shared<CEIMBrtMsg>();
    broadcast->setRecordID(7);
    auto failed = std::make_shared<CEIMBrtMsg>();
    failed->setStatus(5);
    auto room = std::make_shared<CEIMMUCRoom>();
    room->setRoomID("r1@cf.c1");
    const auto unknown = std::make_shared<CEIMMUCContact>();
    const auto value = [](std::shared_ptr<ns::Object> o) { return ns::Value(std::move(o)); };

    struct Case {
        const char* label;
        ns::Value chosen;
        const char* root;     // the detail's root class afterwards; null: the chat stays
        ns::Value shown;      // its userInfo
        const char* sheet;    // a presented sheet's root class
        bool roomChosen;      // the app-wide chosen item is the room
    };
    const Case cases[] = {
        {"a contact", value(other), "ZKSucViewController", value(other), nullptr, false},
        {"oneself", value(me_), "InfoViewController", ns::Value(ns::Array{value(me_)}), nullptr, false},
        {"a chat message", value(received), "ZKSucViewController", {}, nullptr, false},
        {"a notice", value(notice), "ZKExtViewController", value(notice), nullptr, false},
        {"a broadcast", value(broadcast), "BrtMsgViewController", value(broadcast), nullptr, false},
        {"a failed broadcast", value(failed), nullptr, {}, "NewBrtViewController", false},
        {"a room", value(room), "ZKMucViewController", value(room), nullptr, true},
        {"an array with a contact", ns::Value(ns::Array{value(other)}), "InfoViewController",
         ns::Value(ns::Array{value(other)}), nullptr, false},
        {"an unknown object", value(unknown), nullptr, {}, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        home()->selectDetailChildWithIndexPath(value(peer));
        settle();
        const auto chat = home()->currentDetail();
        ASSERT_TRUE(chat);
        GlobalCore::sharedInstance().setUserInfo(notice);

        home()->selectDetailChildWithIndexPath(c.chosen);
        settle();
        if (!c.root) {
            EXPECT_EQ(home()->currentDetail(), chat);
        } else {
            ASSERT_NE(home()->currentDetail(), chat);
            ASSERT_TRUE(detailRoot());
            EXPECT_STREQ(detailRoot()->className(), c.root);
            if (c.shown.isNull()) {
                EXPECT_EQ(detailRoot()->valueForKeyPath("userInfo.JID"), ns::Value(other->JID()));
            } else {
                EXPECT_EQ(detailRoot()->valueForKey("userInfo"), c.shown);
            }
            // The old detail is gone once the new one is in; the new one fills the area.
            EXPECT_FALSE(chat->parentViewController());
            EXPECT_EQ(home()->currentDetail()->view()->frame(), (gfx::Rect{0, 0, 625, 748}));
        }
        const auto sheet = std::dynamic_pointer_cast<ui::NavigationController>(home()->presentedViewController());
        EXPECT_EQ(sheet != nullptr, c.sheet != nullptr);
        if (sheet) {
            EXPECT_STREQ(sheet->viewControllers().front()->className(), c.sheet);
            EXPECT_EQ(sheet->viewControllers().front()->valueForKey("userInfo"), c.chosen);
            home()->dismissViewControllerAnimatedcompletion(false);
        }
        const auto chosen = GlobalCore::sharedInstance().userInfo();
        if (c.roomChosen) {
            EXPECT_EQ(chosen, room);
        } else if (c.chosen.isArray()) {
            EXPECT_FALSE(chosen);
        }
        home()->close();
        settle();
    }
}

// The object shown already does not slide in a second copy; neither does a room of the same id
// nor a broadcast of the same record; a choice while a detail slides in is dropped.
TEST_F(HomeScreen, SameObjectAndChoicesDuringTheSlide)
{
    const auto peer = addColleague("peer", "Peer");
    auto broadcast = std::make_shared<CEIMBrtMsg>();
    broadcast->setRecordID(7);
    auto sameRecord = std::make_shared<CEIMBrtMsg>();
    sameRecord->setRecordID(7);
    auto room = std::make_shared<CEIMMUCRoom>();
    room->setRoomID("r1@cf.c1");
    auto sameRoom = std::make_shared<CEIMMUCRoom>();
    sameRoom->setRoomID("r1@cf.c1");
    const auto value = [](std::shared_ptr<ns::Object> o) { return ns::Value(std::move(o)); };
    struct Case {
        ns::Value first, second;
    };
    const Case cases[] = {{value(peer), value(peer)},
                          {value(room), value(sameRoom)},
                          {value(broadcast), value(sameRecord)},
                          {ns::Value(ns::Array{value(peer)}), ns::Value(ns::Array{value(peer)})}};
    for (const Case& c : cases) {
        home()->selectDetailChildWithIndexPath(c.first);
        settle();
        const auto detail = home()->currentDetail();
        ASSERT_TRUE(detail);
        home()->selectDetailChildWithIndexPath(c.second);
        EXPECT_FALSE(home()->detailChildPushing());
        EXPECT_EQ(home()->currentDetail(), detail);
        home()->close();
        settle();
    }

    home()->selectDetailChildWithIndexPath(value(peer));
    clock_->advance(0.1);
    dispatch::drainMain();
    EXPECT_TRUE(home()->detailChildPushing());
    const auto sliding = home()->currentDetail();
    home()->selectDetailChildWithIndexPath(value(room));
    EXPECT_EQ(home()->currentDetail(), sliding);
    settle();
    EXPECT_FALSE(home()->detailChildPushing());
    EXPECT_EQ(home()->currentDetail(), sliding);
    EXPECT_STREQ(detailRoot()->className(), "ZKSucViewController");
}

// The detail closes when the chosen item it shows is cleared (not when another one is, nor a
// card), and when all records are cleared from a background thread.
TEST_F(HomeScreen, ClosingWhenTheChosenItemGoes)
{
    const auto peer = addColleague("peer", "Peer");
    auto message = std::make_shared<CEIMSUCMsg>();
    message->setMsgSubType(kMsgSubTypeReceived);
    message->setFromJID(peer->JID());
    message->setFromName("Peer");
    const auto notice = std::make_shared<CEIMSysMsg>();
    const auto otherNotice = std::make_shared<CEIMSysMsg>();
    auto broadcast = std::make_shared<CEIMBrtMsg>();
    broadcast->setRecordID(3);
    auto room = std::make_shared<CEIMMUCRoom>();
    room->setRoomID("r2@cf.c1");
    auto sameRoom = std::make_shared<CEIMMUCRoom>();
    sameRoom->setRoomID("r2@cf.c1");
    const auto value = [](std::shared_ptr<ns::Object> o) { return ns::Value(std::move(o)); };
    struct Case {
        const char* label;
        ns::Value opened;
        std::shared_ptr<ns::Object> chosen;  // the item then cleared
        bool closes;
    };
    const Case cases[] = {
        {"chat, its message cleared", value(peer), message, true},
        {"notice, itself cleared", value(notice), notice, true},
        {"notice, another cleared", value(notice), otherNotice, false},
        {"broadcast, itself cleared", value(broadcast), broadcast, true},
        {"room, a room of its id cleared", value(room), sameRoom, true},
        {"card, its contact cleared", ns::Value(ns::Array{value(peer)}), peer, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        home()->selectDetailChildWithIndexPath(c.opened);
        settle();
        ASSERT_TRUE(home()->currentDetail());
        GlobalCore::sharedInstance().setUserInfo(c.chosen);
        // Cleared on another thread; handled on the main queue.
        std::thread([] { GlobalCore::sharedInstance().setUserInfo(nullptr); }).join();
        settle();
        EXPECT_EQ(home()->currentDetail() == nullptr, c.closes);
        home()->close();
        settle();
    }

    home()->selectDetailChildWithIndexPath(value(peer));
    settle();
    ASSERT_TRUE(home()->currentDetail());
    std::atomic<bool> posted{false};
    std::thread poster([&] {
        ns::NotificationCenter::defaultCenter().postNotificationName("kCleanAllRecordNotification");
        posted = true;
    });
    // The poster returns once the main thread has run the close, which starts the slide out.
    while (!posted) {
        dispatch::drainMain();
        std::this_thread::yield();
    }
    poster.join();
    ASSERT_TRUE(home()->currentDetail());
    EXPECT_TRUE(home()->currentDetail()->view()->hasRunningAnimations());
    settle();
    EXPECT_FALSE(home()->currentDetail());
}

// A card in the detail pane draws its rounded rows inside the pane, 20 points in from either
// side, though the card was made before the pane gave it its width.
TEST_F(HomeScreen, ACardsRowsFitTheDetailPane)
{
    home()->selectDetailChildWithIndexPath(ns::Value(ns::Array{ns::Value(std::shared_ptr<ns::Object>(me_))}));
    settle();
    const auto card = std::dynamic_pointer_cast<InfoViewController>(detailRoot());
    ASSERT_TRUE(card);
    const auto& table = card->tableView();
    table->layoutIfNeeded();
    const gfx::Rect pane = table->convertRectTo(table->bounds(), nullptr);
    const gfx::Rect row = table->convertRectTo(table->rectForRowAtIndexPath({1, 0}), nullptr);
    ASSERT_GT(row.height(), 0);
    const gfx::Point inMargin{pane.maxX() - 10, row.midY()};
    const gfx::Point inRow{pane.maxX() - 30, row.midY()};
    EXPECT_NE(hometest::screenColorAt(inMargin), hometest::screenColorAt(inRow)) << "the row reaches the pane's edge";
    EXPECT_EQ(hometest::screenColorAt(inMargin), 0xeeeeeeu);  // the table's grey
}

}  // namespace

