/*
 * Checks how recent-message rows enter, leave and change in the in-memory lists, what the delegate
 * is told about it, and how room messages are merged before they reach a row. Most tests put rows
 * into the recent list and compare the key order and the delegate's lines; the one about marking
 * as read also goes through the store and the account database. The last test gives the merging
 * notifier sinks of its own and drives it with the manual clock. The delegate collects lines over
 * a whole test, so it is cleared before a step whose reports are compared exactly.
 */
#include "tests/KovaltService/serviceimpl/Module/CoreData/StoreFixture.h"

#include "EIMObject/CEIMKVGroupMsg.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "EIMObject/CEIMSUC.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "KovaltService/serviceimpl/Module/CoreData/MucHistroyMsgNotifier.h"

using storetest::StoreTest;

namespace {

// The key is what the lists file the row under, and the status defaults to unread, so a row counts
// as received unless a test says otherwise.
std::shared_ptr<CEIMRecentMsg> row(std::int32_t type, const std::string& key, std::int32_t status = kMsgStatusUnread)
{
    auto r = std::make_shared<CEIMRecentMsg>();
    r->setMsgType(type);
    r->setMsgRecordID(key);
    r->setStatus(status);
    return r;
}

// Returns the keys in list order, which lets a test check positions as well as contents. Rows and
// rooms can both be read this way; an element of another type is skipped.
std::vector<std::string> keys(const CEIMList& list)
{
    std::vector<std::string> out;
    for (std::int32_t i = 0; i < list.count(); ++i) {
        const auto element = list.getObjectByIndex(i);
        if (auto r = std::dynamic_pointer_cast<CEIMRecentMsg>(element))
            out.push_back(r->MsgRecordID());
        else if (auto room = std::dynamic_pointer_cast<CEIMMUCRoom>(element))
            out.push_back(room->RoomID());
    }
    return out;
}

}  // namespace

// How a row put at the head is reported: a system row always as received, others as sent when
// their status is one of the user's own (sending, failed, sent).
TEST_F(StoreTest, ARowPutAtTheHeadIsListedOnceAndReportedBySenderAndKind)
{
    struct Case { std::int32_t type; std::string key; std::int32_t status; const char* report; };
    const Case cases[] = {
        {kMsgTypeSUC, "bob@c1", kMsgStatusSent, "didSendMessage bob@c1"},
        {kMsgTypeSUC, "bob@c1", kMsgStatusUnread, "didReceiveNewMessage bob@c1"},
        {kMsgTypeSUC, "carl@c1", kMsgStatusSending, "didSendMessage carl@c1"},
        {kMsgTypeMUC, "room1", kMsgStatusFailed, "didSendMessage room1"},
        {kMsgTypeSys, kSystemRecordID, kMsgStatusSent, "didReceiveNewMessage kSystemRecordID"},
        {kMsgTypeBrt, kExtMsgRecordID, kMsgStatusRead, "didReceiveNewMessage kExtMsgRecordID"},
        {kMsgTypeSUC, "", kMsgStatusSent, "didSendMessage "},  // reported, not stored
        {kMsgTypeSUC, "bob@c1", kMsgStatusRead, "didReceiveNewMessage bob@c1"},
    };
    // The cases build on one another: the list is not reset between them, so a later row with a
    // known key has to move the earlier one instead of adding a second.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        delegate_.clear();
        recent_->insertMessage(row(c.type, c.key, c.status));
        EXPECT_EQ(delegate_.lines(), std::vector<std::string>{c.report});
        // A row with an empty key is not stored, so there is no new head to compare.
        if (!c.key.empty()) {
            EXPECT_EQ(keys(*recent_->recentMsgList()).front(), c.key);
        }
    }
    // The newest row comes first. The key bob@c1 was inserted three times but appears once, at the
    // head, because its last insertion was the final case.
    EXPECT_EQ(keys(*recent_->recentMsgList()),
              (std::vector<std::string>{"bob@c1", kExtMsgRecordID, kSystemRecordID, "room1", "carl@c1"}));
    // A broadcast row is entered in the recent list and in the broadcast list as well.
    EXPECT_EQ(keys(*recent_->brtMsgList()), std::vector<std::string>{kExtMsgRecordID});
}

TEST_F(StoreTest, APageReportsWhetherItWasTheLastAndKeepsRowsAlreadyListed)
{
    // This row is listed before any page arrives and shares its key with the first row of the
    // pages of 20 and 19.
    recent_->insertMessage(row(kMsgTypeSUC, "k0"));
    delegate_.clear();
    for (int size : {20, 19, 0}) {
        SCOPED_TRACE(size);
        CEIMList page;
        for (int i = 0; i < size; ++i) page.appendaKey(row(kMsgTypeSUC, "k" + std::to_string(i)), "k" + std::to_string(i));
        recent_->appendtoListmessageList(0, page);
        // A page of 20 is a full one, so more may follow and the report ends in NO. With 19 rows,
        // or none, the end has been reached and it says YES.
        EXPECT_EQ(delegate_.lines().back(),
                  "didUpdateMessageList 0 " + std::to_string(size) + (size < 20 ? " YES" : " NO"));
    }
    // k0 stays where it was; the rest follow once each.
    const auto listed = keys(*recent_->recentMsgList());
    // The pages carried 39 rows between them, but their keys overlap, so the list ends with the 20
    // distinct ones.
    ASSERT_EQ(listed.size(), 20u);
    EXPECT_EQ(listed.front(), "k0");

    // Rooms are only reported; broadcasts go to their own list once.
    CEIMList rooms;
    rooms.appendaKey(row(kMsgTypeMUC, "r1"), "r1");
    recent_->appendtoListmessageList(1, rooms);
    EXPECT_EQ(recent_->mucMsgList()->count(), 0);
    CEIMList broadcasts;
    const auto b = row(kMsgTypeBrt, kExtMsgRecordID);
    broadcasts.appendaKey(b, kExtMsgRecordID);
    recent_->appendtoListmessageList(2, broadcasts);
    // The same page is given twice on purpose: the second time its key is already listed and must
    // not be added again.
    recent_->appendtoListmessageList(2, broadcasts);
    EXPECT_EQ(recent_->brtMsgList()->count(), 1);
}

TEST_F(StoreTest, ClearingDropsOnlyTheRowsOfItsKind)
{
    // Each case gives the kind to clear, the keys expected to stay in the recent list in order,
    // and the sizes left in the room and broadcast lists.
    struct Case { int kind; std::vector<std::string> recent; std::size_t rooms; std::size_t broadcasts; };
    // Kind 2 empties the room list but leaves the room's row among the recent ones, while 16
    // empties the recent and broadcast lists and leaves the room list alone. Kind 3 clears
    // nothing, so the values are not combined as bits: it does not mean 1 and 2 together.
    const Case cases[] = {
        {1, {kExtMsgRecordID, kSystemRecordID, "room1"}, 1, 1},
        {2, {"a@c", kExtMsgRecordID, kSystemRecordID, "b@c", "room1"}, 0, 1},
        {4, {"a@c", kSystemRecordID, "b@c", "room1"}, 1, 0},
        {8, {"a@c", kExtMsgRecordID, "b@c", "room1"}, 1, 1},
        {16, {}, 1, 0},
        {3, {"a@c", kExtMsgRecordID, kSystemRecordID, "b@c", "room1"}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        recent_->reset();
        // Each insertion goes to the head, so the rows are put in back to front: room1 goes in
        // first and ends up last.
        for (auto r : {row(kMsgTypeMUC, "room1"), row(kMsgTypeSUC, "b@c"), row(kMsgTypeSys, kSystemRecordID),
                       row(kMsgTypeBrt, kExtMsgRecordID), row(kMsgTypeSUC, "a@c")})
            recent_->insertMessage(r);
        // The callback receives the room list itself by reference, so the room added here stays in
        // it.
        recent_->fetchMucList([](CEIMList& rooms) {
            auto room = std::make_shared<CEIMMUCRoom>();
            room->setRoomID("room1");
            rooms.appendaKey(room, "room1");
        });
        recent_->clearMessage(c.kind);
        EXPECT_EQ(keys(*recent_->recentMsgList()), c.recent);
        EXPECT_EQ(static_cast<std::size_t>(recent_->mucMsgList()->count()), c.rooms);
        EXPECT_EQ(static_cast<std::size_t>(recent_->brtMsgList()->count()), c.broadcasts);
    }
}

// Changing or removing an unknown key is harmless and silent; the removal answers -1. For a listed
// row the removal answers its database id, here 17.
TEST_F(StoreTest, RemovingAndChangingRowsReportOnlyWhatHappened)
{
    auto bob = row(kMsgTypeSUC, "bob@c1");
    bob->setRecordID(17);
    recent_->insertMessage(bob);
    delegate_.clear();
    EXPECT_EQ(recent_->removeMessageWithRecordID("nobody@c1"), -1);
    recent_->updateRecentMsgmsgTypestatus("nobody@c1", 1, kMsgStatusSent);
    EXPECT_TRUE(delegate_.lines().empty());
    recent_->updateRecentMsgmsgTypesubType("bob@c1", 1, 3);
    EXPECT_EQ(bob->MsgSubType(), 3);
    EXPECT_EQ(recent_->removeMessageWithRecordID("bob@c1"), 17);
    EXPECT_EQ(recent_->recentMsgList()->count(), 0);
    // The subtype change and the removal give one line between them.
    EXPECT_EQ(delegate_.lines(), std::vector<std::string>{"messageStatusChanged bob@c1"});

    // The system row's unread count goes down one at a time, never below 0.
    auto system = row(kMsgTypeSys, kSystemRecordID);
    system->setUnReadMsgCount(1);
    recent_->insertMessage(system);
    EXPECT_EQ(recent_->setSystemMsgRead(nullptr), system);
    EXPECT_EQ(system->UnReadMsgCount(), 0);
    // The second call finds the count at 0 already. It still answers the row, but the count must
    // not become -1.
    EXPECT_EQ(recent_->setSystemMsgRead(nullptr), system);
    EXPECT_EQ(system->UnReadMsgCount(), 0);
    // No group notification row was ever listed, so there is nothing to answer.
    EXPECT_EQ(recent_->setGroupNotificationMsgRead(nullptr), nullptr);
}

TEST_F(StoreTest, MarkingARowReadStoresItsCountsAndReportsOnlyWhenSomethingWasUnread)
{
    // The account's database is filled before the store loads it: three unread messages stamped 10
    // to 12, and a row whose count of 3 and stamp of 12 match them.
    storeAccount("alice@c1", [](CMobileDB& db) {
        for (int i = 0; i < 3; ++i) {
            auto msg = std::make_shared<CEIMSUCMsg>();
            msg->setFromJID("bob@c1");
            msg->setMsgSubType(kMsgSubTypeReceived);
            msg->setStamp(ns::Date(10.0 + i));
            msg->setMsg("m");
            ASSERT_GT(db.MU_SUCMsg_InsertDatawithStatus(msg.get(), kMsgStatusUnread), 0);
        }
        auto r = row(kMsgTypeSUC, "bob@c1");
        r->setUnReadMsgCount(3);
        r->setMsgStamp(ns::Date(12.0));
        ASSERT_GT(db.MU_RecentMsg_InsertData(r.get()), 0);
    });
    ASSERT_TRUE(store_->loadUserDatabaseFileWithJIDclientReserror("alice@c1", std::nullopt, nullptr));
    std::vector<std::shared_ptr<CEIMRecentMsg>> rows;
    ASSERT_TRUE(db().MU_RecentMsg_QueryDatacountLimitoffsetwithVisibleFlagmsgTypewithLocCompanyID(&rows, 20, 0, -1, 0, "c1"));
    ASSERT_EQ(rows.size(), 1u);
    const auto bob = rows.front();
    ASSERT_EQ(bob->UnReadMsgCount(), 3);
    // The row read from the database is listed by hand, so the store works on the very object the
    // test holds and the change can be seen on it.
    store_->messageList()->appendaKey(bob, "bob@c1");

    store_->updateRecentmsgStatusReadWithMsgRecordID("bob@c1");
    EXPECT_EQ(bob->UnReadMsgCount(), 0);
    // The messages, the stored row and the object in memory each carry unread state, and all three
    // have to be brought to read together.
    EXPECT_EQ(scalar("select count(*) from MU_SUCMsg where Status = 1"), std::optional<std::string>("0"));
    EXPECT_EQ(scalar("select UnReadMsgCount from MU_RecentMsg"), std::optional<std::string>("0"));
    EXPECT_EQ(delegate_.lines(), std::vector<std::string>{"messageStatusChanged bob@c1"});

    delegate_.clear();
    // The count is 0 by now, so this call has nothing to change and must stay silent.
    store_->updateRecentmsgStatusRead(bob);
    EXPECT_TRUE(delegate_.lines().empty());
    EXPECT_EQ(store_->loadRecentMsgWithJID("bob@c1"), bob);
    // The key exists, but as a chat. A lookup for a room has to match the kind too.
    EXPECT_EQ(store_->loadRecentMsgWithRoomID("bob@c1"), nullptr);
}

// The coalescer with a sink of its own: within one interval only the newest message of each
// room reaches the row update, once.
TEST_F(StoreTest, RoomMessagesWithinHalfASecondReachTheRowOnceWithTheLaterStampedOne)
{
    auto notifier = std::make_shared<MucHistroyMsgNotifier>();
    std::vector<std::string> updates;
    // The sinks write down what would reach the row update. The history flag becomes part of the
    // text, so a flag paired with the wrong message would show.
    notifier->setSinks(
        [&](const std::shared_ptr<CEIMMUCMsg>& msg, bool history) {
            updates.push_back(msg->RoomID() + " " + msg->Msg() + (history ? " history" : ""));
        },
        [&](const std::shared_ptr<CEIMKVGroupMsg>& msg) { updates.push_back("group " + msg->groupID() + " " + msg->Msg()); });
    const auto muc = [](const std::string& room, const std::string& text, double stamp) {
        auto m = std::make_shared<CEIMMUCMsg>();
        m->setRoomID(room);
        m->setMsg(text);
        m->setStamp(ns::Date(stamp));
        return m;
    };
    notifier->addMucMsgisHistroy(muc("r1", "first", 100.0), false);
    // A status of 1 means that a flush is pending; it returns to 0 once the flush has run.
    EXPECT_EQ(notifier->status(), 1u);
    advance(0.2);
    // Stamps decide, not the order of arrival: 200 replaces 100, and 150 arriving afterwards is
    // dropped.
    notifier->addMucMsgisHistroy(muc("r1", "later", 200.0), true);
    notifier->addMucMsgisHistroy(muc("r1", "older", 150.0), false);  // does not replace the newer
    notifier->addMucMsgisHistroy(muc("r2", "other", 120.0), false);
    notifier->addMucMsgisHistroy(muc("", "no room", 300.0), false);  // ignored
    advance(0.2);
    EXPECT_TRUE(updates.empty());
    // The clock now stands at 0.6 s. The interval began with the first message, so it is over; had
    // the messages at 0.2 s restarted it, nothing would come before 0.7 s.
    advance(0.2);
    EXPECT_EQ(updates, (std::vector<std::string>{"r1 later history", "r2 other"}));
    EXPECT_EQ(notifier->status(), 0u);

    // A cancelled flush does nothing, and its updates are dropped.
    updates.clear();
    auto group = std::make_shared<CEIMKVGroupMsg>();
    group->setgroupID("g1");
    group->setMsg("hi");
    notifier->addGroupMsg(group);
    notifier->addMucMsgisHistroy(muc("r1", "dropped", 400.0), false);
    // Cancelling drops the waiting room message, but the group message added before it still gets
    // through.
    notifier->cancelMUCMsgNotifier();
    advance(1.0);
    EXPECT_EQ(updates, std::vector<std::string>{"group g1 hi"});
    // A cancel does not disable the notifier: the next message starts an interval of its own,
    // which ends after exactly half a second.
    notifier->addMucMsgisHistroy(muc("r3", "next", 500.0), false);
    advance(0.5);
    EXPECT_EQ(updates.back(), "r3 next");
}
