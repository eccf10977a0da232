/*
 * Checks how the group manager keeps its list of groups: lookup by id, the order of the list, the
 * resort notification and removal. The first two tests use a bare manager of their own and read
 * the list back through the fetch callback. The removal test uses the fixture's open account, so
 * it can compare what the manager does with the rows left in the database.
 */
#include "tests/KovaltService/serviceimpl/Module/CoreData/OpenAccountFixture.h"

#include "EIMObject/CEIMKVGroup.h"
#include "KovaltService/serviceimpl/Module/GroupManager/GroupManager.h"
#include "platform/foundation/NotificationCenter.h"

using storetest::OpenAccountTest;

namespace {

// Fills keywords from the name by hand, since the resort test expects the transliteration as sort
// key: "李四" (li) comes before "张三" (zhang), though by raw code points 张 (U+5F20) precedes 李
// (U+674E).
std::shared_ptr<CEIMKVGroup> group(const std::string& id, const std::string& name)
{
    auto g = std::make_shared<CEIMKVGroup>();
    g->setgroupID(id);
    g->setname(name);
    g->setkeywords(GroupManager::pinyin(name));
    return g;
}

std::vector<std::string> groupOrder(GroupManager& manager)
{
    std::vector<std::string> ids;
    manager.fetchGroupList([&](CEIMList& groups) {
        for (std::int32_t i = 0; i < groups.count(); ++i) ids.push_back(groups.objectAtIndexAs<CEIMKVGroup>(i)->groupID());
    });
    return ids;
}

}  // namespace

TEST(GroupList, AnEmptyListFindsNothingAndStillRunsItsCallbackOnce)
{
    GroupManager manager;
    EXPECT_FALSE(manager.searchGroupWithGroupID("g1"));
    EXPECT_FALSE(manager.searchGroupWithGroupID(""));
    int runs = 0;
    manager.fetchGroupList([&](CEIMList& groups) {
        ++runs;
        EXPECT_EQ(groups.count(), 0);
    });
    EXPECT_EQ(runs, 1);
}

TEST(GroupList, AGroupIsListedOnceAndTheListSortsByTransliteratedName)
{
    GroupManager manager;
    const auto zhang = group("g-zhang", "张三");
    manager.appendGroup(zhang);
    manager.appendGroup(group("g-bob", "bob"));
    manager.appendGroup(group("g-li", "李四"));
    manager.appendGroup(group("g-alpha", "alpha"));
    // Same id as the first group: the lookup below compares pointers, so it passes only if the
    // first object stays.
    manager.appendGroup(group("g-zhang", "another group with the same id"));
    EXPECT_EQ(zhang->keywords(), "zhang san");
    EXPECT_EQ(manager.searchGroupWithGroupID("g-zhang"), zhang);
    // Appending does not sort; the ids are still in the order they were added.
    EXPECT_EQ(groupOrder(manager), (std::vector<std::string>{"g-zhang", "g-bob", "g-li", "g-alpha"}));

    int posted = 0;
    const auto token = ns::NotificationCenter::defaultCenter().addObserverForName(
        GroupManager::kGroupListResortedNotification, nullptr, [&](const ns::Notification& n) {
            ++posted;
            EXPECT_TRUE(n.userInfo.dictionary()[GroupManager::kGroupListKey].object());
        });
    manager.resortGroupListWithNotification(false);
    EXPECT_EQ(posted, 0);
    manager.resortGroupListWithNotification(true);
    EXPECT_EQ(posted, 1);
    // The observer captures the local counter by reference, so it must be gone before this test
    // returns.
    ns::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(groupOrder(manager), (std::vector<std::string>{"g-alpha", "g-bob", "g-li", "g-zhang"}));
    // Every group stays reachable by its id after the resort.
    for (const char* id : {"g-alpha", "g-bob", "g-li", "g-zhang"}) EXPECT_TRUE(manager.searchGroupWithGroupID(id)) << id;
}

// A removed group leaves the list, its row is stored with the caller's status, and its recent
// row goes from the database when the store does not hold it.
TEST_F(OpenAccountTest, ARemovedGroupTakesItsStoredRecentRowWithIt)
{
    const auto g1 = group("g1", "team");
    g1->setstatus(kKVGroupMember);
    ASSERT_GE(db().MU_KVGroup_InsertData(g1), 0);
    // Written straight to the database, so the store has no copy of this recent row.
    auto row = std::make_shared<CEIMRecentMsg>();
    row->setMsgType(kMsgTypeKVGroup);
    row->setMsgRecordID("g1");
    row->setMsgStamp(ns::Date(10.0));
    ASSERT_GT(db().MU_RecentMsg_InsertData(row.get()), 0);
    groups_->appendGroup(g1);

    // Set before the removal, which stores the status the object carries: the row goes from
    // kKVGroupMember to 5.
    g1->setstatus(5);  // dissolved
    groups_->removeGroup(g1);
    EXPECT_FALSE(groups_->searchGroupWithGroupID("g1"));
    EXPECT_EQ(scalar("select count(*) from MU_RecentMsg where MsgRecordID = 'g1'"), std::optional<std::string>("0"));
    EXPECT_EQ(scalar("select Status from MU_KVGroup where GroupID = 'g1'"), std::optional<std::string>("5"));
}
