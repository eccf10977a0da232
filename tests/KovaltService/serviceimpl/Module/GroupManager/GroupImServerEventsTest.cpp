// The IM server's group events as they reach the group manager through the real engine:
// which of them are acknowledged, and when; groups that a message, a notice or a creation
// names but the list does not hold, fetched from the IM server and stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/KovaltService/serviceimpl/Module/GroupManager/GroupManagerFixture.h"

namespace {

using grouptest::GroupManagerTest;
using grouptest::GroupNotes;
using kvtest::GroupImScript;
using kvtest::GroupServerModel;
using kvtest::GroupStanza;
using kvtest::ImGroup;

// A group as a group server keeps it, holding one message from Bob.
GroupServerModel::Group serverGroupWithMessage(const std::string& name, const std::string& messageId)
{
    GroupServerModel::Group group;
    group.name = name;
    group.ownerJID = "bob@company1";
    group.ownerName = "Bob";
    group.messages.push_back({messageId, "bob@company1/pad", "Bob", "while you were away", 1700000000000});
    return group;
}

std::vector<std::string> acked(const GroupImScript& script)
{
    std::vector<std::string> out;
    for (const auto& ack : script.acks()) out.push_back(ack.event + " " + ack.mid);
    return out;
}

class GroupImServerEventsTest : public GroupManagerTest {
protected:
    bool ackedSoFar(const std::string& line)
    {
        const auto all = acked(*script_);
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    // The stored status of the group message with that server id; none when not stored.
    std::optional<std::string> storedMessageStatus(const std::string& msgId)
    {
        return parts_.scalar("select Status from MU_KVGroupMsg where MsgID = '" + msgId + "'");
    }
    std::size_t historyRequests(const kvtest::GroupServer& server, const std::string& gid)
    {
        std::size_t n = 0;
        for (const auto& s : server.stanzas()) {
            if (s.contains("tavor:gs:history") && s.childAttribute("group", "id") == gid) ++n;
        }
        return n;
    }
};

TEST_F(GroupImServerEventsTest, OfflineNoticesAreAcknowledgedInTheirOrderOnceTheHistoryHasArrived)
{
    model1_->addGroup("g1", serverGroupWithMessage("Alpha", "h1"));
    // The first history requests go unanswered, so both notices wait for the same history.
    model1_->silenceGroup("g1");
    ASSERT_TRUE(script_->push("gs_msg_offline", "m1", GroupImScript::groupOnly("g1")));
    ASSERT_TRUE(script_->push("gs_msg_offline", "m2", GroupImScript::groupOnly("g1")));
    ASSERT_TRUE(settled([&] { return manager_->offlineMidsWithGroupID("g1") == std::optional<std::string>("m1,m2"); }));
    ASSERT_TRUE(enginetest::pumpUntil([&] { return historyRequests(*gs1_, "g1") == 2; }, grouptest::kWait));
    EXPECT_TRUE(script_->acks().empty());

    // A new-message notice fetches the history again; it is acknowledged at once, the offline
    // notices when the history is in, in the order they came.
    model1_->silenceGroup("g1", false);
    ASSERT_TRUE(script_->push("gs_msg_new", "n1", GroupImScript::groupOnly("g1")));
    ASSERT_TRUE(settled([&] { return script_->acks().size() >= 3; }));
    drain();
    EXPECT_EQ(acked(*script_),
              (std::vector<std::string>{"gs_msg_new n1", "gs_msg_offline m1", "gs_msg_offline m2"}));
    EXPECT_EQ(manager_->offlineMidsWithGroupID("g1"), std::nullopt);
    EXPECT_TRUE(manager_->searchGroupWithGroupID("g1")->msgSyncFlag());
    // What the history brought is new to the user.
    EXPECT_EQ(storedMessageStatus("h1"), "1");
}

TEST_F(GroupImServerEventsTest, PushedGroupEventsAreAcknowledgedWithTheirIds)
{
    // A dissolution of a group the list does not hold is neither applied nor acknowledged.
    ASSERT_TRUE(script_->push("gs_group_destroy", "d-unknown", GroupImScript::groupOnly("g404")));
    struct Case {
        const char* event;
        const char* mid;
        std::string payload;
        std::function<bool()> applied;
    };
    const Case cases[] = {
        {"gs_group_update", "e127", GroupImScript::groupUpdate("g1", "Aleph", "new title", ""),
         [&] { return manager_->searchGroupWithGroupID("g1")->name() == "Aleph"; }},
        // g1's members were never loaded: nothing to change, still acknowledged.
        {"gs_user_update", "e133", GroupImScript::memberChanges({"g1", "Aleph", "", "C1"}, {{"c@company1", "C", "new"}}),
         [] { return true; }},
        // Without loaded members the owner change asks the IM server for the group.
        {"gs_group_assign", "e134", GroupImScript::ownerChange("g1", "Bob", "bob@company1"),
         [&] { return notes_->named(GroupManager::kGroupAssignNotification).size() == 1; }},
        {"gs_group_destroy", "e135", GroupImScript::groupOnly("g2"),
         [&] {
             const auto stored = storedGroup("g2");
             return !manager_->searchGroupWithGroupID("g2") && stored && stored->status() == kKVGroupDissolved;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        ASSERT_TRUE(script_->push(c.event, c.mid, c.payload));
        const std::string ack = std::string(c.event) + " " + c.mid;
        EXPECT_TRUE(settled([&] { return ackedSoFar(ack); }));
        EXPECT_TRUE(settled(c.applied));
    }
    drain();
    EXPECT_EQ(acked(*script_), (std::vector<std::string>{"gs_group_update e127", "gs_user_update e133",
                                                         "gs_group_assign e134", "gs_group_destroy e135"}));
    EXPECT_EQ(script_->singleGroupRequests(), std::vector<std::string>{"g1"});
}

// A group the list does not hold, named by a new-message notice, an offline notice or a
// group server's message: the IM server is asked for it once, it is stored as a member
// group, and its history brings the waiting message.
TEST_F(GroupImServerEventsTest, AGroupNamedButNotListedIsFetchedStoredAndItsHistoryRead)
{
    // A connection to gs1 over which it can push a message.
    center_->groupService()->updateGroupInfoForGID("g1");
    ASSERT_TRUE(received(*gs1_, [](const GroupStanza& s) { return s.contains("tavor:gs:info"); }));

    struct Case {
        const char* what;
        const char* gid;
        std::function<bool()> push;
        const char* ack;  // the acknowledgement that follows, "" for none
    };
    const Case cases[] = {
        {"a new-message notice", "g8", [&] { return script_->push("gs_msg_new", "n8", GroupImScript::groupOnly("g8")); },
         "gs_msg_new n8"},
        {"an offline notice", "g9", [&] { return script_->push("gs_msg_offline", "o9", GroupImScript::groupOnly("g9")); },
         "gs_msg_offline o9"},
        {"a group server's message", "g10",
         [&] {
             return gs1_->push(GroupServerModel::messageStanza(
                 "g10", {"h-g10", "bob@company1/pad", "Bob", "while you were away", 1700000000000}, false));
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string gid = c.gid;
        script_->addKnownGroup({gid, "Group " + gid, addr(*gs1_), "C-" + gid});
        model1_->addGroup(gid, serverGroupWithMessage("Group " + gid, "h-" + gid));
        ASSERT_TRUE(c.push());
        ASSERT_TRUE(settled([&] { return storedMessageStatus("h-" + gid).has_value(); }));
        drain();
        const auto singles = script_->singleGroupRequests();
        EXPECT_EQ(std::count(singles.begin(), singles.end(), gid), 1);
        const auto stored = storedGroup(gid);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->status(), kKVGroupMember);
        EXPECT_EQ(stored->addr(), addr(*gs1_));
        EXPECT_TRUE(manager_->searchGroupWithGroupID(gid));
        EXPECT_EQ(historyRequests(*gs1_, gid), 1u);
        // Fetched because something waited: new to the user, stored once.
        EXPECT_EQ(storedMessageStatus("h-" + gid), "1");
        EXPECT_EQ(parts_.scalar("select count(*) from MU_KVGroupMsg where GroupID = '" + gid + "'"), "1");
        if (*c.ack != '\0') {
            EXPECT_TRUE(settled([&] { return ackedSoFar(c.ack); }));
        }
    }
    EXPECT_EQ(listedIds(), (std::vector<std::string>{"g1", "g2", "g10", "g8", "g9"}));
}

TEST_F(GroupImServerEventsTest, ACreatedGroupJoinsTheListWithItsServer)
{
    // Refused: nothing changes.
    netcentertest::Recorder created({kNCGroupCreateNewGroupNotification});
    ASSERT_EQ(center_->eimProcess().createGroupWithNametitlememberJIDs("Zeta", "Refused", "bob@company1"), 0);
    ASSERT_TRUE(created.waitFor(kNCGroupCreateNewGroupNotification));
    drain();
    EXPECT_EQ(listedIds(), (std::vector<std::string>{"g1", "g2"}));
    EXPECT_TRUE(notes_->named(GroupManager::kGroupListResortedNotification).empty());

    script_->setCreatedGroup(ImGroup{"g6", "Aardvark", addr(*gs2_), "C6"});
    ASSERT_EQ(center_->eimProcess().createGroupWithNametitlememberJIDs("Aardvark", "Ours", "bob@company1"), 0);
    ASSERT_TRUE(created.waitFor(kNCGroupCreateNewGroupNotification, 2));
    drain();
    EXPECT_EQ(listedIds(), (std::vector<std::string>{"g6", "g1", "g2"}));  // sorted by name
    const auto stored = storedGroup("g6");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->status(), kKVGroupMember);
    EXPECT_EQ(stored->name(), "Aardvark");
    EXPECT_EQ(notes_->named(GroupManager::kGroupListResortedNotification).size(), 1u);
    // The group service knows where the new group lives.
    center_->groupService()->updateGroupInfoForGID("g6");
    EXPECT_TRUE(received(*gs2_, [](const GroupStanza& s) { return s.childAttribute("group", "id") == "g6"; }));
}

}  // namespace

namespace {

// The login as the company's resources stand in the store: a first login knows none of them
// until the IM server's company answer, which may come after the first group events.
struct StoredResourcesCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> resources;
    unsigned corpStatus;  // before the company answer
    bool announced;       // the invitation pushed meanwhile
};
void PrintTo(const StoredResourcesCase& c, std::ostream* out) { *out << c.name; }

class GroupEventsBeforeTheCompanyAnswerTest : public GroupManagerTest,
                                              public ::testing::WithParamInterface<StoredResourcesCase> {
protected:
    std::vector<std::pair<std::string, std::string>> storedCompanyResources() const override
    {
        return GetParam().resources;
    }
};

// Groups stay usable while the company's resources are unknown: an invitation pushed then is
// stored and announced. Only a company known to lack the group resource ignores the pushes.
TEST_P(GroupEventsBeforeTheCompanyAnswerTest, AnInvitationIsHeardUnlessTheCompanyIsKnownWithoutGroups)
{
    const StoredResourcesCase& c = GetParam();
    EXPECT_EQ(manager_->corpGroupStatus(), c.corpStatus);
    // The login's group list was asked for and applied, unless groups are known to be off.
    EXPECT_EQ(manager_->hasUpdatedGroupList(), c.announced);
    netcentertest::Recorder heard({kNCGroupNewInviteNotification});
    ASSERT_TRUE(script_->push("gs_user_invite_request", "inv-1",
                              GroupImScript::invitation({"g7", "Seven", addr(*gs1_), "C7"}, "About Seven", "", "Owner",
                                                        "owner@company1", 3, 50, "Bob", "bob@company1")));
    ASSERT_TRUE(heard.waitFor(kNCGroupNewInviteNotification));
    drain();
    EXPECT_EQ(notes_->named(GroupManager::kNewInvationNotification).size(), c.announced ? 1u : 0u);
    const auto stored = storedGroup("g7");
    EXPECT_EQ(stored && stored->status() == kKVGroupInvited, c.announced);

    // The company answer then decides, as at any other time.
    auto corp = std::make_shared<CEIMLocCompany>();
    auto groups = std::make_shared<CEIMCorpResourceInfo>();
    groups->setResourceID("201");
    groups->setValue("1");
    corp->CorpResource()->setResourceList({groups});
    post(kNCLocCorpInfoNotification, 0, 0, nullptr, corp);
    EXPECT_EQ(manager_->corpGroupStatus(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Stored, GroupEventsBeforeTheCompanyAnswerTest,
    ::testing::Values(StoredResourcesCase{"FirstLogin", {}, 0, true},
                      StoredResourcesCase{"GroupsOn", {{"201", "1"}, {"202", "1"}}, 1, true},
                      StoredResourcesCase{"GroupsOff", {{"201", "0"}}, 2, false}),
    [](const ::testing::TestParamInfo<StoredResourcesCase>& info) { return std::string(info.param.name); });

}  // namespace
