// The groups as the IM server gives them, with the group service switched on: the group list
// applied to the list, the rows and the recent rows; refusals and retries; single groups by
// trigger; server moves and quota; push settings; the group-server token. And with the switch
// off: nothing of it runs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EIMObject/CEIMRecentMsg.h"
#include "tests/KovaltService/serviceimpl/Module/GroupManager/GroupManagerFixture.h"

namespace {

using grouptest::GroupManagerTest;
using grouptest::GroupNotes;
using kvtest::GroupImScript;
using kvtest::ImGroup;

std::string rowState(const std::shared_ptr<CEIMKVGroup>& g)
{
    return g ? g->name() + "/" + std::to_string(g->status()) : std::string("none");
}

// The account already holds g1 (under an older name) and g3, each with a recent row; the IM
// server lists g1 and g2.
class KnownGroupsTest : public GroupManagerTest {
protected:
    void storeGroups(CMobileDB& db) override
    {
        for (const auto& [id, name] : {std::pair{"g1", "Old alpha"}, std::pair{"g3", "Gamma"}}) {
            auto g = std::make_shared<CEIMKVGroup>();
            g->setgroupID(id);
            g->setname(name);
            g->setstatus(kKVGroupMember);
            ASSERT_GE(db.MU_KVGroup_InsertData(g), 0);
            auto row = std::make_shared<CEIMRecentMsg>();
            row->setMsgType(kMsgTypeKVGroup);
            row->setMsgRecordID(id);
            row->setMsgStamp(ns::Date(10.0));
            ASSERT_GT(db.MU_RecentMsg_InsertData(row.get()), 0);
        }
    }
    std::string recentRows(const std::string& gid)
    {
        return parts_.scalar("select count(*) from MU_RecentMsg where MsgRecordID = '" + gid + "'").value_or("?");
    }
};

TEST_F(KnownGroupsTest, GroupListKeepsKnownAddsNewAndDropsUnlistedGroups)
{
    // The login loaded g1 and g3, then applied the list g1, g2.
    EXPECT_EQ(listedIds(), (std::vector<std::string>{"g1", "g2"}));
    EXPECT_EQ(delegate_->linesStartingWith("list "), (std::vector<std::string>{"list 2 -"}));
    EXPECT_EQ(rowState(storedGroup("g1")), "Alpha/2");
    EXPECT_EQ(storedGroup("g1")->addr(), addr(*gs1_));
    EXPECT_EQ(rowState(storedGroup("g2")), "Beta/2");
    EXPECT_EQ(rowState(storedGroup("g3")), "Gamma/1");
    EXPECT_EQ(recentRows("g1"), "1");
    EXPECT_EQ(recentRows("g3"), "0");
    const auto invalid = notes_->named(GroupManager::kInvalidGroupListNotification);
    ASSERT_EQ(invalid.size(), 1u);
    const auto& dropped = invalid.front().userInfo.dictionary()[GroupManager::kInvalidGroupListKey].array();
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped.front().objectAs<CEIMKVGroup>()->groupID(), "g3");
    EXPECT_EQ(manager_->totalCount(), 50u);
    EXPECT_EQ(manager_->availableCount(), 48u);
    EXPECT_FALSE(manager_->isUpdatingGroupList());

    // A list that still holds every group posts nothing.
    notes_->clear();
    script_->setGroups({{"g2", "Beta", addr(*gs2_), ""}, {"g1", "Alpha", addr(*gs1_), ""}}, 60, 7);
    manager_->updateGroupList();
    ASSERT_TRUE(delegate_->waitFor("list ", 2));
    drain();
    EXPECT_TRUE(notes_->named(GroupManager::kInvalidGroupListNotification).empty());
    EXPECT_EQ(listedIds(), (std::vector<std::string>{"g1", "g2"}));  // sorted by name
    EXPECT_EQ(manager_->totalCount(), 60u);
    EXPECT_EQ(manager_->availableCount(), 7u);
}

TEST_F(GroupManagerTest, FailedListAnswersAreRetriedUntilTheCounterReachesFive)
{
    ASSERT_EQ(manager_->updateGroupListCounter(), 1u);  // the login's request
    script_->failLists(100, 503);
    const int before = script_->listRequests();
    manager_->updateGroupList();
    ASSERT_TRUE(delegate_->waitFor("list ", 2));
    drain();
    // Requests 2 to 5, then the failure reported with the engine's code; the list kept.
    EXPECT_EQ(script_->listRequests() - before, 4);
    EXPECT_EQ(delegate_->lines().back(), "list 2 err503");
    EXPECT_EQ(manager_->updateGroupListCounter(), 5u);
    EXPECT_FALSE(manager_->isUpdatingGroupList());
    EXPECT_EQ(listedIds(), (std::vector<std::string>{"g1", "g2"}));

    // The counter is kept across rounds: the next round fails after its single request.
    manager_->updateGroupList();
    ASSERT_TRUE(delegate_->waitFor("list ", 3));
    drain();
    EXPECT_EQ(script_->listRequests() - before, 5);
    EXPECT_EQ(delegate_->lines().back(), "list 2 err503");

    // While a request is outstanding a second one sends nothing.
    script_->silenceLists(true);
    manager_->updateGroupList();
    manager_->updateGroupList();
    ASSERT_TRUE(settled([&] { return script_->listRequests() - before == 6; }));
    EXPECT_TRUE(manager_->isUpdatingGroupList());
}

TEST_F(GroupManagerTest, RefusedAndUnavailableListRequestsAreReportedAtOnce)
{
    reachability_->setStatus(net::NotReachable);
    manager_->updateGroupList();
    EXPECT_EQ(delegate_->lines().back(), "list 2 err8");
    reachability_->setStatus(net::ReachableViaWiFi);

    // The engine refuses once the connection is closed: error 0, counter cleared.
    center_->close();
    manager_->updateGroupList();
    EXPECT_EQ(delegate_->lines().back(), "list 2 err0");
    EXPECT_EQ(manager_->updateGroupListCounter(), 0u);
    EXPECT_FALSE(manager_->isUpdatingGroupList());
    EXPECT_EQ(listedIds(), (std::vector<std::string>{"g1", "g2"}));
}

TEST_F(GroupManagerTest, SingleGroupAnswersUpdateTheListAndFollowTheirTrigger)
{
    script_->addKnownGroup({"g5", "Epsilon", addr(*gs2_), "C5"});
    struct Case {
        const char* name;
        std::string gid;
        std::string trigger;
        std::size_t resorts;
        std::size_t assigns;
    };
    const Case cases[] = {
        {"a new group, no trigger", "g5", "", 1, 0},
        {"a known group with its name unchanged", "g1", "", 0, 0},
        {"an owner change that waited for the group", "g1", GroupManager::kTriggerGroupAssign, 0, 1},
        {"another trigger only updates", "g2", "something else", 0, 0},
        {"a group the server does not know", "g404", GroupManager::kTriggerGroupAssign, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notes_->clear();
        netcentertest::Recorder answered({kNCGroupFetchGroupNotification});
        ASSERT_EQ(manager_->fetchGroupWithGroupIDtrigger(c.gid, c.trigger), 0);
        ASSERT_TRUE(answered.waitFor(kNCGroupFetchGroupNotification));
        drain();
        EXPECT_EQ(notes_->named(GroupManager::kGroupListResortedNotification).size(), c.resorts);
        const auto assigns = notes_->named(GroupManager::kGroupAssignNotification);
        ASSERT_EQ(assigns.size(), c.assigns);
        if (!assigns.empty()) {
            EXPECT_EQ(GroupNotes::group(assigns.front())->groupID(), c.gid);
        }
    }
    EXPECT_EQ(listedIds(), (std::vector<std::string>{"g1", "g2", "g5"}));
    const auto g5 = storedGroup("g5");
    ASSERT_TRUE(g5);
    EXPECT_EQ(rowState(g5), "Epsilon/2");
    EXPECT_EQ(g5->addr(), addr(*gs2_));
    EXPECT_FALSE(manager_->searchGroupWithGroupID("g404"));
}

TEST_F(GroupManagerTest, AcceptedInvitationOfAnUnstoredGroupIsSentAfterTheGroupArrives)
{
    script_->addKnownGroup({"g7", "Eta", addr(*gs1_), "C7"});
    ASSERT_EQ(manager_->fetchGroupWithGroupIDtrigger("g7", GroupManager::kTriggerESInvite), 0);
    ASSERT_TRUE(received(*gs1_, [](const kvtest::GroupStanza& s) {
        return s.contains("<accept/>") && s.contains("id='g7'");
    }));
    EXPECT_TRUE(manager_->searchGroupWithGroupID("g7"));
}

TEST_F(GroupManagerTest, ServerMovesAndQuotaFromTheIMServer)
{
    netcentertest::Recorder heard({kNCGroupServiceUpdateNotification, kNCGroupResourseUpdateNotification});
    ASSERT_TRUE(script_->push("gs_service_update", "mv1", GroupImScript::serviceMove("g404", "http://127.0.0.1:1")));
    ASSERT_TRUE(script_->push("gs_service_update", "mv2", GroupImScript::serviceMove("g1", addr(*gs2_))));
    ASSERT_TRUE(script_->push("gs_resource_update", "q1", GroupImScript::resources(3, 10)));
    ASSERT_TRUE(heard.waitFor(kNCGroupServiceUpdateNotification, 2));
    ASSERT_TRUE(heard.waitFor(kNCGroupResourseUpdateNotification));
    drain();
    EXPECT_EQ(manager_->searchGroupWithGroupID("g1")->addr(), addr(*gs2_));
    EXPECT_EQ(storedGroup("g1")->addr(), addr(*gs2_));
    EXPECT_EQ(manager_->searchGroupWithGroupID("g2")->addr(), addr(*gs2_));
    EXPECT_FALSE(manager_->searchGroupWithGroupID("g404"));
    EXPECT_EQ(manager_->totalCount(), 10u);
    EXPECT_EQ(manager_->availableCount(), 3u);

    // The group service sends g1's requests to its new server.
    center_->groupService()->updateGroupInfoForGID("g1");
    EXPECT_TRUE(received(*gs2_, [](const kvtest::GroupStanza& s) { return s.contains("id='g1'"); }));
}

TEST_F(GroupManagerTest, PushSettingBitsFollowThePollAndTheChangeAnswer)
{
    auto g1 = manager_->searchGroupWithGroupID("g1");
    auto g2 = manager_->searchGroupWithGroupID("g2");
    g1->setmsgNotifyStatus(3);  // on, change pending
    g2->setmsgNotifyStatus(5);  // off, change pending
    script_->setPushState("g1", 0);
    script_->setPushState("g2", 1);
    netcentertest::Recorder heard({kNCGroupPushStatusNotification, kNCGroupSetPushStatusNotifiation});
    ASSERT_EQ(manager_->groupPushStatusWithGIDs("g1,g2"), 0);
    ASSERT_TRUE(heard.waitFor(kNCGroupPushStatusNotification));
    drain();
    EXPECT_EQ(g1->msgNotifyStatus(), 5);
    EXPECT_EQ(g2->msgNotifyStatus(), 3);
    EXPECT_EQ(storedGroup("g1")->msgNotifyStatus(), 5);
    EXPECT_EQ(storedGroup("g2")->msgNotifyStatus(), 3);

    // The change answer clears the pending bit of each group of the request.
    g1->setmsgNotifyStatus(3);
    ns::Dictionary entry;
    entry.set("gid", ns::Value(std::static_pointer_cast<ns::Object>(g1)));
    ns::Dictionary empty;
    ASSERT_EQ(manager_->setGroupPushStatus({ns::Value(std::move(entry)), ns::Value(std::move(empty))}), 0);
    ASSERT_TRUE(heard.waitFor(kNCGroupSetPushStatusNotifiation));
    drain();
    EXPECT_EQ(script_->pushStateUpdates(), (std::vector<std::string>{"g1=0"}));
    EXPECT_EQ(g1->msgNotifyStatus(), 2);
    EXPECT_EQ(storedGroup("g1")->msgNotifyStatus(), 2);
}

TEST_F(GroupManagerTest, ConnectionRefusedForItsTokenGetsANewOneAndItsRequestFlows)
{
    // The service holds a token the group servers no longer accept.
    center_->groupService()->setToken("stale");
    manager_->setToken("stale");
    const int before = script_->tokenRequests();
    center_->groupService()->updateGroupInfoForGID("g1");
    ASSERT_TRUE(settled([&] { return manager_->token() == grouptest::kToken; }));
    EXPECT_EQ(script_->tokenRequests() - before, 1);
    EXPECT_TRUE(received(*gs1_, [](const kvtest::GroupStanza& s) {
        return s.contains("tavor:gs:info") && s.contains("id='g1'");
    }));
}

TEST_F(GroupManagerTest, AFailingTokenAnswerIsAskedAtMostFiveTimesInARow)
{
    script_->failTokens(100);
    netcentertest::Recorder heard({kNCGroupFetchGroupAuthCodeNotification});
    const int before = script_->tokenRequests();
    manager_->groupServiceDidFaildAuth();
    ASSERT_TRUE(heard.waitFor(kNCGroupFetchGroupAuthCodeNotification, 5));
    drain();
    EXPECT_EQ(script_->tokenRequests() - before, 5);
    EXPECT_EQ(manager_->token(), grouptest::kToken);  // the last good token is kept

    // The next refused authentication starts again; a success ends the row.
    script_->failTokens(2);
    script_->setToken("token-2");
    manager_->groupServiceDidFaildAuth();
    ASSERT_TRUE(settled([&] { return manager_->token() == "token-2"; }));
    EXPECT_EQ(script_->tokenRequests() - before, 8);
}

// The switch off: the net center makes no group service and drops the group events; of the
// manager only the company handler runs, and every lookup finds nothing.
class SwitchedOffTest : public GroupManagerTest {
protected:
    bool groupServiceOn() const override { return false; }
};

TEST_F(SwitchedOffTest, OnlyTheCompanyHandlerRunsAndTheListStaysEmpty)
{
    logIn();
    drain();
    EXPECT_FALSE(center_->groupService());
    EXPECT_EQ(script_->listRequests(), 0);
    EXPECT_EQ(script_->tokenRequests(), 0);

    // A group answer and a group push reach nobody.
    netcentertest::Recorder heard;
    ASSERT_EQ(center_->eimProcess().fetchGroupList(), 0);
    ASSERT_TRUE(settled([&] { return script_->listRequests() == 1; }));
    ASSERT_TRUE(script_->push("gs_resource_update", "", GroupImScript::resources(3, 10)));
    // A company answer still arrives, after the two.
    auto corp = std::make_shared<CEIMLocCompany>();
    center_->handleEIMNetDataInParamOutStatusOutErrorCodeOutParam(kEventCompany, nullptr, 0, 0, corp);
    ASSERT_TRUE(heard.waitFor(kNCLocCorpInfoNotification));
    drain();
    for (const auto& h : heard.heard()) EXPECT_NE(h.name.rfind("NCGroup", 0), 0u) << h.name;
    EXPECT_EQ(manager_->corpGroupStatus(), 2u);
    EXPECT_EQ(manager_->totalCount(), 0u);
    EXPECT_TRUE(listedIds().empty());
    EXPECT_FALSE(GroupManager::defaultManager()->searchGroupWithGroupID("g1"));
    EXPECT_TRUE(delegate_->lines().empty());
}

}  // namespace
