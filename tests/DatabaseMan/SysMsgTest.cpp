// System messages: insert ids, paging by stamp, delete with what is left, unread count, latest.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "tests/support/DBTestSupport.h"
#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBWork.h"
#include "EIMObject/CEIMSysMsg.h"
#include "tests/support/TestSupport.h"

namespace {

class SysMsgTableTest : public dbtest::UserDBFixture {
protected:
    std::int64_t store(std::int32_t type, std::int32_t group, double stamp, std::int32_t status = 1)
    {
        CEIMSysMsg m;
        m.setSysMsgType(type);
        m.setMsgSubType(group);
        m.setMid("mid" + std::to_string(static_cast<long>(stamp)));
        m.setStatus(status);
        m.setStamp(ns::Date(stamp));
        m.setSubject("s");
        m.setMsg("body");
        return db_.MU_SysMsg_InsertData(&m);
    }
};

TEST_F(SysMsgTableTest, StoresAMemoAndReadsItBack)
{
    const auto id = store(401, 4, 1000);
    ASSERT_GT(id, 0);
    EXPECT_EQ(scalar("select MsgType || '/' || MsgSubType from MU_SysMsg where RecordID = ?", {id}), "401/4");
    auto read = db_.MU_SysMsg_QueryDataWithRecordID(id);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->SysMsgType(), 401);
    EXPECT_EQ(read->MsgSubType(), 4);
    EXPECT_EQ(read->Stamp(), ns::Date(1000));
    EXPECT_EQ(read->Mid(), "mid1000");
    auto byMid = db_.MU_SysMsg_QueryDataWithMid(std::string("mid1000"));
    ASSERT_TRUE(byMid);
    EXPECT_EQ(byMid->RecordID(), id);
    EXPECT_EQ(db_.MU_SysMsg_QueryDataWithRecordID(std::nullopt), nullptr);
    EXPECT_EQ(db_.MU_SysMsg_QueryDataWithMid(std::string("none")), nullptr);
    EXPECT_EQ(db_.MU_SysMsg_InsertData(nullptr), -1);
}

TEST_F(SysMsgTableTest, PagesNewestStampFirstAndCountsUnread)
{
    // Stored out of stamp order.
    for (int i = 0; i < 25; ++i) (void)store(301, 3, 1000.0 + ((i * 7) % 25) * 10, i % 3 == 0 ? 1 : 2);
    struct Case {
        std::int32_t offset, count;
        std::size_t size;
        double newest;
    };
    const Case cases[] = {{0, 20, 20, 1240}, {20, 20, 5, 1040}, {30, 20, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        std::vector<std::shared_ptr<CEIMSysMsg>> page;
        ASSERT_TRUE(db_.MU_SysMsg_QueryDatacountLimitoffset(&page, c.count, c.offset));
        ASSERT_EQ(page.size(), c.size);
        if (page.empty()) continue;
        EXPECT_EQ(page.front()->Stamp(), ns::Date(c.newest));
        for (std::size_t k = 1; k < page.size(); ++k) EXPECT_GT(*page[k - 1]->Stamp(), *page[k]->Stamp());
    }
    EXPECT_EQ(db_.MU_SysMsg_SumUnReadCount(), 9u);
    auto latest = db_.MU_SysMsg_QueryLatest();
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->Stamp(), ns::Date(1240));
    EXPECT_FALSE(db_.MU_SysMsg_QueryDatacountLimitoffset(nullptr, 20, 0));
}

TEST_F(SysMsgTableTest, DeleteAnswersHowManyAreLeft)
{
    const auto a = store(101, 1, 1);
    const auto b = store(102, 1, 2);
    const auto c = store(103, 1, 3);
    ASSERT_TRUE(db_.MU_SysMsg_UpdateStatusstatus(a, 2));
    EXPECT_EQ(db_.MU_SysMsg_SumUnReadCount(), 2u);
    EXPECT_EQ(db_.MU_SysMsg_DeleteMsg(b), 2);
    EXPECT_EQ(db_.MU_SysMsg_DeleteMsg(c), 1);
    EXPECT_EQ(db_.MU_SysMsg_DeleteMsg(a), 0);
    EXPECT_EQ(db_.MU_SysMsg_QueryLatest(), nullptr);
    (void)store(201, 2, 5);
    ASSERT_TRUE(db_.MU_SysMsg_Clear());
    EXPECT_EQ(scalar("select count(*) from MU_SysMsg"), "0");
    EXPECT_TRUE(delegate_.errors().empty());
}

// Writers on several threads: every answered id is the row that call wrote (no id read apart
// from its insert, so no other writer can slip in between).
TEST_F(SysMsgTableTest, ConcurrentInsertsEachAnswerTheirOwnRow)
{
    constexpr int kThreads = 4;
    constexpr int kEach = 50;
    std::vector<std::vector<std::pair<std::int64_t, std::string>>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                CEIMSysMsg m;
                m.setSysMsgType(301);
                m.setMid("t" + std::to_string(t) + "-" + std::to_string(i));
                results[t].emplace_back(db_.MU_SysMsg_InsertData(&m), m.Mid());
            }
        });
    }
    for (auto& th : threads) th.join();
    std::set<std::int64_t> ids;
    for (const auto& perThread : results) {
        for (const auto& [id, mid] : perThread) {
            ids.insert(id);
            EXPECT_EQ(scalar("select Mid from MU_SysMsg where RecordID = ?", {id}), mid);
        }
    }
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kThreads * kEach));
}

}  // namespace
