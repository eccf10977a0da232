// The home screen's channel side (the panel, the app manager, a channel's web view) and the
// quick actions (a new room, a new broadcast).
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <thread>

#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMMUCContact.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "JsonParser/KVJsonParser.h"
#include "JsonSerializer/JsonSerializer.h"
#include "KMPObject/KMPChannel.h"
#include "MgtService/MGTService.h"
#include "MgtService/MGTUser.h"
#include "app/Controllers/AppManagerViewController.h"
#include "app/Controllers/AppPanelViewController.h"
#include "app/Controllers/ContactPickerController.h"
#include "app/Controllers/ZKWebViewController.h"
#include "app/MGTExtension/impl/MGTChannel.h"
#include "app/MGTExtension/impl/MGTCoreData.h"
#include "app/MGTExtension/impl/MGTServiceExtension.h"
#include "app/Views/Dock/ZKDockItem.h"
#include "app/Views/Dock/ZKDockView.h"
#include "app/Views/Dock/ZKMenuView.h"
#include "app/Views/GlobalButton.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "tests/app/home/HomeScreenFixture.h"

namespace {

using hometest::HomeScreen;
using hometest::pumpMainUntil;

// A company's channels in the process-wide store, for a management user of its own.
class HomeChannels : public HomeScreen {
protected:
    void SetUp() override
    {
        HomeScreen::SetUp();
        savedUser_ = sharedMGTService().user();
        sharedMGTService().setUser(std::make_shared<MGTUser>(std::string(kJid)));
        clearShortcutWithJID(kJid);
    }
    void TearDown() override
    {
        clearShortcutWithJID(kJid);
        sharedMGTService().setUser(savedUser_);
        HomeScreen::TearDown();
    }
    // Stores `count` channels (module ids 100, 101, ... in index order) for company `company`.
    void storeChannels(const std::string& company, int count)
    {
        MGTCoreData& store = MGTCoreData::sharedMGTCoreData();
        store.setcompanyid(company);
        std::string list;
        for (int i = 0; i < count; ++i) list += (i ? "," : "") + fmt::format(R"({{"channelid":{},"moduleid":{},"ver":"1"}})", i, 100 + i);
        const auto parsed = KVJsonParser::objectWithData(R"({"channels_ver":"home-)" + company + R"(","channel_list":[)" + list + "]}");
        ASSERT_TRUE(parsed);
        const auto detail = std::dynamic_pointer_cast<KMPChannelListDetail>(
            dictionaryTo(parsed->dictionary(), &KMPChannelListDetail::classInfo()));
        ASSERT_TRUE(detail);
        (void)store.saveChannelInfocompanyid(detail, company);
    }
    static std::vector<std::string> ids(const std::vector<std::shared_ptr<MGTChannel>>& channels)
    {
        std::vector<std::string> out;
        for (const auto& c : channels) out.push_back(c->channel_id().value_or("-"));
        return out;
    }

    static constexpr const char* kJid = "chan@c-home";
    std::shared_ptr<MGTUser> savedUser_;
};

// The manager and the panel get the channels without a shortcut first, then those with one,
// each group in index order, whatever the shortcuts' own order; with no channels, none.
TEST_F(HomeChannels, ShortcutsComeAfterTheRest)
{
    struct Case {
        const char* company;
        int count;
        std::vector<int> shortcuts;  // added in this order
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"c-home5", 5, {103, 100}, {"101", "102", "104", "100", "103"}},
        {"c-home3", 3, {}, {"100", "101", "102"}},
        {"c-empty", 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.company + std::to_string(c.count));
        storeChannels(c.company, c.count);
        // The management user's company is the part of its JID after "@".
        const std::string jid = std::string("chan@") + c.company;
        sharedMGTService().user()->setJID(jid);
        clearShortcutWithJID(jid);
        for (const int id : c.shortcuts) addShortcutWithChannelIDwithJID(id, jid);
        // Posted on the worker that handled the refresh; the screens are fed on the main thread.
        std::atomic<bool> done{false};
        std::thread poster([&] {
            ns::NotificationCenter::defaultCenter().postNotificationName(kMGTServiceDidUpdateChannelHandledNotification);
            done = true;
        });
        while (!done) {
            dispatch::drainMain();
            std::this_thread::yield();
        }
        poster.join();
        EXPECT_EQ(ids(home()->appManagerVC()->channelArr()), c.expected);
        EXPECT_EQ(ids(home()->appPanelVC()->channelArray()), c.expected);
        clearShortcutWithJID(jid);
    }
}

// The app button opens the manager from the right edge; a tap anywhere left of it (the dock
// included) closes it again. An open detail covers the button.
TEST_F(HomeChannels, AppManagerOpensAndCloses)
{
    const auto h = home();
    const auto manager = h->appManagerVC()->view();
    EXPECT_EQ(manager->frame(), (gfx::Rect{1024, 20, 256, 748}));
    EXPECT_EQ(h->appButton()->frame(), (gfx::Rect{587, 20, 23, 20}));
    for (const gfx::Point outside : {gfx::Point{500, 400}, gfx::Point{35, 300}}) {
        ui::Application::shared().tapView(*h->appButton());
        settle();
        EXPECT_TRUE(h->visiable());
        EXPECT_EQ(manager->frame(), (gfx::Rect{768, 20, 256, 748}));
        EXPECT_EQ(h->backgroundView()->frame(), (gfx::Rect{143, 20, 625, 748}));
        EXPECT_TRUE(h->separatorLine()->isHidden());
        EXPECT_FALSE(h->appPanelVC()->borderView()->isHidden());

        ui::Application::shared().tap(outside);
        settle();
        EXPECT_FALSE(h->visiable());
        EXPECT_EQ(manager->frame(), (gfx::Rect{1024, 20, 256, 748}));
        EXPECT_EQ(h->backgroundView()->frame(), (gfx::Rect{399, 20, 625, 748}));
        EXPECT_FALSE(h->separatorLine()->isHidden());
        EXPECT_STREQ(h->currentChild()->viewControllers().front()->className(), "ZKMsgViewController");
    }

    h->selectDetailChildWithIndexPath(ns::Value(std::shared_ptr<ns::Object>(addColleague("peer", "Peer"))));
    settle();
    ui::Application::shared().tapView(*h->appButton());
    settle();
    EXPECT_FALSE(h->visiable());
}

// A channel's web view slides in over the whole screen, the dock too; touches are ignored until
// it is in. The application's own opening of a channel lands here.
TEST_F(HomeChannels, WebViewSlidesOverTheDock)
{
    const auto h = home();
    auto channel = std::make_shared<MGTChannel>();
    channel->setchannel_id(std::string("7"));
    ns::NotificationCenter::defaultCenter().postNotificationName("kOpenWebViewWithChannelNotification", channel,
                                                                 ns::Value("https://apps.example/?token=secret"));
    std::shared_ptr<ZKWebViewController> web;
    for (const auto& child : h->childViewControllers()) {
        if (auto found = std::dynamic_pointer_cast<ZKWebViewController>(child)) web = found;
    }
    ASSERT_TRUE(web);
    EXPECT_EQ(web->channel(), channel);
    EXPECT_FALSE(h->view()->isUserInteractionEnabled());
    clock_->advance(0.2);
    dispatch::drainMain();
    ui::Application::shared().tapView(*h->dockView()->menuView()->itemViews()[1]);
    EXPECT_STREQ(h->currentChild()->viewControllers().front()->className(), "ZKMsgViewController");
    settle();
    EXPECT_TRUE(h->view()->isUserInteractionEnabled());
    EXPECT_EQ(web->view()->frame(), (gfx::Rect{0, 20, 1024, 748}));
    EXPECT_EQ(h->view()->subviews().back(), web->view());
    EXPECT_TRUE(ui::Application::shared().openedURLs().empty());
}

// The quick-action button's items open the room picker or the broadcast composer as sheets.
TEST_F(HomeScreen, QuickActionSheets)
{
    struct Case {
        std::uint32_t style;
        const char* root;
    };
    for (const Case c : {Case{10, "ContactPickerController"}, Case{11, "NewBrtViewController"}}) {
        (*app_)->globalButton()->buttonHandler()(GlobalButtonItem::itemWithStyleclassNamemodal(c.style, c.root, true));
        settle();
        const auto sheet = std::dynamic_pointer_cast<ui::NavigationController>(home()->presentedViewController());
        ASSERT_TRUE(sheet) << c.style;
        EXPECT_STREQ(sheet->viewControllers().front()->className(), c.root);
        EXPECT_EQ(sheet->preferredContentSize(), (gfx::Size{660, 456}));
        EXPECT_FALSE(sheet->isNavigationBarHidden());
        if (const auto picker = std::dynamic_pointer_cast<ContactPickerController>(sheet->viewControllers().front())) {
            EXPECT_EQ(picker->style(), 10);
            EXPECT_EQ(picker->delegate(), std::static_pointer_cast<ContactPickerControllerDelegate>(home()));
        }
        home()->dismissViewControllerAnimatedcompletion(false);
    }
    // A failed broadcast sent again opens the composer in the new broadcast's sheet.
    auto failed = std::make_shared<CEIMBrtMsg>();
    failed->setStatus(5);
    home()->resendBrtMsg(failed);
    settle();
    const auto sheet = std::dynamic_pointer_cast<ui::NavigationController>(home()->presentedViewController());
    ASSERT_TRUE(sheet);
    EXPECT_STREQ(sheet->viewControllers().front()->className(), "NewBrtViewController");
    EXPECT_EQ(sheet->preferredContentSize(), (gfx::Size{660, 456}));
    EXPECT_EQ(sheet->presentationContainerView()->frame().size, (gfx::Size{660, 500}));
    home()->dismissViewControllerAnimatedcompletion(false);
}

// A finished pick makes the room: the picked contacts in pick order, the user the admin member
// (the members' states are the room request's own once it is asked for); the room opens in the rooms list, which is chosen and
// highlighted when another list was on screen. A cancelled pick makes nothing.
TEST_F(HomeScreen, NewRoomFromThePicker)
{
    auto online = addColleague("on", "Online");
    setOnline(*online, true);
    auto offline = addColleague("off", "Offline");
    setOnline(*offline, false);
    struct Case {
        bool roomListShown;
        bool cancelled;
    };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(std::to_string(c.roomListShown) + std::to_string(c.cancelled));
        home()->selectChildWithItem(dockItemAt(c.roomListShown ? ZKDockPlace::Rooms : ZKDockPlace::Messages));
        settle();
        apptest::Recorder recorder;
        home()->selectGlobalButtonWithItem(GlobalButtonItem::itemWithStyleclassNamemodal(10, "ContactPickerController", true));
        settle();
        const auto sheet = std::dynamic_pointer_cast<ui::NavigationController>(home()->presentedViewController());
        ASSERT_TRUE(sheet);
        const auto picker = std::dynamic_pointer_cast<ContactPickerController>(sheet->viewControllers().front());
        ASSERT_TRUE(picker);
        if (c.cancelled) picker->delegate()->contactPickerControllerDidCancel(*picker);
        else picker->delegate()->contactPickerControllerdidFinishPickingContacts(*picker, {offline, me_, online});
        settle();
        EXPECT_FALSE(home()->presentedViewController());
        const auto room = std::dynamic_pointer_cast<CEIMMUCRoom>(recorder.object("kUpdateMucRoomCreateNotification"));
        if (c.cancelled) {
            EXPECT_FALSE(room);
            EXPECT_FALSE(home()->currentDetail());
            continue;
        }
        ASSERT_TRUE(room);
        EXPECT_EQ(room->Status(), 1);
        EXPECT_EQ(room->AdminJID(), me_->JID());
        EXPECT_EQ(room->AdminName(), "Me");
        EXPECT_FALSE(room->RoomID().empty());
        ASSERT_EQ(room->MembersList()->count(), 3);
        const std::shared_ptr<CEIMContact> order[] = {offline, me_, online};
        for (int i = 0; i < 3; ++i) {
            const auto member = std::dynamic_pointer_cast<CEIMMUCContact>(room->MembersList()->getObjectByIndex(i));
            ASSERT_TRUE(member);
            EXPECT_EQ(member->Contact(), order[i]);
            EXPECT_EQ(member->isAdmin(), order[i] == me_);
            EXPECT_EQ(member->Room().lock(), room);
        }
        ASSERT_TRUE(detailRoot());
        EXPECT_STREQ(detailRoot()->className(), "ZKMucViewController");
        EXPECT_EQ(detailRoot()->valueForKey("userInfo"), ns::Value(std::shared_ptr<ns::Object>(room)));
        EXPECT_STREQ(home()->currentChild()->viewControllers().front()->className(), "MucMsgViewController");
        EXPECT_EQ(recorder.count(ZKMenuView::kSelectedDockMenuItemNotification), c.roomListShown ? 0 : 1);
        const auto menu = home()->dockView()->menuView();
        if (!c.roomListShown) {
            EXPECT_TRUE(pumpMainUntil([&] { return menu->currentItemView() == menu->itemViews()[3]; }));
        }
        home()->close();
        settle();
    }
}

}  // namespace
