// Single-chat messages: storing by direction, paging, counts, marking read, deleting and the
// latest message per peer, on an encrypted user file.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/DBTestSupport.h"
#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBWork.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "tests/support/TestSupport.h"

namespace {

class SUCMsgTableTest : public dbtest::UserDBFixture {
protected:
    static std::shared_ptr<CEIMSUCMsg> message(std::int32_t direction, std::string peer, std::string body,
                                               double stamp = 1.7e9)
    {
        auto m = std::make_shared<CEIMSUCMsg>();
        m->setMsgSubType(direction);
        m->setFromJID(std::move(peer));
        m->setFromName("Peer");
        m->setMsg(std::move(body));
        m->setStamp(ns::Date(stamp));
        return m;
    }

    std::int64_t store(std::int32_t direction, const std::string& peer, const std::string& body,
                       std::int32_t status = 1, double stamp = 1.7e9)
    {
        auto m = message(direction, peer, body, stamp);
        return db_.MU_SUCMsg_InsertDatawithStatus(m.get(), status);
    }
};

TEST_F(SUCMsgTableTest, StoresByDirectionAndAnswersTheIdOfTheRowItWrote)
{
    ASSERT_GT(store(2, "a@c", "seed"), 0);
    struct Case {
        const char* name;
        std::int32_t direction;
        bool alreadyStored;
        std::int64_t rowsAdded;
    };
    const Case cases[] = {
        {"received live", 2, false, 1},
        {"received offline", 3, false, 1},
        {"sent, new", 1, false, 1},
        {"sent, stored before", 1, true, 0},
        {"no direction", 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = message(c.direction, "p@c", c.name);
        m->setStatus(2);  // the stored status is the argument, never the object's
        if (c.alreadyStored) {
            m->setRecordID(static_cast<std::int32_t>(store(1, "p@c", "draft", 4)));
            // A row with a far greater id exists now: the answer must still be the id of the
            // row this call wrote, not the table's greatest.
            exec("insert into MU_SUCMsg(RecordID, Type, UserJID, Msg) values(?, 2, 'z@c', 'far')",
                 {m->RecordID() + 1000000});
        }
        const auto before = std::stoll(*scalar("select count(*) from MU_SUCMsg"));
        const std::int64_t id = db_.MU_SUCMsg_InsertDatawithStatus(m.get(), 6);
        EXPECT_EQ(std::stoll(*scalar("select count(*) from MU_SUCMsg")) - before, c.rowsAdded);
        if (c.direction == 0) {
            EXPECT_EQ(id, -1);
            continue;
        }
        if (c.alreadyStored) {
            EXPECT_EQ(id, m->RecordID());
        }
        EXPECT_EQ(scalar("select Msg from MU_SUCMsg where RecordID = ?", {id}), c.name);
        EXPECT_EQ(scalar("select Status from MU_SUCMsg where RecordID = ?", {id}), "6");
        EXPECT_EQ(scalar("select Type from MU_SUCMsg where RecordID = ?", {id}), std::to_string(c.direction));
    }
    // No id and no body: stored as empty text, not NULL.
    auto bare = message(2, "p@c", "");
    const auto id = db_.MU_SUCMsg_InsertDatawithStatus(bare.get(), 1);
    EXPECT_EQ(scalar("select MsgID || '|' || Msg from MU_SUCMsg where RecordID = ?", {id}), "|");
    EXPECT_EQ(db_.MU_SUCMsg_InsertDatawithStatus(nullptr, 1), 0);
    EXPECT_TRUE(delegate_.errors().empty());
}

TEST_F(SUCMsgTableTest, PagesAPeerFromTheNewestAcrossPageBoundaries)
{
    std::vector<std::int64_t> ids;  // peer a's ids, oldest first; peer b interleaved
    for (int i = 0; i < 25; ++i) {
        ids.push_back(store(i % 2 ? 1 : 2, "a@c", "a" + std::to_string(i)));
        if (i % 5 == 0) (void)store(2, "b@c", "b");
    }
    struct Case {
        std::int32_t offset, count;
        int first, last;  // positions in ids, inclusive; first > last means empty
    };
    const Case cases[] = {{0, 20, 5, 24}, {20, 20, 0, 4}, {10, 10, 5, 14}, {24, 5, 0, 0}, {25, 20, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " count " << c.count);
        std::vector<std::shared_ptr<CEIMSUCMsg>> page;
        ASSERT_TRUE(db_.MU_SUCMsg_QueryDatawithJIDcountLimitoffsetinterval(&page, std::string("a@c"), c.count,
                                                                           c.offset, 0));
        ASSERT_EQ(static_cast<int>(page.size()), std::max(0, c.last - c.first + 1));
        for (std::size_t k = 0; k < page.size(); ++k) {
            EXPECT_EQ(page[k]->RecordID(), ids[c.first + k]) << "oldest first";
            EXPECT_EQ(page[k]->FromJID(), "a@c");
            EXPECT_EQ(page[k]->FromUID(), "a");
        }
    }
    EXPECT_FALSE(db_.MU_SUCMsg_QueryDatawithJIDcountLimitoffsetinterval(nullptr, std::string("a@c"), 20, 0, 0));
    EXPECT_EQ(db_.MU_SUCMsg_QueryCountrecordIDLimit(std::string("a@c"), -1), 25);
    EXPECT_EQ(db_.MU_SUCMsg_QueryCountrecordIDLimit(std::string("a@c"), ids[10]), 10);
    EXPECT_EQ(db_.MU_SUCMsg_QueryCountrecordIDLimit(std::nullopt, -1), -1);
}

TEST_F(SUCMsgTableTest, CountsMarksReadAndDeletes)
{
    for (int i = 0; i < 3; ++i) (void)store(2, "a@c", "a", 1);
    (void)store(2, "b@c", "b", 1);
    (void)store(1, "b@c", "mine", 6);
    // A peer text holding a quote is bound, not written into the statement.
    (void)store(2, "o'hara@c", "q", 1);
    EXPECT_EQ(db_.MU_SucMsg_SumUnReadCount(std::nullopt), 5u);
    EXPECT_EQ(db_.MU_SucMsg_SumUnReadCount(std::string("a@c")), 3u);
    EXPECT_EQ(db_.MU_SucMsg_SumUnReadCount(std::string("o'hara@c")), 1u);
    EXPECT_TRUE(delegate_.errors().empty());

    ASSERT_TRUE(db_.MU_SUCMsg_UpdateStatusToReaded(std::string("a@c")));
    EXPECT_EQ(db_.MU_SucMsg_SumUnReadCount(std::string("a@c")), 0u);
    EXPECT_EQ(db_.MU_SucMsg_SumUnReadCount(std::nullopt), 2u);
    EXPECT_EQ(scalar("select Status from MU_SUCMsg where Msg = 'mine'"), "6") << "only unread rows turn read";

    ASSERT_TRUE(db_.inTransaction(DBFile::User, [](DBWork& w) {
        (void)w.update("insert into MU_RecentMsg(MsgType, MsgRecordID, UnReadMsgCount) values(1, 'b@c', 4)");
    }));
    ASSERT_TRUE(db_.updateSUCMsgAndRecntMsgSetUnReadCountToZerowithRecentMsgRecordID(std::string("b@c"),
                                                                                      std::string("b@c")));
    EXPECT_EQ(db_.MU_SucMsg_SumUnReadCount(std::string("b@c")), 0u);
    EXPECT_EQ(scalar("select UnReadMsgCount from MU_RecentMsg where MsgRecordID = 'b@c'"), "0");

    // Start-up: sending turns failed.
    const auto sending = store(1, "a@c", "x", 4);
    ASSERT_TRUE(db_.MU_SUCMsg_UpdateStatusoldStatus(5, 4));
    EXPECT_EQ(scalar("select Status from MU_SUCMsg where RecordID = ?", {sending}), "5");

    ASSERT_TRUE(db_.MU_SUCMsg_DeleteWithRecordID(sending));
    EXPECT_EQ(scalar("select count(*) from MU_SUCMsg where RecordID = ?", {sending}), "0");
    ASSERT_TRUE(db_.MU_SUCMsg_DeleteData(std::string("a@c")));
    EXPECT_EQ(scalar("select count(*) from MU_SUCMsg"), "3");
    ASSERT_TRUE(db_.MU_SUCMsg_DeleteData(std::nullopt));
    EXPECT_EQ(scalar("select count(*) from MU_SUCMsg"), "0");
}

TEST_F(SUCMsgTableTest, LatestIsTheLastStoredAndOnePerPeer)
{
    const auto a = store(2, "a@c", "A", 1, 2000.0);
    const auto b = store(2, "a@c", "B", 1, 1000.0);  // older stamp, stored later
    (void)store(1, "z@c", "Z", 6);
    auto latest = db_.MU_SucMsg_QueryLatestWithJID(std::string("a@c"));
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->RecordID(), b);
    EXPECT_EQ(latest->Msg(), "B");
    EXPECT_EQ(db_.MU_SucMsg_QueryLatestWithJID(std::nullopt), nullptr);
    EXPECT_EQ(db_.MU_SUCMsg_QueryLatestWithJID(std::string("none@c")), nullptr);

    std::vector<std::shared_ptr<CEIMSUCMsg>> perPeer;
    ASSERT_TRUE(db_.MU_Global_QuerySucMsgrange(&perPeer, 0, 20));
    ASSERT_EQ(perPeer.size(), 2u);
    for (const auto& m : perPeer) {
        if (m->FromJID() == "a@c") {
            EXPECT_EQ(m->RecordID(), b);
        }
    }

    CEIMSUCMsg filled;
    ASSERT_TRUE(db_.MU_SUCMsg_QueryDatadataInfo(a, &filled));
    EXPECT_EQ(filled.Msg(), "A");
    EXPECT_EQ(filled.Stamp(), ns::Date(2000.0));

    auto received = message(2, "a@c", "with id");
    received->setMid("m-77");
    const auto withID = db_.MU_SUCMsg_InsertDatawithStatus(received.get(), 1);
    EXPECT_EQ(db_.MU_SUCMsg_QueryLastRecvID(), "m-77");
    std::int32_t found = 0;
    ASSERT_TRUE(db_.MU_SUCMsg_QueryRecordIDwithMsgID(&found, std::string("m-77")));
    EXPECT_EQ(found, withID);
}

TEST_F(SUCMsgTableTest, ClosedFileStoresNothingAndTellsTheDelegate)
{
    db_.MU_CloseDB();
    auto m = message(2, "a@c", "x");
    EXPECT_EQ(db_.MU_SUCMsg_InsertDatawithStatus(m.get(), 1), 0);
    EXPECT_EQ(db_.MU_SucMsg_SumUnReadCount(std::nullopt), 0u);
    EXPECT_FALSE(delegate_.errors().empty());
}

}  // namespace
