// The messages tab over a signed-in account's real store: first pages and paging of both
// lists, arrivals and send results moving rows, deletions and the chosen item, the dock total,
// the segment marks, the login banner and the broadcast list after a send result.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBWork.h"
#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMSysMsg.h"
#include "app/Controllers/ZKMsgViewController.h"
#include "app/GlobalCore/GlobalCore.h"
#include "app/Models/AppPayloads.h"
#include "app/Views/PromptPanel.h"
#include "app/Views/ZKLoadingView.h"
#include "app/Views/ZKSegmentedControl.h"
#include "app/Views/cells/ZKLoadMoreCell.h"
#include "app/Views/cells/ZKMsgCell.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/ScopedClock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"
#include "platform/ui/categories/UITableViewAdditions.h"
#include "tests/app/CSKits/WidgetTestSupport.h"
#include "tests/app/Models/ListDisplayFixture.h"
#include "tests/support/GlobalQueueGate.h"

// The row's skins in the test bundle (ZKMsgCellTest.cpp).
void provideMsgRowSkins();

namespace {

// The stamp of minute `i` of a day, as the store keeps message times.
std::string recentTabStamp(int i)
{
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "2026-01-01 %02d:%02d:00 +0000", i / 60, i % 60);
    return stamp;
}

class RecentTab : public listtest::SignedInAccount {
protected:
    void SetUp() override
    {
        SignedInAccount::SetUp();
        ui::Application::shared().reset();
        GlobalCore::sharedInstance().setUserInfo(nullptr);
        GlobalCore::sharedInstance().setStep(GlobalCore::kStepLoggedIn);
        provideMsgRowSkins();
        auto& center = ns::NotificationCenter::defaultCenter();
        center.addObserver(
            this,
            [this](const ns::Notification& n) {
                if (const auto number = std::dynamic_pointer_cast<AppNumber>(n.object)) totals_.push_back(number->value);
            },
            "kUpdateTabUnreadCountNotification");
    }
    void TearDown() override
    {
        settle(5);
        ns::NotificationCenter::defaultCenter().removeObserver(this);
        ui::Animator::shared().discardPending();
        tab.reset();
        navigation_.reset();
        window_.reset();
        ui::Application::shared().reset();
        dispatch::drainMain();
        GlobalCore::sharedInstance().setUserInfo(nullptr);
        GlobalCore::sharedInstance().setStep(GlobalCore::kStepNone);
        SignedInAccount::TearDown();
    }
    void settle(double seconds = 0.5)
    {
        dispatch::drainMain();
        clock_->advance(seconds);
        dispatch::drainMain();
    }
    // Runs the main queue until `done` (work from the global queue), for at most about 30 s.
    static bool pumpUntil(const std::function<bool()>& done)
    {
        for (int i = 0; i < 15000; ++i) {
            dispatch::drainMain();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    // `count` peers "p0".."p<count-1>", each with one stored message; p<count-1> is the newest.
    // The first `unread` of them (from p0) have their message unread.
    void storeChats(int count, int unread = 0)
    {
        for (int i = 0; i < count; ++i) peers_.push_back(addColleague("p" + std::to_string(i), "Peer " + std::to_string(i)));
        ASSERT_TRUE(front_->database().inTransaction(DBFile::User, [&](DBWork& w) {
            for (int i = 0; i < count; ++i) {
                const std::string stamp = recentTabStamp(i);
                (void)w.update("insert into MU_SUCMsg(Type, UserJID, UserName, Status, MsgID, Stamp, Face, Msg, MTime) "
                               "values(2, ?, 'Peer', ?, ?, ?, 0, ?, ?)",
                               {"p" + std::to_string(i) + "@c1", i < unread ? 1 : 2, "m" + std::to_string(i), stamp,
                                "m" + std::to_string(i), stamp});
            }
        }));
    }
    // A broadcast received at minute `minute`, stored; its Mid is "B<minute>".
    std::shared_ptr<CEIMBrtMsg> storeBroadcast(int minute, std::int32_t status = kMsgStatusRead)
    {
        auto brt = std::make_shared<CEIMBrtMsg>();
        brt->setMsgType(kMsgTypeBrt);
        brt->setBrtType(kBrtReceived);
        brt->setNcType(kNcTypeNotice);
        brt->setMid("B" + std::to_string(minute));
        brt->setStatus(status);
        brt->setFromJID("boss@c1");
        brt->setFromName("Boss");
        brt->setSubject("subject " + std::to_string(minute));
        brt->setStamp(ns::Date(1'700'000'000 + 60.0 * minute));
        const auto id = front_->database().MU_ExtMsg_InsertData(brt.get());
        EXPECT_GT(id, 0);
        brt->setRecordID(static_cast<std::int32_t>(id));
        // The store lists by the time a broadcast was stored (or last answered): one minute apart.
        EXPECT_TRUE(front_->database().inTransaction(DBFile::User, [&](DBWork& w) {
            (void)w.update("update MU_ExtMsg set MTime = ? where RecordID = ?", {recentTabStamp(minute), id});
        }));
        return brt;
    }
    std::shared_ptr<CEIMSysMsg> systemMessage(int minute, std::int32_t type = kSysServiceNotice)
    {
        auto sys = std::make_shared<CEIMSysMsg>();
        sys->setMsgType(kMsgTypeSys);
        sys->setSysMsgType(type);
        sys->setMsgSubType(sysMsgGroupForType(type));
        sys->setSubject("sys " + std::to_string(minute));
        sys->setStatus(kMsgStatusUnread);
        sys->setStamp(ns::Date(1'700'000'000 + 60.0 * minute));
        return sys;
    }

    void open()
    {
        tab = std::make_shared<ZKMsgViewController>();
        tab->initWithCellHandler([this](const ns::Value& chosen) { handed_.push_back(chosen); });
        navigation_ = std::make_shared<ui::NavigationController>(tab);
        window_->setRootViewController(navigation_);
        window_->makeKeyAndVisible();
        settle();
    }
    bool endsWithMoreRow(const ZKMsgViewController::Rows& rows, const std::shared_ptr<ZKLoadMoreCell>& more)
    {
        return !rows.empty() && rows.back() == more;
    }
    int messageRows(const ZKMsgViewController::Rows& rows)
    {
        int n = 0;
        for (const auto& row : rows) n += std::dynamic_pointer_cast<ZKLoadMoreCell>(row) ? 0 : 1;
        return n;
    }
    // The peers of the chat rows, top down.
    std::vector<std::string> chatPeers()
    {
        std::vector<std::string> out;
        for (const auto& row : tab->SucMsgArr())
            if (const auto m = std::dynamic_pointer_cast<CEIMSUCMsg>(row)) out.push_back(m->FromJID());
        return out;
    }
    // Scrolls the table to its end, as the user does, so that its load-more row shows.
    static void scrollToEnd(ui::TableView& table)
    {
        table.layoutIfNeeded();
        UITableViewAdditions::scrollToBottom(table, false);
        table.layoutIfNeeded();
    }
    // Brings the chat list's load-more row into view until no further page is left.
    void pageChatsToTheEnd()
    {
        for (int pages = 0; tab->chatCanLoadMore(); ++pages) {
            ASSERT_LT(pages, 5);
            scrollToEnd(*tab->chatView());
            ASSERT_TRUE(pumpUntil([&] { return !tab->isChatLoading(); }));
            settle();
        }
    }
    std::shared_ptr<CEIMSUCMsg> arrival(const std::string& peer, const std::string& body)
    {
        auto m = std::make_shared<CEIMSUCMsg>();
        m->setMsgType(kMsgTypeSUC);
        m->setMsgSubType(kMsgSubTypeReceived);
        m->setStatus(kMsgStatusUnread);
        m->setFromJID(peer);
        m->setMsg(body);
        m->setStamp(ns::Date(1'800'000'000));
        return m;
    }
    void selectSegment(int index)
    {
        tab->segment()->setSelectedSegmentIndex(index);
        tab->segmentAction();
    }

    std::shared_ptr<dispatch::ManualClock> clock_ = std::make_shared<dispatch::ManualClock>(1000.0);
    dispatch::ScopedClock scope_{clock_};
    std::shared_ptr<ui::Window> window_ = std::make_shared<ui::Window>(gfx::Rect(0, 0, 1024, 768));
    std::shared_ptr<ui::NavigationController> navigation_;
    std::shared_ptr<ZKMsgViewController> tab;
    std::vector<std::shared_ptr<CEIMLocContact>> peers_;
    std::vector<std::int64_t> totals_;
    std::vector<ns::Value> handed_;
};

// First pages of both lists: fewer than 20 rows end the list, 20 rows add the load-more row.
TEST_F(RecentTab, FirstPagesShowTheLoadMoreRowOnlyWhenFull)
{
    struct Case {
        int stored;
        int rows;
        bool more;
    };
    const Case cases[] = {{0, 0, false}, {19, 19, false}, {20, 20, true}, {21, 20, true}};
    int stored = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        for (; stored < c.stored; ++stored) {
            storeBroadcast(stored);
        }
        std::vector<std::shared_ptr<CEIMLocContact>>().swap(peers_);
        ASSERT_TRUE(front_->database().inTransaction(DBFile::User, [](DBWork& w) { (void)w.update("delete from MU_SUCMsg", {}); }));
        storeChats(c.stored);
        open();
        EXPECT_EQ(messageRows(tab->SucMsgArr()), c.rows);
        EXPECT_EQ(endsWithMoreRow(tab->SucMsgArr(), tab->chatMoreCell()), c.more);
        EXPECT_EQ(tab->chatCanLoadMore(), c.more);
        EXPECT_EQ(messageRows(tab->otherMsgArr()), c.rows);
        EXPECT_EQ(endsWithMoreRow(tab->otherMsgArr(), tab->otherMoreCell()), c.more);
        // The empty list shows its prompt and does not scroll.
        EXPECT_EQ(tab->chatPanel()->isHidden(), c.rows != 0);
        EXPECT_EQ(tab->chatView()->isScrollEnabled(), c.rows != 0);
        if (c.stored > 0) {
            // Newest first.
            EXPECT_EQ(chatPeers().front(), "p" + std::to_string(c.stored - 1) + "@c1");
        }
    }
}

// The load-more row reads rows 20 to 39, then a short page ends the list; showing the row again
// while a page is read starts nothing.
TEST_F(RecentTab, LoadMoreRowPagesThroughTheChats)
{
    storeChats(45);
    open();
    ASSERT_TRUE(endsWithMoreRow(tab->SucMsgArr(), tab->chatMoreCell()));
    const auto& table = tab->chatView();
    scrollToEnd(*table);
    ASSERT_TRUE(tab->isChatLoading());
    // Shown again while loading.
    tab->tableViewwillDisplayCellforRowAtIndexPath(*table, *tab->chatMoreCell(), {0, 20});
    ASSERT_TRUE(pumpUntil([&] { return !tab->isChatLoading(); }));
    EXPECT_EQ(messageRows(tab->SucMsgArr()), 40);
    EXPECT_TRUE(endsWithMoreRow(tab->SucMsgArr(), tab->chatMoreCell()));
    settle();
    scrollToEnd(*table);
    ASSERT_TRUE(pumpUntil([&] { return !tab->isChatLoading(); }));
    EXPECT_EQ(messageRows(tab->SucMsgArr()), 45);
    EXPECT_FALSE(endsWithMoreRow(tab->SucMsgArr(), tab->chatMoreCell()));
    EXPECT_FALSE(tab->chatCanLoadMore());
    const auto peers = chatPeers();
    EXPECT_EQ(std::set<std::string>(peers.begin(), peers.end()).size(), 45u);
    EXPECT_EQ(peers.back(), "p0@c1");
}

// A message from a listed peer moves its row to the top without a duplicate, from any thread;
// one from a new peer adds a row; the load-more row stays last.
TEST_F(RecentTab, ArrivalsMoveTheirPeerToTheTop)
{
    storeChats(25);
    open();
    const auto post = [](std::shared_ptr<CEIMSUCMsg> m, const char* name) {
        // Posted on a service thread, as the application delegate does.
        std::thread([m, name] { ns::NotificationCenter::defaultCenter().postNotificationName(name, m); }).join();
    };
    // The first page lists p24 down to p5.
    post(arrival("p10@c1", "again"), "kUpdateReceiveSucMsgNotification");
    ASSERT_TRUE(pumpUntil([&] { return chatPeers().front() == "p10@c1"; }));
    auto peers = chatPeers();
    EXPECT_EQ(peers.size(), 20u);
    EXPECT_EQ(std::count(peers.begin(), peers.end(), "p10@c1"), 1);
    EXPECT_TRUE(endsWithMoreRow(tab->SucMsgArr(), tab->chatMoreCell()));

    addColleague("newbie", "Newbie");
    post(arrival("newbie@c1", "hi"), "kUpdateSendSucMsgStatusNotification");
    ASSERT_TRUE(pumpUntil([&] { return chatPeers().front() == "newbie@c1"; }));
    peers = chatPeers();
    EXPECT_EQ(peers.size(), 21u);
    EXPECT_EQ(peers[1], "p10@c1");
    EXPECT_TRUE(endsWithMoreRow(tab->SucMsgArr(), tab->chatMoreCell()));

    // Not a single-chat message: ignored.
    ns::NotificationCenter::defaultCenter().postNotificationName("kUpdateReceiveSucMsgNotification", systemMessage(1));
    settle();
    EXPECT_EQ(chatPeers().size(), 21u);
}

// App list arrivals: a system message leaves the load-more row last; a reply to a broadcast not
// in the list brings that broadcast in from the store, once.
TEST_F(RecentTab, AppListArrivals)
{
    for (int i = 0; i < 25; ++i) storeBroadcast(i);
    open();
    ASSERT_TRUE(endsWithMoreRow(tab->otherMsgArr(), tab->otherMoreCell()));

    ns::NotificationCenter::defaultCenter().postNotificationName("kReceiveKovaltSystemMsg", systemMessage(100));
    EXPECT_TRUE(endsWithMoreRow(tab->otherMsgArr(), tab->otherMoreCell()));
    EXPECT_TRUE(std::dynamic_pointer_cast<CEIMSysMsg>(tab->otherMsgArr().front()));
    EXPECT_EQ(messageRows(tab->otherMsgArr()), 21);

    // B2 is beyond the first page (B24..B5).
    auto reply = std::make_shared<CEIMBrtMsg>();
    reply->setMsgType(kMsgTypeBrt);
    reply->setNcType(kNcTypeReply);
    reply->setMid("R1");
    reply->ReBrtMsg()->setMid("B2");
    std::thread([reply] {
        ns::NotificationCenter::defaultCenter().postNotificationName("kUpdateReceiveBrtMsgNotification", reply);
    }).join();
    ASSERT_TRUE(pumpUntil([&] { return messageRows(tab->otherMsgArr()) == 22; }));
    int found = 0;
    for (const auto& row : tab->otherMsgArr())
        if (const auto b = std::dynamic_pointer_cast<CEIMBrtMsg>(row); b && b->Mid() == "B2") ++found;
    EXPECT_EQ(found, 1);
    EXPECT_TRUE(endsWithMoreRow(tab->otherMsgArr(), tab->otherMoreCell()));
}

// Choosing a chat makes it the chosen item and hands it on; deleting it clears the chosen item,
// deletes the peer's messages and lowers the dock total by its unread count. The load-more row
// cannot be deleted.
TEST_F(RecentTab, DeletingTheChosenConversation)
{
    storeChats(22, 3);  // p0, p1, p2 unread: at the end of the first page p2 is not listed
    ASSERT_TRUE(front_->database().inTransaction(DBFile::User, [](DBWork& w) {
        (void)w.update("update MU_SUCMsg set MTime = '2026-02-01 00:00:00 +0000' where UserJID = 'p1@c1'", {});
    }));
    open();
    ASSERT_EQ(chatPeers().front(), "p1@c1");
    ASSERT_FALSE(totals_.empty());
    EXPECT_EQ(totals_.back(), 3);
    const auto& table = tab->chatView();
    tab->tableViewdidSelectRowAtIndexPath(*table, {0, 0});
    EXPECT_EQ(GlobalCore::sharedInstance().userInfo(), tab->SucMsgArr().front());
    ASSERT_EQ(handed_.size(), 1u);
    EXPECT_FALSE(tab->tableViewcanEditRowAtIndexPath(*table, {0, static_cast<int>(tab->SucMsgArr().size()) - 1}));
    EXPECT_TRUE(tab->tableViewcanEditRowAtIndexPath(*table, {0, 0}));

    tab->tableViewcommitEditingStyleforRowAtIndexPath(*table, ui::TableViewCellEditingStyle::Delete, {0, 0});
    settle();
    EXPECT_EQ(GlobalCore::sharedInstance().userInfo(), nullptr);
    const auto peers = chatPeers();
    EXPECT_EQ(std::count(peers.begin(), peers.end(), "p1@c1"), 0);
    EXPECT_EQ(totals_.back(), 2);
    EXPECT_EQ(front_->database().MU_SucMsg_SumUnReadCount(std::string("p1@c1")), 0);
    EXPECT_FALSE(table->indexPathForSelectedRow());
}

// A failed broadcast is handed on (to be sent again) but does not become the chosen item.
TEST_F(RecentTab, FailedBroadcastIsNotChosen)
{
    storeBroadcast(1, kMsgStatusFailed);
    storeBroadcast(2);
    open();
    selectSegment(1);
    const auto& table = tab->otherView();
    ASSERT_EQ(tab->otherMsgArr().size(), 2u);
    // Newest first: the failed one is second.
    tab->tableViewdidSelectRowAtIndexPath(*table, {0, 1});
    EXPECT_EQ(GlobalCore::sharedInstance().userInfo(), nullptr);
    ASSERT_EQ(handed_.size(), 1u);
    tab->tableViewdidSelectRowAtIndexPath(*table, {0, 0});
    EXPECT_EQ(GlobalCore::sharedInstance().userInfo(), tab->otherMsgArr().front());
}

// The segment marks follow the unread counts (no number); the dock total is chats plus
// broadcasts and system messages, rooms left out.
TEST_F(RecentTab, SegmentMarksAndDockTotal)
{
    storeChats(2);
    open();
    const auto& segment = tab->segment();
    segment->layoutIfNeeded();
    EXPECT_TRUE(segment->badgeForSuc()->isHidden());
    EXPECT_TRUE(segment->badgeForApp()->isHidden());
    EXPECT_EQ(totals_.back(), 0);

    storeMessages("p0@c1", 2, 0);
    storeBroadcast(5, kMsgStatusUnread);
    ASSERT_TRUE(front_->database().inTransaction(DBFile::User, [](DBWork& w) {
        (void)w.update("insert into MU_MUCMsg(RoomID, Status, MsgID, Msg) values('room1', 1, 'x1', 'hi')", {});
    }));
    ns::NotificationCenter::defaultCenter().postNotificationName("kDidUpdateRecentMsgList");
    segment->layoutIfNeeded();
    EXPECT_EQ(totals_.back(), 3);
    const double W = segment->bounds().width();
    const gfx::Rect suc = segment->badgeForSuc()->frame();
    const gfx::Rect app = segment->badgeForApp()->frame();
    EXPECT_FALSE(segment->badgeForSuc()->isHidden());
    EXPECT_FALSE(segment->badgeForApp()->isHidden());
    EXPECT_EQ(suc, gfx::Rect(std::floor((W - 12) / 2), -6, 12, 12));
    EXPECT_EQ(app, gfx::Rect(std::floor(W - 6), -6, 12, 12));
}

// The banner shows during a login (tables 20 points lower), goes at its end, and a login error
// shows its text for 3 s.
TEST_F(RecentTab, LoginBanner)
{
    GlobalCore::sharedInstance().setStep(GlobalCore::kStepLoggingIn);
    open();
    const auto& banner = tab->loadingView();
    EXPECT_FALSE(banner->isHidden());
    EXPECT_EQ(banner->text(), apptest::tableText("31", "STR_PUBLIC_LoginIn"));
    EXPECT_EQ(tab->chatView()->frame().minY(), 76);
    EXPECT_EQ(tab->otherView()->frame().minY(), 76);

    ns::NotificationCenter::defaultCenter().postNotificationName("kEndLoginNotification");
    EXPECT_TRUE(banner->isHidden());
    EXPECT_EQ(tab->chatView()->frame().minY(), 56);

    ns::NotificationCenter::defaultCenter().postNotificationName("kLoginErrorNotification", std::make_shared<AppText>("no network"));
    EXPECT_FALSE(banner->isHidden());
    EXPECT_EQ(banner->text(), "no network");
    EXPECT_EQ(tab->otherView()->frame().minY(), 76);
    settle(2.9);
    EXPECT_FALSE(banner->isHidden());
    settle(0.2);
    EXPECT_TRUE(banner->isHidden());
    EXPECT_EQ(tab->chatView()->frame().minY(), 56);
    EXPECT_EQ(tab->chatView()->frame().height(), tab->view()->bounds().height() - 56);

    // From a service thread the main thread waits for: the poster is not held up.
    std::thread([] { ns::NotificationCenter::defaultCenter().postNotificationName("kStartLoginNotification"); }).join();
    settle();
    EXPECT_FALSE(banner->isHidden());
    EXPECT_EQ(tab->chatView()->frame().minY(), 76);
}

// After a broadcast's send result the app list is read again, and the load-more row comes back
// when the list had one and the answer filled what was asked; a short list stays without one.
TEST_F(RecentTab, SendResultKeepsTheLoadMoreRow)
{
    struct Case {
        int stored;
        bool more;
    };
    for (const Case c : {Case{25, true}, Case{5, false}}) {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(front_->database().inTransaction(DBFile::User, [](DBWork& w) { (void)w.update("delete from MU_ExtMsg", {}); }));
        for (int i = 0; i < c.stored; ++i) storeBroadcast(i);
        open();
        selectSegment(1);
        auto sent = std::make_shared<CEIMBrtMsg>();
        sent->setMsgType(kMsgTypeBrt);
        sent->setBrtType(kBrtSent);
        sent->setNcType(kNcTypeNotice);
        sent->setMid("NEW");
        sent->setStatus(kMsgStatusSending);
        sent->setFromJID(me_->JID());
        sent->setSubject("new");
        sent->setStamp(ns::Date(1'800'000'000));
        ns::NotificationCenter::defaultCenter().postNotificationName("kWillSendBrtStatusNotification", sent);
        settle();
        ASSERT_EQ(tab->otherMsgArr().front(), sent);
        const auto id = front_->database().MU_ExtMsg_InsertData(sent.get());
        ASSERT_GT(id, 0);
        const auto result = CEIMUIBrtStatus::itemWithRecordIDsucceed(id, true);
        std::thread([result] {
            ns::NotificationCenter::defaultCenter().postNotificationName("kUpdateSendBrtStatusNotification", result);
        }).join();
        ASSERT_TRUE(pumpUntil([&] {
            const auto first = std::dynamic_pointer_cast<CEIMBrtMsg>(tab->otherMsgArr().front());
            return first && first != sent && first->Mid() == "NEW";
        }));
        EXPECT_EQ(endsWithMoreRow(tab->otherMsgArr(), tab->otherMoreCell()), c.more);
        // Asked for as many rows as the list held with its load-more row and the new one, plus one.
        EXPECT_EQ(messageRows(tab->otherMsgArr()), c.more ? 23 : c.stored + 1);
        if (c.more) {
            // The older broadcasts are reachable.
            scrollToEnd(*tab->otherView());
            ASSERT_TRUE(pumpUntil([&] { return !tab->isOtherLoading(); }));
            EXPECT_EQ(messageRows(tab->otherMsgArr()), c.stored + 1);
        }
        settle();
    }
}

// A page the store cannot read changes no row: a first page leaves the load-more row in place of
// its rows (the list does not claim to be empty), a later page leaves the rows and the load-more
// row as they were. Once the file reads again, the row shown again reads the page: every row once.
TEST_F(RecentTab, AFailedPageReadLeavesTheListAsItWas)
{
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
    storeChats(45);
    for (int i = 0; i < 25; ++i) storeBroadcast(i);
    struct List {
        int segment;
        std::function<const ZKMsgViewController::Rows&()> rows;
        std::function<bool()> loading;
        std::function<std::shared_ptr<ZKLoadMoreCell>()> more;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.firstPage) makeUnreadable(c.how);
        open();
        const List lists[] = {
            {0, [&]() -> const auto& { return tab->SucMsgArr(); }, [&] { return tab->isChatLoading(); },
             [&] { return tab->chatMoreCell(); }},
            {1, [&]() -> const auto& { return tab->otherMsgArr(); }, [&] { return tab->isOtherLoading(); },
             [&] { return tab->otherMoreCell(); }},
        };
        if (!c.firstPage) makeUnreadable(c.how);
        for (const List& list : lists) {
            SCOPED_TRACE(list.segment);
            selectSegment(list.segment);
            const auto before = list.rows();
            ASSERT_TRUE(endsWithMoreRow(before, list.more()));
            ASSERT_EQ(messageRows(before), c.firstPage ? 0 : 20);
            scrollToEnd(*tab->tableView());
            ASSERT_TRUE(pumpUntil([&] { return !list.loading(); }));
            EXPECT_EQ(list.rows(), before);
            // No empty-list prompt for a list that could not be read.
            EXPECT_TRUE((list.segment ? tab->otherPanel() : tab->chatPanel())->isHidden());
        }
        EXPECT_TRUE(tab->chatCanLoadMore());
        EXPECT_TRUE(tab->otherCanLoadMore());

        ASSERT_NO_FATAL_FAILURE(readableAgain());
        // Shown again by the refresh of each segment's table, the row reads the page.
        selectSegment(0);
        ASSERT_TRUE(pumpUntil([&] { return !tab->isChatLoading() && messageRows(tab->SucMsgArr()) == (c.firstPage ? 20 : 40); }));
        EXPECT_TRUE(endsWithMoreRow(tab->SucMsgArr(), tab->chatMoreCell()));
        selectSegment(1);
        ASSERT_TRUE(pumpUntil([&] { return !tab->isOtherLoading() && messageRows(tab->otherMsgArr()) == (c.firstPage ? 20 : 25); }));
        EXPECT_EQ(endsWithMoreRow(tab->otherMsgArr(), tab->otherMoreCell()), c.firstPage);
        const auto peers = chatPeers();
        EXPECT_EQ(std::set<std::string>(peers.begin(), peers.end()).size(), peers.size());
        EXPECT_EQ(peers.front(), "p44@c1");
        settle();
    }
}

// A message stored while a page is read moves the stored rows down by one: the page then begins
// with a peer listed already, who keeps the one row.
TEST_F(RecentTab, AnArrivalStoredBeforeAPageIsReadKeepsOneRowPerPeer)
{
    storeChats(45);
    open();
    addColleague("newbie", "Newbie");
    // The service stores a message before it tells of it.
    ASSERT_TRUE(front_->database().inTransaction(DBFile::User, [](DBWork& w) {
        (void)w.update("insert into MU_SUCMsg(Type, UserJID, UserName, Status, MsgID, Stamp, Face, Msg, MTime) "
                       "values(2, 'newbie@c1', 'Newbie', 1, 'n1', '2026-06-01 00:00:00 +0000', 0, 'hi', "
                       "'2026-06-01 00:00:00 +0000')",
                       {});
    }));
    const auto& table = tab->chatView();
    scrollToEnd(*table);
    ASSERT_TRUE(pumpUntil([&] { return !tab->isChatLoading(); }));
    std::thread([m = arrival("newbie@c1", "hi")] {
        ns::NotificationCenter::defaultCenter().postNotificationName("kUpdateReceiveSucMsgNotification", m);
    }).join();
    ASSERT_TRUE(pumpUntil([&] { return chatPeers().front() == "newbie@c1"; }));
    settle();
    ASSERT_NO_FATAL_FAILURE(pageChatsToTheEnd());
    const auto peers = chatPeers();
    EXPECT_EQ(peers.size(), 46u);
    EXPECT_EQ(std::set<std::string>(peers.begin(), peers.end()).size(), peers.size());
    EXPECT_EQ(peers.back(), "p0@c1");
}

// Rows leaving the list while a page is read: a conversation deleted before the page is read
// moves the stored rows up by one (the page from the offset counted before would skip one); the
// records cleared after it was read (the page would bring them back).
TEST_F(RecentTab, APageReadAcrossADeleteOrAClearFollowsTheRowsAsTheyAreNow)
{
    storeChats(45);
    open();
    const auto& table = tab->chatView();
    {
        // The page waits to be read until the newest conversation is deleted.
        kvtest::GlobalQueueGate gate;
        ASSERT_TRUE(gate.held());
        scrollToEnd(*table);
        ASSERT_TRUE(tab->isChatLoading());
        tab->tableViewcommitEditingStyleforRowAtIndexPath(*table, ui::TableViewCellEditingStyle::Delete, {0, 0});
    }
    ASSERT_TRUE(pumpUntil([&] { return !tab->isChatLoading(); }));
    settle();
    ASSERT_NO_FATAL_FAILURE(pageChatsToTheEnd());
    auto peers = chatPeers();
    EXPECT_EQ(std::set<std::string>(peers.begin(), peers.end()).size(), peers.size());
    EXPECT_EQ(peers.size(), 44u);
    EXPECT_EQ(std::count(peers.begin(), peers.end(), "p44@c1"), 0);

    // Read again from the top, a page is read (and waits to be applied) before every record is
    // cleared: nothing comes back.
    open();
    scrollToEnd(*tab->chatView());
    ASSERT_TRUE(tab->isChatLoading());
    ASSERT_TRUE(kvtest::GlobalQueueGate().held());  // the page was read; its answer is queued
    ASSERT_TRUE(front_->database().inTransaction(DBFile::User, [](DBWork& w) { (void)w.update("delete from MU_SUCMsg", {}); }));
    tab->cleanAllRecordHandler(ns::Notification{"kCleanAllRecordNotification", nullptr, {}});
    settle();
    EXPECT_TRUE(tab->SucMsgArr().empty());
    EXPECT_FALSE(tab->chatCanLoadMore());
}

// Pictures of both segments with unread marks, counts, a failed send and a banner.
TEST_F(RecentTab, PictureOfBothSegments)
{
    storeChats(8, 2);
    storeBroadcast(1, kMsgStatusUnread);
    storeBroadcast(2);
    ASSERT_GT(front_->database().MU_SysMsg_InsertData(systemMessage(3, kSysMemo).get()), 0);
    open();
    tab->chatView()->layoutIfNeeded();
    widgettest::keepSnapshot(ui::Renderer::renderScreen(1), "recent-tab-chats");
    selectSegment(1);
    tab->otherView()->layoutIfNeeded();
    widgettest::keepSnapshot(ui::Renderer::renderScreen(1), "recent-tab-broadcasts");
    EXPECT_EQ(messageRows(tab->otherMsgArr()), 3);
}

}  // namespace
