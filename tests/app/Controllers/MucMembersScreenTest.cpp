// The room members screen over a signed-in account's real store and the real messaging service:
// the places of the member grid by row, the footer for the administrator and for a member, the
// room actions refused by the environment (network, room list) with their HUDs, leaving, the
// notices switch, the room object replaced by an invitation, and a picture of the screen.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EIMObject/CEIMMUCContact.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "app/Controllers/ContactPickerController.h"
#include "app/Controllers/InfoViewController.h"
#include "app/Controllers/MucMembersController.h"
#include "app/Views/cells/CSGridButton.h"
#include "app/Views/cells/ContactGridCell.h"
#include "app/ZKAppDelegate.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/ScopedClock.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/Reachability.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/ShapeLayer.h"
#include "platform/ui/Switch.h"
#include "platform/ui/Window.h"
#include "tests/app/CSKits/WidgetTestSupport.h"
#include "tests/app/Models/ListDisplayFixture.h"

namespace {

class MucMembersScreenTest : public listtest::SignedInAccount {
protected:
    void SetUp() override
    {
        SignedInAccount::SetUp();
        if (HasFatalFailure()) return;
        previousNetwork_ = net::Reachability::source();
        net::Reachability::setSource(network_);
        network_->setStatus(net::ReachableViaWiFi);
        app_ = std::make_unique<apptest::LaunchedApp>();
        store_->setRoomIsOpen(true);
    }
    void TearDown() override
    {
        ui::AlertView::removeAll();
        ui::Animator::shared().discardPending();
        screen_.reset();
        navigation_.reset();
        window_.reset();
        clock_->advance(5);
        dispatch::drainMain();
        app_.reset();
        net::Reachability::setSource(previousNetwork_);
        SignedInAccount::TearDown();
    }

    // A room stored in the account with the user as its first member, administered by
    // `admin`; the store's own object for it.
    std::shared_ptr<CEIMMUCRoom> storedRoom(const std::string& admin, std::int32_t status = kRoomStatusIn)
    {
        auto room = std::make_shared<CEIMMUCRoom>();
        room->setRoomID("20261216093000_" + std::to_string(++rooms_) + "@cf.c1");
        room->setStatus(status);
        room->setAdminJID(admin);
        addMember(*room, me_, kRoomMemberEntered);
        (void)store_->saveRoomInfo(room);
        const auto kept = store_->fetchMUCRoomcheckDB(room->RoomID(), true);
        return kept ? kept : room;
    }
    static std::shared_ptr<CEIMMUCContact> addMember(CEIMMUCRoom& room, const std::shared_ptr<CEIMContact>& person,
                                                     std::int32_t status)
    {
        auto member = std::make_shared<CEIMMUCContact>();
        member->setContact(person);
        member->setStatus(status);
        (void)room.MembersList()->appendaKey(member, person->JID());
        return member;
    }
    void addColleagues(CEIMMUCRoom& room, int count, std::int32_t status = kRoomMemberEntered)
    {
        for (int i = 0; i < count; ++i) {
            const std::string uid = "m" + std::to_string(++people_);
            addMember(room, addColleague(uid, "Member " + std::to_string(people_)), status);
        }
    }
    // The screen made by class name, as the room screen makes it, on a navigation stack.
    std::shared_ptr<MucMembersController> open(const std::shared_ptr<CEIMMUCRoom>& room)
    {
        screen_ = std::dynamic_pointer_cast<MucMembersController>(
            ns::ClassRegistry::shared().create("MucMembersController"));
        if (!screen_) return nullptr;
        screen_->initWithMucRoom(room);
        navigation_ = std::make_shared<ui::NavigationController>(screen_);
        window_->setRootViewController(navigation_);
        window_->makeKeyAndVisible();
        window_->layoutIfNeeded();
        screen_->tableView()->layoutIfNeeded();
        dispatch::drainMain();
        return screen_;
    }
    std::vector<std::shared_ptr<ui::Button>> footerButtons()
    {
        std::vector<std::shared_ptr<ui::Button>> out;
        for (const auto& view : screen_->footerView()->subviews())
            if (auto b = std::dynamic_pointer_cast<ui::Button>(view)) out.push_back(b);
        return out;
    }
    bool hudShows(const std::string& text) const
    {
        for (const auto& view : (*app_)->window()->subviews()) {
            const auto hud = std::dynamic_pointer_cast<ui::ProgressHUD>(view);
            if (hud && hud->isShowing() && hud->labelText() == text) return true;
        }
        return false;
    }
    // Taps the button of the footer titled with the key's text, then the alert's OK.
    void confirm(const std::string& titleKey, int tag)
    {
        std::shared_ptr<ui::Button> button;
        for (const auto& b : footerButtons())
            if (b->currentTitle() == stringWithKey(titleKey)) button = b;
        ASSERT_TRUE(button);
        button->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
        const auto alert = (*app_)->globalAlertView();
        ASSERT_TRUE(alert);
        ASSERT_TRUE(alert->isVisible());
        EXPECT_EQ(alert->tag(), tag);
        ui::Application::shared().tapView(*alert->buttons().at(alert->firstOtherButtonIndex()));
        dispatch::drainMain();
    }

    std::shared_ptr<dispatch::ManualClock> clock_ = std::make_shared<dispatch::ManualClock>(1000.0);
    dispatch::ScopedClock scope_{clock_};
    std::shared_ptr<net::TestReachabilitySource> network_ = std::make_shared<net::TestReachabilitySource>();
    std::shared_ptr<net::ReachabilitySource> previousNetwork_;
    std::unique_ptr<apptest::LaunchedApp> app_;
    std::shared_ptr<ui::Window> window_ = std::make_shared<ui::Window>(gfx::Rect(0, 0, 1024, 768));
    std::shared_ptr<ui::NavigationController> navigation_;
    std::shared_ptr<MucMembersController> screen_;
    int rooms_ = 0;
    int people_ = 0;
};

}  // namespace

// The places: the shown members in list order, then the "add" place while the room runs; seven
// places a row. A member who left is not shown, the user's own entry always is.
TEST_F(MucMembersScreenTest, PlacesFillRowsOfSeven)
{
    struct Case {
        const char* name;
        int others;          // colleagues entered, besides the user
        int left;            // colleagues who left (status 2)
        bool meLeft;         // the user's own entry has status 2
        std::int32_t status;  // the room's
        std::size_t places;
        int rows;
        bool addPlace;
    };
    const Case cases[] = {
        {"6 members and the add place", 5, 0, false, kRoomStatusIn, 7, 1, true},
        {"7 members and the add place", 6, 0, false, kRoomStatusIn, 8, 2, true},
        {"those who left are hidden", 5, 3, false, kRoomStatusIn, 7, 1, true},
        {"the own entry shows after leaving", 5, 0, true, kRoomStatusIn, 7, 1, true},
        {"a left room has no add place", 6, 0, false, kRoomStatusLeft, 7, 1, false},
        {"only the user", 0, 0, false, kRoomStatusIn, 2, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto room = storedRoom(me_->JID(), c.status);
        addColleagues(*room, c.left, kRoomMemberLeft);
        addColleagues(*room, c.others);
        if (c.meLeft) room->MembersList()->searchAs<CEIMMUCContact>(me_->JID())->setStatus(kRoomMemberLeft);
        const auto screen = open(room);
        ASSERT_TRUE(screen);
        ASSERT_EQ(screen->dataSource().size(), c.places);
        EXPECT_EQ(screen->dataSource().back() == gridAddPlace(), c.addPlace);
        const auto first = std::dynamic_pointer_cast<CEIMMUCContact>(screen->dataSource().front());
        ASSERT_TRUE(first);
        EXPECT_EQ(first->Contact(), me_);
        for (const auto& place : screen->dataSource()) {
            const auto member = std::dynamic_pointer_cast<CEIMMUCContact>(place);
            if (member && member->Contact() != me_) {
                EXPECT_NE(member->Status(), kRoomMemberLeft);
            }
        }
        const auto& table = *screen->tableView();
        ASSERT_EQ(table.numberOfRowsInSection(0), c.rows);
        // The rows hand their cells the places 7r .. 7r + 6, and draw one white card between them.
        std::size_t shown = 0;
        for (int r = 0; r < c.rows; ++r) {
            const auto cell = std::dynamic_pointer_cast<ContactGridCell>(table.cellForRowAtIndexPath({0, r}));
            ASSERT_TRUE(cell);
            EXPECT_EQ(cell->style(), MucMembersController::kGridStyle);
            for (std::size_t i = 0; i < cell->contacts().size(); ++i)
                EXPECT_EQ(cell->contacts()[i], screen->dataSource()[shown + i]);
            shown += cell->contacts().size();
            ASSERT_TRUE(cell->BGView());
            ASSERT_FALSE(cell->BGView()->layer().sublayers().empty());
            const auto shape = std::dynamic_pointer_cast<ui::ShapeLayer>(cell->BGView()->layer().sublayers().front());
            ASSERT_TRUE(shape);
            EXPECT_EQ(shape->fillColor(), std::optional<gfx::Color>(gfx::Color::white(1)));
        }
        EXPECT_EQ(shown, c.places);
        const auto footer = table.tableFooterView();
        ASSERT_TRUE(footer);
        if (c.addPlace) {
            EXPECT_EQ(footer, screen->footerView());
        } else {
            EXPECT_NE(footer, screen->footerView());
            EXPECT_EQ(footer->frame().height(), MucMembersController::kHeaderHeight);
            EXPECT_TRUE(footer->subviews().empty());
        }
    }
}

// The footer: the administrator's holds the close button at 116 and the leave button at 200 in
// 283 points; a member's only the leave button at 116, in 200 points. Without a session the
// buttons and the switch are disabled with grey titles.
TEST_F(MucMembersScreenTest, FooterByRoleAndDisabledWhileLoggedOut)
{
    struct Case {
        const char* name;
        bool admin;
        double height;
        std::vector<std::pair<std::string, double>> buttons;  // title key, y
    };
    const Case cases[] = {
        {"administrator", true, 283, {{"STR_Muc_More_Close", 116}, {"STR_Muc_More_Out", 200}}},
        {"member", false, 200, {{"STR_Muc_More_Out", 116}}},
    };
    ASSERT_NE(KovaltService::sharedKovaltService().serviceStatus(), 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto room = storedRoom(c.admin ? me_->JID() : "boss@c1");
        addColleagues(*room, 2);
        const auto screen = open(room);
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->footerView()->frame().height(), c.height);
        const auto buttons = footerButtons();
        ASSERT_EQ(buttons.size(), c.buttons.size());
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            EXPECT_EQ(buttons[i]->currentTitle(), stringWithKey(c.buttons[i].first));
            EXPECT_EQ(buttons[i]->frame(), gfx::Rect(21.5, c.buttons[i].second, 585, 50));
            EXPECT_FALSE(buttons[i]->isEnabled());
            EXPECT_EQ(buttons[i]->titleColorForState(ui::ControlStateNormal),
                      std::optional<gfx::Color>(gfx::Color::grayColor()));
        }
        EXPECT_FALSE(screen->notifiSwitch()->isEnabled());
        // A later change of administrator does not move the close button.
        room->setAdminJID(c.admin ? "boss@c1" : me_->JID());
        screen->updataTableFooterView();
        EXPECT_EQ(footerButtons().size(), c.buttons.size());
    }
}

// Leaving and closing refused by the environment: no network and a room list still loading show
// their texts and leave the room as it was; an invitation without network has its own text. A
// leave that goes out ends the room here: its status changes, the "add" place and the footer
// go, and the room list hears of it.
TEST_F(MucMembersScreenTest, RoomActionsReportTheEnvironmentOrEndTheRoom)
{
    const auto room = storedRoom(me_->JID());
    addColleagues(*room, 3);
    const auto screen = open(room);
    ASSERT_TRUE(screen);

    struct Case {
        const char* name;
        int network;
        bool roomListReady;
        const char* button;
        int tag;
        const char* text;
    };
    const Case refused[] = {
        {"leave, no network", net::NotReachable, true, "STR_Muc_More_Out", 21, "STR_PUBLIC_CanNotConnect"},
        {"close, no network", net::NotReachable, true, "STR_Muc_More_Close", 11, "STR_PUBLIC_CanNotConnect"},
        {"leave, room list loading", net::ReachableViaWiFi, false, "STR_Muc_More_Out", 21,
         "STR_PUBLIC_RoomList_IsLoading"},
        {"close, room list loading", net::ReachableViaWWAN, false, "STR_Muc_More_Close", 11,
         "STR_PUBLIC_RoomList_IsLoading"},
    };
    int exits = 0;
    auto& center = ns::NotificationCenter::defaultCenter();
    center.addObserver(this, [&](const ns::Notification& n) { exits += n.object == room; },
                       "kUpdateMucRoomExitNotification");
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        network_->setStatus(c.network);
        store_->setRoomIsOpen(c.roomListReady);
        ui::ProgressHUD::hideHUDForViewanimated(*(*app_)->window(), false);
        confirm(c.button, c.tag);
        EXPECT_TRUE(hudShows(stringWithKey(c.text)));
        EXPECT_EQ(room->Status(), kRoomStatusIn);
        EXPECT_EQ(screen->dataSource().back(), gridAddPlace());
    }
    EXPECT_EQ(exits, 0);

    // The invitation: the picker's done without network.
    network_->setStatus(net::NotReachable);
    ui::ProgressHUD::hideHUDForViewanimated(*(*app_)->window(), false);
    auto picker = std::make_shared<ContactPickerController>();
    screen->contactPickerControllerdidFinishPickingContacts(*picker, {addColleague("new", "New")});
    dispatch::drainMain();
    EXPECT_TRUE(hudShows(stringWithKey("STR_PUBLIC_NetConnectFailed")));

    // Cancelling asks nothing.
    network_->setStatus(net::ReachableViaWiFi);
    store_->setRoomIsOpen(true);
    std::shared_ptr<ui::Button> leave = footerButtons().back();
    leave->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    auto alert = (*app_)->globalAlertView();
    ASSERT_TRUE(alert);
    ui::Application::shared().tapView(*alert->buttons().at(alert->cancelButtonIndex()));
    EXPECT_EQ(room->Status(), kRoomStatusIn);

    confirm("STR_Muc_More_Out", 21);
    EXPECT_EQ(room->Status(), kRoomStatusLeft);
    EXPECT_EQ(exits, 1);
    EXPECT_NE(screen->dataSource().back(), gridAddPlace());
    EXPECT_NE(screen->tableView()->tableFooterView(), screen->footerView());
    center.removeObserver(this);
}

// The switch turns the room's join and leave notices off and on; the screen opened again shows
// the room's setting.
TEST_F(MucMembersScreenTest, NoticesSwitchSetsTheRoom)
{
    const auto room = storedRoom("boss@c1");
    ASSERT_TRUE(room->EnterPrompt());
    auto screen = open(room);
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->notifiSwitch()->isOn());
    for (const bool on : {false, true, false}) {
        screen->notifiSwitch()->setOn(on);
        screen->notifiSwitch()->sendActionsForControlEvents(ui::ControlEventValueChanged);
        EXPECT_EQ(room->EnterPrompt(), on);
    }
    EXPECT_EQ(store_->fetchMUCRoomcheckDB(room->RoomID(), true)->EnterPrompt(), false);
    screen = open(room);
    EXPECT_FALSE(screen->notifiSwitch()->isOn());
}

// The room's Status is followed, and an invitation handing over a new object for the room moves
// the observation to it; another room's invitation changes nothing.
TEST_F(MucMembersScreenTest, StatusFollowedAcrossAnInvitation)
{
    const auto room = storedRoom("boss@c1");
    const auto screen = open(room);
    ASSERT_TRUE(screen);
    room->setStatus(kRoomStatusClosedByOther);
    EXPECT_NE(screen->dataSource().back(), gridAddPlace());

    auto other = std::make_shared<CEIMMUCRoom>();
    other->setRoomID("20261216093000_else@cf.c1");
    other->setStatus(kRoomStatusIn);
    ns::NotificationCenter::defaultCenter().postNotificationName("kUpdateMeInvitedNotification", other);
    dispatch::drainMain();
    EXPECT_EQ(screen->room(), room);

    auto renewed = std::make_shared<CEIMMUCRoom>();
    renewed->setRoomID(room->RoomID());
    renewed->setStatus(kRoomStatusIn);
    addMember(*renewed, me_, kRoomMemberEntered);
    addColleagues(*renewed, 2);
    ns::NotificationCenter::defaultCenter().postNotificationName("kUpdateMeInvitedNotification", renewed);
    dispatch::drainMain();
    EXPECT_EQ(screen->room(), renewed);
    EXPECT_EQ(screen->dataSource().size(), 4u);
    room->setStatus(kRoomStatusIn);  // the old object no longer counts
    renewed->setStatus(kRoomStatusLeft);
    EXPECT_EQ(screen->dataSource().size(), 3u);
    EXPECT_NE(screen->dataSource().back(), gridAddPlace());
}

// The "add" place opens the picker for new members as a form sheet; a member's place pushes
// the member's card. And a picture of the screen.
TEST_F(MucMembersScreenTest, PlacesOpenThePickerAndTheCard)
{
    const auto room = storedRoom(me_->JID());
    addColleagues(*room, 8);
    const auto screen = open(room);
    ASSERT_TRUE(screen);
    widgettest::keepSnapshot(ui::Renderer::renderScreen(1), "room_members");

    const auto row = std::dynamic_pointer_cast<ContactGridCell>(screen->tableView()->cellForRowAtIndexPath({0, 1}));
    ASSERT_TRUE(row);
    row->handler()(gridAddPlace());
    const auto sheet = std::dynamic_pointer_cast<ui::NavigationController>(navigation_->presentedViewController());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->modalPresentationStyle(), ui::ModalPresentationStyle::FormSheet);
    EXPECT_EQ(sheet->preferredContentSize(), gfx::Size(660, 456));
    EXPECT_EQ(sheet->view()->layer().cornerRadius(), 5);
    const auto picker = std::dynamic_pointer_cast<ContactPickerController>(sheet->viewControllers().front());
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->style(), MucMembersController::kPickerStyle);
    screen->contactPickerControllerDidCancel(*picker);
    clock_->advance(1);
    dispatch::drainMain();
    EXPECT_FALSE(navigation_->presentedViewController());

    row->handler()(screen->dataSource()[3]);
    clock_->advance(1);
    dispatch::drainMain();
    const auto card = std::dynamic_pointer_cast<InfoViewController>(navigation_->topViewController());
    ASSERT_TRUE(card);
    EXPECT_EQ(card->contact(), std::dynamic_pointer_cast<CEIMMUCContact>(screen->dataSource()[3])->Contact());
}
