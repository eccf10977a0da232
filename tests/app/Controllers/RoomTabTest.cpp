// The rooms tab over a signed-in account's real store: the first page of earlier rooms sized
// to fill the list to a multiple of 20 rows, the further pages, rooms moved between the sections
// by the room notices (posted from other threads), earlier rooms deleted by swipe with their
// stored messages, the hint of a room whose creation failed, the chosen room selected again and
// the unread total posted for the dock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "EIMObject/CEIMMUCRoom.h"
#include "KovaltService/serviceimpl/Module/CoreData/RecentMsgCenter.h"
#include "app/Controllers/MucMsgViewController.h"
#include "app/Controllers/ZKScreenClasses.h"
#include "app/GlobalCore/GlobalCore.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Models/AppPayloads.h"
#include "app/Views/PromptPanel.h"
#include "app/Views/cells/ZKLoadMoreCell.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/ScopedClock.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Touch.h"
#include "platform/ui/Window.h"
#include "tests/app/CSKits/WidgetTestSupport.h"
#include "tests/app/Models/ListDisplayFixture.h"
#include "tests/support/GlobalQueueGate.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr double kRoomTabNewest = 1'700'000'000;

class RoomTab : public listtest::SignedInAccount {
protected:
    void SetUp() override
    {
        SignedInAccount::SetUp();
        ui::Application::shared().reset();
        clearRunningRooms();
        GlobalCore::sharedInstance().setUserInfo(nullptr);
        window_->makeKeyAndVisible();
    }
    void TearDown() override
    {
        dropTab();
        settle();
        ui::Animator::shared().discardPending();
        GlobalCore::sharedInstance().setUserInfo(nullptr);
        clearRunningRooms();
        window_.reset();
        ui::Application::shared().reset();
        dispatch::drainMain();
        SignedInAccount::TearDown();
    }
    static void clearRunningRooms()
    {
        RecentMsgCenter::sharedRecentMsgCenter()->fetchMucList([](CEIMList& rooms) { rooms.removeAllObjects(); });
    }
    void settle(double seconds = 1)
    {
        dispatch::drainMain();
        clock_->advance(seconds);
        dispatch::drainMain();
    }

    // A room stored with `status`, its last message `minutesAgo` before the newest time; a
    // running status lists it among the service's running rooms.
    std::shared_ptr<CEIMMUCRoom> storeRoom(const std::string& id, std::int32_t status, double minutesAgo)
    {
        auto room = std::make_shared<CEIMMUCRoom>();
        room->setRoomID(id);
        room->setStatus(status);
        room->setAdminJID(jid_);
        room->setStartTime(ns::Date(kRoomTabNewest - minutesAgo * 60));
        if (status != kRoomStatusEntering && status != kRoomStatusIn) room->setEndTime(ns::Date(kRoomTabNewest));
        (void)store_->saveRoomInfo(room);
        return room;
    }
    // The id of earlier room `i`: "e00", "e01", ...
    static std::string earlierId(int i) { return (i < 10 ? "e0" : "e") + std::to_string(i); }
    // The ids of earlier rooms `from` up to, not including, `to`.
    static std::vector<std::string> earlierIds(int from, int to)
    {
        std::vector<std::string> out;
        for (int i = from; i < to; ++i) out.push_back(earlierId(i));
        return out;
    }
    // `count` earlier (closed) rooms "e00", "e01", ..., newest first.
    void storeEarlierRooms(int count)
    {
        for (int i = 0; i < count; ++i) (void)storeRoom(earlierId(i), kRoomStatusClosed, 100 + i);
    }
    void storeRoomMessages(const std::string& roomId, int unread, int read)
    {
        ASSERT_TRUE(front_->database().inTransaction(DBFile::User, [&](DBWork& w) {
            for (int i = 0; i < unread + read; ++i) {
                (void)w.update("insert into MU_MUCMsg(RoomID, Type, Status, MsgID, FromUID, FromName, Stamp, Face, MTime, Msg) "
                               "values(?, 2, ?, ?, 'peer', 'Peer', '2026-01-01 00:00:00 +0000', 0, "
                               "'2026-01-01 00:00:00 +0000', 'hi')",
                               {roomId, i < unread ? 1 : 2, roomId + "-" + std::to_string(i)});
            }
        }));
    }
    int storedMessages(const std::string& roomId)
    {
        int count = -1;
        (void)front_->database().inDatabase(DBFile::User, [&](DBWork& w) {
            auto rs = w.query("select count(*) from MU_MUCMsg where RoomID = ?", {roomId});
            if (rs.next()) count = int(rs.intForColumnIndex(0));
        });
        return count;
    }

    // The tab as the home screen makes it, by class name, its view in the window.
    MucMsgViewController& makeTab()
    {
        dropTab();
        registerScreenClasses();
        tab_ = std::dynamic_pointer_cast<MucMsgViewController>(ns::ClassRegistry::shared().create("MucMsgViewController"));
        EXPECT_TRUE(tab_);
        tab_->initWithCellHandler([this](const ns::Value& chosen) { handed_.push_back(chosen); });
        tab_->view()->setFrame({0, 0, 328, 748});
        window_->addSubview(tab_->view());
        window_->layoutIfNeeded();
        return *tab_;
    }
    void dropTab()
    {
        if (tab_) tab_->view()->removeFromSuperview();
        tab_.reset();
    }

    static std::vector<std::string> ids(const MucMsgViewController::RoomArray& rooms)
    {
        std::vector<std::string> out;
        for (const auto& room : rooms) out.push_back(room->RoomID());
        return out;
    }
    // Posts `name` from a thread of its own, as the service's queues do, and lets the main
    // queue run what it moved there.
    static void postFromAnotherThread(const std::string& name, std::shared_ptr<ns::Object> object)
    {
        std::thread([&] { ns::NotificationCenter::defaultCenter().postNotificationName(name, object); }).join();
        dispatch::drainMain();
    }
    gfx::Point rowCentre(const ui::IndexPath& indexPath) const
    {
        const auto& table = tab_->tableView();
        const gfx::Rect row = table->rectForRowAtIndexPath(indexPath);
        return table->convertPointTo({row.midX(), row.midY()}, nullptr);
    }
    // A leftward swipe across the row.
    void swipe(const ui::IndexPath& indexPath)
    {
        auto& app = ui::Application::shared();
        const gfx::Point at = rowCentre(indexPath);
        app.sendTouch(ui::TouchPhase::Began, {at.x + 120, at.y});
        for (int i = 1; i <= 5; ++i) {
            settle(0.02);
            app.sendTouch(ui::TouchPhase::Moved, {at.x + 120 - 30.0 * i, at.y + i});
        }
        app.sendTouch(ui::TouchPhase::Ended, {at.x - 30, at.y + 5});
        settle();
    }
    // Scrolls the table to its end, where the load-more row comes into view.
    void showTheEnd()
    {
        const auto& table = tab_->tableView();
        table->setContentOffset({0, 0});
        table->layoutIfNeeded();
        const int last = table->numberOfSections() - 1;
        table->scrollToRowAtIndexPathatScrollPositionanimated({last, table->numberOfRowsInSection(last) - 1},
                                                              ui::TableViewScrollPosition::Bottom, false);
        table->layoutIfNeeded();
    }

    // Shows the load-more row, as the user scrolling down does, until every earlier room is
    // listed and no page is on its way.
    void pageToTheEnd(MucMsgViewController& tab)
    {
        for (int pages = 0; !tab.isAllLoaded() || tab.isLoading(); ++pages) {
            ASSERT_LT(pages, 10);
            if (!tab.isLoading()) showTheEnd();
            ASSERT_TRUE(kvtest::pumpUntil([&] { return !tab.isLoading(); }, 10));
            settle();
        }
    }

    std::shared_ptr<dispatch::ManualClock> clock_ = std::make_shared<dispatch::ManualClock>(1000.0);
    dispatch::ScopedClock scope_{clock_};
    std::shared_ptr<ui::Window> window_ = std::make_shared<ui::Window>(gfx::Rect(0, 0, 1024, 768));
    std::shared_ptr<MucMsgViewController> tab_;
    std::vector<ns::Value> handed_;
};

// The first load asks for as many earlier rooms as bring the list to a multiple of 20 rows;
// as the store holds more, the load-more section follows.
TEST_F(RoomTab, TheFirstPageFillsTheListToAMultipleOfTwenty)
{
    storeEarlierRooms(45);
    struct Case {
        int running;
        std::size_t earlier;
    };
    const Case cases[] = {{3, 17}, {0, 20}, {20, 20}, {25, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.running);
        clearRunningRooms();
        for (int i = 0; i < c.running; ++i) (void)storeRoom("r" + std::to_string(100 + i), kRoomStatusIn, i);
        auto& tab = makeTab();
        EXPECT_EQ(tab.activeMucArray().size(), std::size_t(c.running));
        EXPECT_EQ(tab.inactiveMucArray().size(), c.earlier);
        EXPECT_FALSE(tab.isAllLoaded());
        const auto& table = *tab.tableView();
        EXPECT_EQ(table.numberOfSections(), 3);
        EXPECT_EQ(table.numberOfRowsInSection(0), c.running);
        EXPECT_EQ(table.numberOfRowsInSection(1), int(c.earlier));
        EXPECT_EQ(table.numberOfRowsInSection(2), 1);
    }
}

// The load-more row asks for 20 more earlier rooms at a time, once while a page is on its way,
// until a short page ends the list: every stored earlier room is listed once, newest first.
TEST_F(RoomTab, EveryEarlierRoomIsReachedByPaging)
{
    storeEarlierRooms(45);
    for (int i = 0; i < 3; ++i) (void)storeRoom("r" + std::to_string(i), kRoomStatusIn, i);
    auto& tab = makeTab();
    std::atomic<int> pages{0};
    const auto token = ns::NotificationCenter::defaultCenter().addObserverForName(
        "kUpdateMessageDataSourceNotification", nullptr, [&](const ns::Notification&) { ++pages; });

    const std::size_t expected[] = {37, 45};
    for (const std::size_t size : expected) {
        SCOPED_TRACE(size);
        const int before = pages.load();
        showTheEnd();
        ASSERT_TRUE(tab.isLoading());
        // The row shown again while the page is on its way asks for nothing more.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        showTheEnd();
        tab.tableViewwillDisplayCellforRowAtIndexPath(*tab.tableView(), *tab.moreCell(), {2, 0});
        ASSERT_TRUE(kvtest::pumpUntil([&] { return !tab.isLoading(); }, 10));
        EXPECT_EQ(pages.load(), before + 1);
        EXPECT_EQ(tab.inactiveMucArray().size(), size);
    }
    ns::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_TRUE(tab.isAllLoaded());
    EXPECT_EQ(tab.tableView()->numberOfSections(), 2);
    EXPECT_EQ(ids(tab.inactiveMucArray()), earlierIds(0, 45));
}

// A page of earlier rooms the store cannot read changes no row: a first page leaves the
// load-more row standing for the earlier rooms, a later page leaves the rooms and the row as they
// were. Once the file reads again, the row shown again by the next refresh reads the page.
TEST_F(RoomTab, AFailedPageReadLeavesTheRoomsAsTheyWere)
{
    storeEarlierRooms(45);
    struct Case {
        const char* what;
        bool firstPage;
        Unreadable how;
    };
    const Case cases[] = {
        {"first page, file released", true, Unreadable::Released},
        {"first page, file locked", true, Unreadable::Locked},
        {"later page, file released", false, Unreadable::Released},
        {"later page, file locked", false, Unreadable::Locked},
    };
    const std::vector<std::string> all = earlierIds(0, 45);
    const auto first = [&](std::size_t n) { return std::vector<std::string>(all.begin(), all.begin() + long(n)); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.firstPage) makeUnreadable(c.how);
        auto& tab = makeTab();
        if (!c.firstPage) {
            ASSERT_EQ(ids(tab.inactiveMucArray()), first(20));
            makeUnreadable(c.how);
        }
        const auto before = ids(tab.inactiveMucArray());
        showTheEnd();
        ASSERT_TRUE(kvtest::pumpUntil([&] { return !tab.isLoading(); }, 10));
        EXPECT_EQ(ids(tab.inactiveMucArray()), before);
        EXPECT_FALSE(tab.isAllLoaded());
        EXPECT_EQ(tab.tableView()->numberOfSections(), 3);
        EXPECT_TRUE(tab.mucPanel()->isHidden());

        ASSERT_NO_FATAL_FAILURE(readableAgain());
        postFromAnotherThread("kMessageStatusChanged", nullptr);
        ASSERT_TRUE(kvtest::pumpUntil([&] { return !tab.isLoading() && tab.inactiveMucArray().size() > before.size(); }, 10));
        EXPECT_EQ(ids(tab.inactiveMucArray()), first(c.firstPage ? 20 : 40));
        EXPECT_FALSE(tab.isAllLoaded());
        settle();
    }
}

// A page asked for before the earlier rooms were read again (as a room list from the server has
// them read) is dropped: it would follow the first page of the new read with rooms from further
// on, and those between would never be listed.
TEST_F(RoomTab, APageAskedBeforeTheRoomsWereReadAgainIsDropped)
{
    storeEarlierRooms(45);
    auto& tab = makeTab();
    showTheEnd();
    ASSERT_TRUE(kvtest::pumpUntil([&] { return !tab.isLoading(); }, 10));
    ASSERT_EQ(tab.inactiveMucArray().size(), 40u);
    showTheEnd();
    ASSERT_TRUE(tab.isLoading());
    // On the main thread before the page's answer can be.
    ns::NotificationCenter::defaultCenter().postNotificationName("kUPdateMucRoomListNotification");
    ASSERT_EQ(tab.inactiveMucArray().size(), 20u);
    ASSERT_NO_FATAL_FAILURE(pageToTheEnd(tab));
    EXPECT_EQ(ids(tab.inactiveMucArray()), earlierIds(0, 45));
}

// An earlier room deleted while a page is on its way (asked, not yet read) moves the stored
// rooms up by one: every other earlier room is still reached, once.
TEST_F(RoomTab, ARoomDeletedWhileAPageIsOnItsWaySkipsNone)
{
    storeEarlierRooms(45);
    auto& tab = makeTab();
    ASSERT_EQ(tab.inactiveMucArray().size(), 20u);
    {
        kvtest::GlobalQueueGate gate;  // the page is read only after the delete
        ASSERT_TRUE(gate.held());
        showTheEnd();
        ASSERT_TRUE(tab.isLoading());
        tab.tableViewcommitEditingStyleforRowAtIndexPath(*tab.tableView(), ui::TableViewCellEditingStyle::Delete, {1, 0});
    }
    ASSERT_NO_FATAL_FAILURE(pageToTheEnd(tab));
    EXPECT_EQ(ids(tab.inactiveMucArray()), earlierIds(1, 45));
}

// A room closed by the server leaves the running rooms and is listed among the earlier ones at
// the place of its last message; a room the user creates is listed once, also after the
// creation result brings another object of the same room.
TEST_F(RoomTab, RoomNoticesMoveRoomsBetweenTheSections)
{
    (void)storeRoom("rA", kRoomStatusIn, 1);
    const auto closing = storeRoom("rB", kRoomStatusIn, 30);
    for (const auto& [id, minutes] : {std::pair{"e1", 10}, {"e2", 20}, {"e3", 40}, {"e4", 50}})
        (void)storeRoom(id, kRoomStatusClosed, minutes);
    auto& tab = makeTab();
    ASSERT_EQ(ids(tab.activeMucArray()), (std::vector<std::string>{"rA", "rB"}));

    closing->setStatus(kRoomStatusClosedByOther);
    postFromAnotherThread("kUpdateMucRoomCloseNotification", CEIMUIRoomInfo::itemWithRoomstatus(closing, 6));
    EXPECT_EQ(ids(tab.activeMucArray()), (std::vector<std::string>{"rA"}));
    EXPECT_EQ(ids(tab.inactiveMucArray()), (std::vector<std::string>{"e1", "e2", "rB", "e3", "e4"}));
    EXPECT_EQ(tab.tableView()->numberOfRowsInSection(1), 5);

    auto created = std::make_shared<CEIMMUCRoom>();
    created->setRoomID("20231114221000new");  // its time read from its id: newer than every stored room
    created->setStatus(kRoomStatusEntering);
    postFromAnotherThread("kUpdateMucRoomCreateNotification", created);
    auto result = std::dynamic_pointer_cast<CEIMMUCRoom>(created->copy());
    result->setStatus(kRoomStatusIn);
    postFromAnotherThread("kUpdateMucRoomCreateRetNotification", CEIMUIRoomInfo::itemWithRoomstatus(result, 0));
    EXPECT_EQ(ids(tab.activeMucArray()), (std::vector<std::string>{"20231114221000new", "rA"}));
    EXPECT_EQ(tab.activeMucArray().front(), created) << "the listed object stays";
    EXPECT_EQ(tab.tableView()->numberOfRowsInSection(0), 2);
}

// A swiped earlier room goes with its stored messages; when it was the chosen item, the chosen
// item is cleared (and the change swallowed); the prompt shows once no room is left. Running
// rooms and the load-more row offer no delete.
TEST_F(RoomTab, SwipingDeletesEarlierRoomsOnly)
{
    (void)storeRoom("e1", kRoomStatusClosed, 10);
    (void)storeRoom("e2", kRoomStatusLeft, 20);
    storeRoomMessages("e1", 1, 2);
    storeRoomMessages("e2", 0, 1);
    auto& tab = makeTab();
    ASSERT_EQ(ids(tab.inactiveMucArray()), (std::vector<std::string>{"e1", "e2"}));
    GlobalCore::sharedInstance().setUserInfo(tab.inactiveMucArray().front());
    EXPECT_TRUE(tab.mucPanel()->isHidden());

    const auto& table = tab.tableView();
    swipe({1, 0});
    ASSERT_EQ(table->deleteConfirmationIndexPath(), (ui::IndexPath{1, 0}));
    EXPECT_EQ(table->deleteConfirmationButton()->currentTitle(), stringWithKey("STR_MessageList_Delete"));
    ui::Application::shared().tapView(*table->deleteConfirmationButton());
    settle();
    EXPECT_EQ(ids(tab.inactiveMucArray()), (std::vector<std::string>{"e2"}));
    EXPECT_EQ(table->numberOfRowsInSection(1), 1);
    EXPECT_EQ(storedMessages("e1"), 0);
    EXPECT_EQ(storedMessages("e2"), 1);
    EXPECT_EQ(ids(KovaltService::sharedKovaltService().loadMUCRoomRecentMsg({0, 20})), (std::vector<std::string>{"e2"}));
    EXPECT_FALSE(GlobalCore::sharedInstance().userInfo());
    EXPECT_FALSE(tab.ignoreUserInfoChanged()) << "the clearing was swallowed";
    EXPECT_TRUE(tab.mucPanel()->isHidden());
    EXPECT_TRUE(table->isScrollEnabled());

    swipe({1, 0});
    ASSERT_TRUE(table->deleteConfirmationButton());
    ui::Application::shared().tapView(*table->deleteConfirmationButton());
    settle();
    EXPECT_TRUE(tab.inactiveMucArray().empty());
    EXPECT_EQ(storedMessages("e2"), 0);
    EXPECT_FALSE(tab.mucPanel()->isHidden()) << "the last room went";
    EXPECT_FALSE(table->isScrollEnabled());

    (void)storeRoom("r1", kRoomStatusIn, 5);
    storeEarlierRooms(25);
    makeTab();
    swipe({0, 0});
    EXPECT_FALSE(tab_->tableView()->deleteConfirmationIndexPath()) << "a running room";
    EXPECT_FALSE(tab_->tableViewcanEditRowAtIndexPath(*tab_->tableView(), {2, 0})) << "the load-more row";
    EXPECT_TRUE(tab_->tableViewcanEditRowAtIndexPath(*tab_->tableView(), {1, 0}));
}

// A room whose creation failed opens nothing: a hint shows over the tab for 4 s and the chosen
// item stays.
TEST_F(RoomTab, AFailedRoomShowsTheHintForFourSeconds)
{
    const auto running = storeRoom("r1", kRoomStatusIn, 5);
    auto& tab = makeTab();
    GlobalCore::sharedInstance().setUserInfo(running);
    auto failed = std::make_shared<CEIMMUCRoom>();
    failed->setRoomID("20231114220000bad");
    failed->setStatus(kRoomStatusEntering);
    postFromAnotherThread("kUpdateMucRoomCreateNotification", failed);
    failed->setStatus(kRoomStatusFailed);
    postFromAnotherThread("kUpdateMucRoomCreateRetNotification", CEIMUIRoomInfo::itemWithRoomstatus(failed, 3));
    ASSERT_EQ(ids(tab.inactiveMucArray()), (std::vector<std::string>{"20231114220000bad"}));

    ui::Application::shared().tap(rowCentre({1, 0}));
    dispatch::drainMain();
    const auto hud = ui::ProgressHUD::HUDForView(*tab.view());
    ASSERT_TRUE(hud);
    EXPECT_EQ(hud->mode(), ui::ProgressHUDMode::CustomView);
    EXPECT_EQ(hud->labelText(), stringWithKey("STR_MessageList_MUCHit"));
    EXPECT_TRUE(handed_.empty());
    EXPECT_EQ(GlobalCore::sharedInstance().userInfo(), running);
    EXPECT_FALSE(tab.tableView()->indexPathForSelectedRow() == (ui::IndexPath{1, 0}));

    clock_->advance(3.5);
    (void)kvtest::pumpUntil([] { return false; }, 0.2);
    EXPECT_TRUE(hud->isShowing()) << "still there after 3.5 s";
    clock_->advance(0.6);
    EXPECT_TRUE(kvtest::pumpUntil(
        [&] {
            clock_->advance(0.05);
            return !ui::ProgressHUD::HUDForView(*tab.view());
        },
        10))
        << "gone after 4 s";
    EXPECT_EQ(GlobalCore::sharedInstance().userInfo(), running);
}

// A chosen room becomes the chosen item, goes to the cell handler and is selected again after
// every refresh, also when another screen makes it the chosen item; each refresh posts the
// rooms' unread total.
TEST_F(RoomTab, TheChosenRoomIsSelectedAgainAndTheTotalPosted)
{
    (void)storeRoom("r1", kRoomStatusIn, 1);
    const auto second = storeRoom("r2", kRoomStatusIn, 2);
    (void)storeRoom("e1", kRoomStatusClosed, 10);
    storeRoomMessages("r1", 2, 1);
    storeRoomMessages("e1", 1, 0);
    std::vector<std::int64_t> totals;
    const auto token = ns::NotificationCenter::defaultCenter().addObserverForName(
        "kUpdateTabMucUnreadCountNotification", nullptr, [&](const ns::Notification& n) {
            if (const auto number = std::dynamic_pointer_cast<AppNumber>(n.object)) totals.push_back(number->value);
        });
    auto& tab = makeTab();
    ASSERT_FALSE(totals.empty());
    EXPECT_EQ(totals.back(), 3);

    ui::Application::shared().tap(rowCentre({0, 1}));
    settle();
    ASSERT_EQ(handed_.size(), 1u);
    EXPECT_EQ(handed_[0].objectAs<CEIMMUCRoom>(), second);
    EXPECT_EQ(GlobalCore::sharedInstance().userInfo(), second);
    postFromAnotherThread("kMessageStatusChanged", nullptr);
    EXPECT_EQ(tab.tableView()->indexPathForSelectedRow(), (ui::IndexPath{0, 1}));

    // Another object of the earlier room, chosen elsewhere.
    auto elsewhere = std::make_shared<CEIMMUCRoom>();
    elsewhere->setRoomID("e1");
    GlobalCore::sharedInstance().setUserInfo(elsewhere);
    dispatch::drainMain();
    EXPECT_EQ(tab.tableView()->indexPathForSelectedRow(), (ui::IndexPath{1, 0}));
    ns::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(RoomTab, RendersRunningAndEarlierRooms)
{
    (void)storeRoom("r1", kRoomStatusIn, 1);
    (void)storeRoom("r2", kRoomStatusEntering, 2);
    (void)storeRoom("e1", kRoomStatusClosed, 10);
    (void)storeRoom("e2", kRoomStatusLeft, 20);
    makeTab();
    settle();
    widgettest::keepSnapshot(ui::Renderer::renderScreen(1), "rooms-tab");
    EXPECT_TRUE(tab_->mucPanel()->isHidden());
}

TEST_F(RoomTab, WithoutRoomsThePromptShowsAndTheTableDoesNotScroll)
{
    auto& tab = makeTab();
    EXPECT_FALSE(tab.mucPanel()->isHidden());
    EXPECT_FALSE(tab.tableView()->isScrollEnabled());
    EXPECT_EQ(tab.tableView()->numberOfSections(), 2);
    EXPECT_EQ(tab.title(), stringWithKey("STR_Muc_Title"));
}

}  // namespace
