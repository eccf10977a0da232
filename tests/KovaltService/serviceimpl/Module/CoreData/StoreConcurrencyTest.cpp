#include "tests/KovaltService/serviceimpl/Module/CoreData/StoreFixture.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "EIMObject/CEIMMUC.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "KovaltService/serviceimpl/Module/CoreData/MucHistroyMsgNotifier.h"

using storetest::StoreTest;

// Loads, room lookups and the handlers' list work at the same time, as the global queue, the
// main thread and the page loaders do. Each thread takes the store's locks in its own order of
// operations; a lock-order fault hangs (caught by the time limit), a list changed without its
// lock shows under the sanitizers.
TEST_F(StoreTest, LoadsLookupsAndHandlersRunTogetherWithoutRacesOrDeadlock)
{
    storeAccount("alice@c1", [](CMobileDB& db) {
        ASSERT_TRUE(db.MU_Company_InitializeData(smallCompany("c1", {{"d1", ""}, {"d2", "d1"}}, "alice")));
        for (int i = 0; i < 6; ++i) {
            auto room = std::make_shared<CEIMMUCRoom>();
            room->setRoomID("room" + std::to_string(i));
            room->setStatus(kRoomStatusIn);
            ASSERT_GE(db.MU_MUCRoom_InsertData(room), 0);
            auto r = std::make_shared<CEIMRecentMsg>();
            r->setMsgType(kMsgTypeMUC);
            r->setMsgRecordID(room->RoomID());
            r->setMsgStamp(ns::Date(100.0 + i));
            ASSERT_GT(db.MU_RecentMsg_InsertData(r.get()), 0);
        }
    });
    store_->loadDataFromDatabaseForiPadWithJID("alice@c1");
    ASSERT_EQ(store_->messageList()->count(), 6);

    constexpr int kRounds = 300;
    std::atomic<bool> failed{false};
    const auto run = [&](auto body) {
        return std::async(std::launch::async, [&, body] {
            for (int i = 0; i < kRounds && !failed; ++i) body(i);
        });
    };
    std::vector<std::future<void>> workers;
    // The account's conversations loaded again and again (messageList, then the room list).
    workers.push_back(run([&](int i) {
        if (i % 10 == 0) store_->loadHistroyMessage();
    }));
    // Room lookups (the room list, then messageList).
    workers.push_back(run([&](int i) {
        const auto room = store_->fetchMUCRoomcheckDB("room" + std::to_string(i % 7), i % 2 == 0);
        if (i % 7 < 6 && !room) failed = true;
        (void)store_->queryMUCRoomRecentMsg("room" + std::to_string(i % 6));
    }));
    // Handlers: rows put at the head, rooms taken offline, rows read, coalesced updates queued.
    workers.push_back(run([&](int i) {
        auto r = std::make_shared<CEIMRecentMsg>();
        r->setMsgType(kMsgTypeSUC);
        r->setMsgRecordID("peer" + std::to_string(i % 13) + "@c1");
        recent_->insertMessage(r);
        store_->enumerateMessageList([](const auto&, std::size_t, bool&) {});
        if (i % 5 == 0) store_->setOfflineStatus();
        store_->updateRecentmsgStatusReadWithMsgRecordID("room" + std::to_string(i % 6));
        auto msg = std::make_shared<CEIMMUCMsg>();
        msg->setRoomID("room" + std::to_string(i % 6));
        msg->setStamp(ns::Date(static_cast<double>(i)));
        store_->mmNotifier()->addMucMsgisHistroy(msg, false);
    }));
    workers.push_back(run([&](int i) {
        recent_->fetchMucList([](CEIMList& rooms) { (void)rooms.count(); });
        store_->fetchMessageList([](const auto& rows) { (void)rows.size(); });
        if (i % 50 == 0) recent_->clearMessage(1);
    }));
    for (auto& worker : workers) {
        ASSERT_EQ(worker.wait_for(std::chrono::seconds(120)), std::future_status::ready) << "a worker is stuck";
        worker.get();
    }
    EXPECT_FALSE(failed);
    advance(1.0);  // the coalesced flushes run on the main queue
    EXPECT_EQ(store_->mmNotifier()->status(), 0u);
}
