/*
 * Gives store tests an account that is already open and a text log of what the store reports back.
 * SetUp opens the account through the base fixture's store and then makes `events_` the delegate,
 * so later callbacks end up as lines a test can compare. The store helpers write rows straight
 * through the database layer, which lets a test prepare state before it drives the store itself.
 * The two wait helpers are for work the store finishes on other threads.
 */
#pragma once

#include "tests/KovaltService/serviceimpl/Module/CoreData/StoreFixture.h"

#include <chrono>
#include <thread>

#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMMUC.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMSysMsg.h"

namespace storetest {

// The recording delegate that also hears the message stores' callbacks, answers whether the
// broadcast screen is open, and translates a text key as "<key>".
class MessageDelegate : public RecordingDelegate {
public:
    // Read afresh on each query, so a test can flip it between two messages.
    bool broadcastScreenOpen = false;

    std::optional<std::string> coreDatatranslateString(CoreData&, const std::string& key) override { return "<" + key + ">"; }
    bool coreDataisCurrentExtmsgView(CoreData&, const std::shared_ptr<CEIMBrtMsg>&) override { return broadcastScreenOpen; }
    void coreDatadidReceiveExgmsg(CoreData&, const std::shared_ptr<CEIMBrtMsg>& msg) override
    {
        add("didReceiveExgmsg " + msg->Mid());
    }
    void coreDataextMsgsentStatus(CoreData&, std::int64_t recordId, bool sent) override
    {
        add("extMsgSentStatus " + std::to_string(recordId) + (sent ? " YES" : " NO"));
    }
    void coreDatadidReceiveUnionSystemMsg(CoreData&, const std::shared_ptr<CEIMSysMsg>& msg) override { addSys("union", msg); }
    void coreDatadidReceiveKovaltSystemMsg(CoreData&, const std::shared_ptr<CEIMSysMsg>& msg) override { addSys("service", msg); }
    void coreDatadidReceiveOrgUpdateSystemMsg(CoreData&, const std::shared_ptr<CEIMSysMsg>& msg) override { addSys("org", msg); }
    void coreDatadidReceiveMemoSystemMsg(CoreData&, const std::shared_ptr<CEIMSysMsg>& msg) override { addSys("memo", msg); }
    void coreDatadidUpdateRecentMsgList(CoreData&, const std::shared_ptr<CEIMList>& list) override
    {
        // A null list is logged as -1, which keeps it apart from an empty one, logged as 0.
        add("didUpdateRecentMsgList " + std::to_string(list ? list->count() : -1));
    }
    void coreDatadidRemoveMucRoomQueryCacheWithRoomID(CoreData&, const std::optional<std::string>& roomId) override
    {
        // A missing room id is logged as "nil"; an empty id would leave nothing after the space.
        add("didRemoveMucRoomQueryCache " + roomId.value_or("nil"));
    }
    void coreDatadidLoadSYSMsgListisAllLoaded(CoreData&, const KSSysMsgList& msgs, bool allLoaded) override
    {
        add("didLoadSYSMsgList " + std::to_string(msgs.size()) + (allLoaded ? " YES" : " NO"));
    }

private:
    void addSys(const char* kind, const std::shared_ptr<CEIMSysMsg>& msg)
    {
        // A message of type 3 with subject "S" and text "T", passed with kind "org", is logged as
        // "org 3 S|T".
        add(std::string(kind) + " " + std::to_string(msg->SysMsgType()) + " " + msg->Subject() + "|" + msg->Msg());
    }
};

// The store with an account open: "me@c1", first run (its user database made from the
// template), the current user and the company "c1" in place; callbacks go to `events_`.
class AccountStoreTest : public StoreTest {
public:
    static constexpr const char* kMe = "me@c1";

    void SetUp() override
    {
        StoreTest::SetUp();
        store_->loadDataFromDatabaseForiPadWithJID(kMe);
        // A failure here ends SetUp before `events_` is installed, and the test body is then
        // skipped.
        ASSERT_TRUE(db().isOpen(DBFile::User));
        // Set only after the load, so callbacks made while the account opens are not in the
        // `events_` log.
        store_->setDelegate(&events_);
    }
    void TearDown() override
    {
        // The store holds a plain pointer to `events_`, which is destroyed before the base
        // fixture's members, so it is swapped out before the base teardown starts.
        store_->setDelegate(&delegate_);
        StoreTest::TearDown();
    }

    // Runs statements on the open user database.
    void exec(const std::string& sql)
    {
        (void)db().inDatabase(DBFile::User, [&](DBWork& w) { ASSERT_TRUE(w.update(sql)) << sql; });
    }
    // `where` is pasted in as SQL, so text values need their own quotes, as in "MsgID = 'o1'". The
    // default "1" matches every row, and -1 means the query gave no value, unlike 0 for no
    // matches.
    std::int64_t countOf(const std::string& table, const std::string& where = "1")
    {
        return std::stoll(scalar("select count(*) from " + table + " where " + where).value_or("-1"));
    }

    // A stored recent row; its RecordID set.
    std::shared_ptr<CEIMRecentMsg> storeRow(std::int32_t type, const std::string& key, std::int32_t unread = 0,
                                            double stamp = 1700000000)
    {
        auto row = std::make_shared<CEIMRecentMsg>();
        row->setMsgType(type);
        row->setMsgRecordID(key);
        // For a kMsgTypeSUC row the key is both the record id and the sender; other types get a
        // fixed sender.
        row->setFromJID(type == kMsgTypeSUC ? key : std::string("x@c1"));
        row->setStatus(unread > 0 ? kMsgStatusUnread : kMsgStatusRead);
        row->setUnReadMsgCount(unread);
        // Rows stored without an explicit stamp share the same time, so a test that depends on
        // order must pass its own.
        row->setMsgStamp(ns::Date(stamp));
        row->setMsg("text of " + key);
        row->setRecordID(static_cast<std::int32_t>(db().MU_RecentMsg_InsertData(row.get())));
        // Does not stop the test: the row is returned even if the insert failed.
        EXPECT_GT(row->RecordID(), 0);
        return row;
    }
    std::shared_ptr<CEIMMUCRoom> storeRoom(const std::string& roomId, std::int32_t status, const std::string& admin)
    {
        auto room = std::make_shared<CEIMMUCRoom>();
        room->setRoomID(roomId);
        room->setStatus(status);
        room->setAdminJID(admin);
        room->setAdminName(admin);
        // Zero is accepted here, while the other store helpers require a result above zero.
        EXPECT_GE(db().MU_MUCRoom_InsertData(room), 0);
        return room;
    }
    void storeSucMsg(const std::string& peer, const std::string& mid)
    {
        auto msg = std::make_shared<CEIMSUCMsg>();
        msg->setFromJID(peer);
        msg->setFromName("Peer");
        msg->setMid(mid);
        msg->setMsgSubType(kMsgSubTypeReceived);
        msg->setMsg("hello");
        msg->setStamp(ns::Date(1700000000));
        // The unread status goes in as an argument of the insert and is not set on the message
        // first.
        EXPECT_GT(db().MU_SUCMsg_InsertDatawithStatus(msg.get(), kMsgStatusUnread), 0);
    }
    // Writes the message alone; a test that also needs the room's row calls storeRoom.
    void storeMucMsg(const std::string& roomId, const std::string& mid)
    {
        auto msg = std::make_shared<CEIMMUCMsg>();
        msg->setRoomID(roomId);
        msg->setMsgID(mid);
        msg->setFromJID("bob@c1");
        msg->setFromUID("bob");
        msg->setFromName("Bob");
        msg->setMsgSubType(kMsgSubTypeReceived);
        msg->setMsg("hi room");
        msg->setStamp(ns::Date(1700000000));
        EXPECT_GT(db().MU_MUCMsg_InsertDatawithStatus(msg, kMsgStatusUnread), 0);
    }
    // Built in memory only, so the test decides how it reaches the store. The texts follow the id:
    // "b1" gives "Subject b1" and "Body b1".
    static std::shared_ptr<CEIMBrtMsg> receivedBroadcast(const std::string& mid, double stamp)
    {
        auto brt = std::make_shared<CEIMBrtMsg>();
        brt->setMid(mid);
        brt->setBrtType(kBrtReceived);
        brt->setNcType(kNcTypeNotice);
        brt->setMsgSubType(kMsgSubTypeReceived);
        brt->setStatus(kMsgStatusUnread);
        brt->setFromJID("boss@c1");
        brt->setFromName("Boss");
        brt->setSubject("Subject " + mid);
        brt->setMsg("Body " + mid);
        brt->setFormType(kBrtFormMulti);
        brt->setStamp(ns::Date(stamp));
        return brt;
    }

    // Polls `done` until it holds or `seconds` pass; whether it held.
    static bool waitUntil(const std::function<bool()>& done, double seconds)
    {
        // The steady clock keeps the limit right even if the system time is changed during the
        // wait.
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            // The time is checked only after `done` has failed, so a condition that already holds
            // succeeds even with zero seconds.
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // Waits (bounded) until the store is held no more than `holders` times: a worker thread
    // it started has let it go.
    void waitForStoreHolders(long holders)
    {
        // At most 1000 sleeps of 5 ms, about five seconds. `holders` includes the fixture's own
        // `store_`, so 1 means nobody else holds it. Running out of time is not reported, so the
        // caller has to check the result itself.
        for (int i = 0; i < 1000 && store_.use_count() > holders; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    MessageDelegate events_;
};

}  // namespace storetest
