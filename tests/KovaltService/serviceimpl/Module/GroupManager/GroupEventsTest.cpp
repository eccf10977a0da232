/*
 * Feeds pushed group events straight into the group manager's process methods and checks what each
 * leaves behind in the group list, the members, the stored rows and the posted notifications.
 * Small builder functions make the event records, and pushed() wraps a record in the notification
 * form that the handlers take. The fixture rebuilds two known groups in memory and in the
 * database, and a recorder must be alive before the event is pushed to catch what it posts.
 * Results are read directly after the call without waiting, so the tests rely on the handlers
 * having stored and posted everything by the time they return.
 */
#include "tests/KovaltService/serviceimpl/Module/CoreData/OpenAccountFixture.h"

#include <functional>

#include "EIMObject/CEIMKVGroup.h"
#include "EIMObject/CEIMKVGroupMember.h"
#include "EIMObject/CEIMKVGroupNotificationMsg.h"
#include "EIMOperat/EIMStruct/GroupRecords.h"
#include "KovaltService/serviceimpl/Module/GroupManager/GroupManager.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterData.h"
#include "platform/foundation/NotificationCenter.h"

using storetest::OpenAccountTest;

namespace {

// The notifications of the group chat service that a pushed event may post, recorded by name
// in the order posted.
class GroupNotifications {
public:
    GroupNotifications()
    {
        // A notification outside this list goes unrecorded, so an empty result from take() means
        // that none of these seven was posted.
        for (const char* name :
             {GroupManager::kGroupInfoDidUpdateNotification, GroupManager::kMemberUpdateNotification,
              GroupManager::kGroupAssignNotification, GroupManager::kGroupDissolveNotification,
              GroupManager::kBeRemovedNotification, GroupManager::kNewInvationNotification,
              GroupManager::kGroupListResortedNotification}) {
            // The callback keeps a raw pointer to this recorder; the tokens are kept so that the
            // destructor can end the observation.
            tokens_.push_back(ns::NotificationCenter::defaultCenter().addObserverForName(
                name, nullptr, [this](const ns::Notification& n) {
                    std::lock_guard lock(mutex_);
                    names_.push_back(n.name);
                    last_ = n.userInfo;
                }));
        }
    }
    // Each table case creates its own recorder, so without the removal a later case's
    // notifications would call into recorders already destroyed.
    ~GroupNotifications()
    {
        for (const auto& token : tokens_) ns::NotificationCenter::defaultCenter().removeObserver(token);
    }
    // Hands over the names and leaves the record empty, so the next call shows just what was
    // posted in between. The last user info stays, which lets a test call last() after take().
    std::vector<std::string> take()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(names_, {});
    }
    ns::Value last()
    {
        std::lock_guard lock(mutex_);
        return last_;
    }

private:
    // Guards names_ and last_, which the callback writes and the tests read; tokens_ is touched in
    // the constructor and destructor alone.
    std::mutex mutex_;
    std::vector<std::string> names_;
    ns::Value last_;
    std::vector<ns::NotificationToken> tokens_;
};

// The notification the net center posts for a pushed event: done, with the record.
ns::Notification pushed(const std::shared_ptr<ns::Object>& record, int status = 0)
{
    auto data = std::make_shared<NetCenterData>();
    // Status 0 marks a successful event. The failed member event passes 1 and expects the manager
    // to ignore the record it carries.
    data->setOut_status(status);
    data->setOut_pParam(record);
    return ns::Notification{"pushed", data, {}};
}

// One entry of a member event. The types as the cases use them: 0 joined, 1 left, 2 removed, 3
// made administrator, 4 administrator revoked. For example, type 3 takes b@c1 from role 3 to role
// 2, and type 4 takes a@c1 from 2 back to 3.
std::shared_ptr<EIM_Group_UpdateUserInfo_MemberInfo> change(const std::string& jid, std::int32_t type)
{
    auto c = std::make_shared<EIM_Group_UpdateUserInfo_MemberInfo>();
    c->setjid(jid);
    c->setname("Name of " + jid);
    c->setupdateType(type);
    return c;
}

std::shared_ptr<EIM_Group_UpdateUserInfo> membersChanged(const std::string& gid,
                                                         std::vector<std::shared_ptr<EIM_Group_UpdateUserInfo_MemberInfo>> changes)
{
    auto e = std::make_shared<EIM_Group_UpdateUserInfo>();
    e->setgroupID(gid);
    // The name matches the one the fixture gave the group, so a member event does not pass for a
    // rename: the cases expect the stored name to stay "beta".
    e->setgroupName(gid == "g1" ? "beta" : "alpha");
    e->setmid("mid-133");
    e->setmemberUpdateInfoList(std::move(changes));
    return e;
}

// The record names the new owner but not the previous one. The expected demotion of o@c1 from role
// 1 to role 3 therefore has to come from the members the manager already holds.
std::shared_ptr<EIM_Group_AssignInfo> ownerChanged(const std::string& gid, const std::string& ownerJid)
{
    auto e = std::make_shared<EIM_Group_AssignInfo>();
    e->setgroupID(gid);
    e->setownerJID(ownerJid);
    e->setownerName("Name of " + ownerJid);
    e->setmid("mid-134");
    return e;
}

std::shared_ptr<EIM_Group_DestroyInfo> dissolved(const std::string& gid)
{
    auto e = std::make_shared<EIM_Group_DestroyInfo>();
    e->setgroupID(gid);
    e->setmid("mid-135");
    return e;
}

// An empty name or title stands for a part that did not change: the title case sends no name and
// expects "beta" to remain stored, with no resort of the list.
std::shared_ptr<EIM_Group_UpdateInfo> described(const std::string& gid, const std::string& name, const std::string& title)
{
    auto e = std::make_shared<EIM_Group_UpdateInfo>();
    e->setgroupID(gid);
    e->setgroupName(name);
    e->settitle(title);
    e->setmid("mid-127");
    return e;
}

// The group id and the mid vary separately, so a test can repeat an invitation under the same mid
// or send one with no mid at all.
std::shared_ptr<EIM_Group_InviteInfo> invitation(const std::string& gid, const std::string& mid)
{
    auto e = std::make_shared<EIM_Group_InviteInfo>();
    e->setgroupID(gid);
    e->setgroupName("invited " + gid);
    e->setgroupCode("code-" + gid);
    e->setgroupAddr("http://127.0.0.1:1");
    e->setownerJID("owner@c1");
    e->setfromJID("u-d1@c1");
    e->setfromName("Inviter");
    e->setmemberCount(3);
    e->setmid(mid);
    e->setstamp(ns::Date(500));
    return e;
}

class GroupEventsTest : public OpenAccountTest {
public:
    // The member group g1 ("beta") with loaded members (owner o, administrator a, members b and
    // the user), and the member group g2 ("alpha") whose members were never loaded, each with
    // its rows and g1 with its recent row.
    void SetUp() override
    {
        // The base set-up has to come first, because resetGroups() already uses the open database
        // and the group manager.
        OpenAccountTest::SetUp();
        resetGroups();
    }

    // Brings memory and database back to the starting state, for set-up and again before each
    // table case. Nothing here deletes member rows separately, so the expectations rely on the
    // group's own delete and insert clearing them: n@c1, added by one case, must not show in the
    // next.
    void resetGroups()
    {
        // Empties the manager's list in memory first; otherwise the groups of the previous case
        // would still be listed beside the new ones.
        groups_->fetchGroupList([](CEIMList& groups) { groups.removeAllObjects(); });
        ASSERT_TRUE(db().MU_RecentMsg_DeleteDatamsgRecordID(kMsgTypeKVGroup, "g1"));
        for (const auto& g : {g1_, g2_}) {
            // Both pointers are null on the first call, when there is no earlier group to delete.
            if (g) {
                ASSERT_GE(db().MU_KVGroup_DeleteData(g), 0);
            }
        }
        // The order matters, since membersOf() prints list order. These entries read "o@c1:1
        // a@c1:2 b@c1:3 alice@c1:3", where alice@c1 is kMe.
        g1_ = memberGroup("g1", "beta", {{"o@c1", kKVRoleOwner}, {"a@c1", kKVRoleAdmin}, {"b@c1", kKVRoleMember},
                                        {kMe, kKVRoleMember}});
        // The empty member list stands for members never loaded; member and owner events for this
        // group are expected to post nothing.
        g2_ = memberGroup("g2", "alpha", {});
        // Gives g1 a recent row, so that the table test can tell an event that removes it from one
        // that leaves it alone.
        auto row = std::make_shared<CEIMRecentMsg>();
        row->setMsgType(kMsgTypeKVGroup);
        row->setMsgRecordID("g1");
        row->setMsgStamp(ns::Date(10.0));
        ASSERT_GT(db().MU_RecentMsg_InsertData(row.get()), 0);
    }

    // Builds the group and its members in memory and writes the same data as rows, so that list
    // and database agree before an event arrives.
    std::shared_ptr<CEIMKVGroup> memberGroup(const std::string& id, const std::string& name,
                                             const std::vector<std::pair<std::string, std::int32_t>>& members)
    {
        auto g = std::make_shared<CEIMKVGroup>();
        g->setgroupID(id);
        g->setname(name);
        g->setkeywords(GroupManager::pinyin(name));
        g->setstatus(kKVGroupMember);
        // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
        // function that returns one.
        EXPECT_GE(db().MU_KVGroup_InsertData(g), 0);
        for (const auto& [jid, role] : members) {
            auto m = std::make_shared<CEIMKVGroupMember>();
            m->setgroupID(id);
            m->setjid(jid);
            m->setname("Name of " + jid);
            m->setrole(role);
            (void)g->memberList()->appendaKey(m, jid);
            EXPECT_GE(db().MU_KVGroupMember_InsertData(m), 0);
        }
        groups_->appendGroup(g);
        return g;
    }

    // The group's members as "jid:role" in list order; "gone" when the list no longer holds it.
    std::string membersOf(const std::string& gid)
    {
        // Asks the manager rather than using g1_, which keeps the group object alive and would
        // still show members after the manager has dropped the group.
        const auto g = groups_->searchGroupWithGroupID(gid);
        if (!g) return "gone";
        std::string out;
        for (std::int32_t i = 0; i < g->memberList()->count(); ++i) {
            const auto m = g->memberList()->objectAtIndexAs<CEIMKVGroupMember>(i);
            out += (out.empty() ? "" : " ") + m->jid() + ":" + std::to_string(m->role());
        }
        return out;
    }
    // The stored members the same way, by JID.
    std::string storedMembersOf(const std::string& gid)
    {
        std::string out;
        (void)db().inDatabase(DBFile::User, [&](DBWork& w) {
            // Sorting by JID makes the text independent of insertion order. Members listed as o,
            // a, b, alice come out as a@c1, alice@c1, b@c1, o@c1, because "@" sorts before "l".
            DBResultSet rs = w.query("select JID, Role from MU_KVGroupMember where GroupID = ? order by JID", {gid});
            while (rs.next())
                out += (out.empty() ? "" : " ") + rs.stringForColumnIndex(0).value_or("") + ":" +
                       rs.stringForColumnIndex(1).value_or("");
        });
        return out;
    }

    // The groups of the latest reset, kept so that the next reset can delete their rows.
    std::shared_ptr<CEIMKVGroup> g1_;
    std::shared_ptr<CEIMKVGroup> g2_;
};

}  // namespace

// Each pushed event against the same two groups: what the list, the members, the stored rows
// and the notifications show afterwards.
TEST_F(GroupEventsTest, PushedGroupEventsChangeTheListMembersAndRows)
{
    struct Case {
        const char* name;
        // The event is built when the case runs, not when the table is set up, so each push gets a
        // fresh record.
        std::function<void(GroupManager&)> push;
        // Compared exactly, order included: a rename must post the resort before the information
        // update.
        std::vector<std::string> posted;
        std::string g1Members;  // after the event
        std::string g1Stored;   // stored members after the event
        // The codes the cases expect: 2 while the user is a member, 4 after being removed, 5 after
        // the group was dissolved.
        std::string g1Status;   // stored status of g1
        std::string g1Name = "beta";  // stored name of g1
    };
    // The same four members twice: in list order here, and by JID in the next line as the database
    // query returns them.
    const std::string before = "o@c1:1 a@c1:2 b@c1:3 alice@c1:3";
    const std::string storedBefore = "a@c1:2 alice@c1:3 b@c1:3 o@c1:1";
    // Events aimed at g2 or the unknown g9 still list g1's values, which shows that g1 was left
    // untouched.
    const Case cases[] = {
        {"another member removed",
         [](GroupManager& m) { m.processGroupMembersUpdate(pushed(membersChanged("g1", {change("b@c1", 2)}))); },
         {GroupManager::kMemberUpdateNotification}, "o@c1:1 a@c1:2 alice@c1:3", "a@c1:2 alice@c1:3 o@c1:1", "2"},
        {"a member left and one joined",
         [](GroupManager& m) {
             // The owner's entry disappears from the front and n@c1 is added at the end with role
             // 3. No other member is promoted, so the group is left without an owner.
             m.processGroupMembersUpdate(pushed(membersChanged("g1", {change("o@c1", 1), change("n@c1", 0)})));
         },
         {GroupManager::kMemberUpdateNotification}, "a@c1:2 b@c1:3 alice@c1:3 n@c1:3",
         "a@c1:2 alice@c1:3 b@c1:3 n@c1:3", "2"},
        {"administrators made and revoked",
         [](GroupManager& m) {
             // Both roles change in place: the members keep their positions in the list.
             m.processGroupMembersUpdate(pushed(membersChanged("g1", {change("b@c1", 3), change("a@c1", 4)})));
         },
         {GroupManager::kMemberUpdateNotification}, "o@c1:1 a@c1:3 b@c1:2 alice@c1:3",
         "a@c1:3 alice@c1:3 b@c1:2 o@c1:1", "2"},
        {"the user removed, with another change in the same event",
         [](GroupManager& m) {
             // The user's removal overrides the rest of the event, even though the promotion of
             // b@c1 comes first. Its row keeps role 3, no member update is posted, and the member
             // rows stay while the group leaves the list.
             m.processGroupMembersUpdate(pushed(membersChanged("g1", {change("b@c1", 3), change(kMe, 2)})));
         },
         {GroupManager::kBeRemovedNotification}, "gone", storedBefore, "4"},
        {"members of a group never loaded",
         [](GroupManager& m) { m.processGroupMembersUpdate(pushed(membersChanged("g2", {change("b@c1", 2)}))); },
         {}, before, storedBefore, "2"},
        {"a failed member event",
         [](GroupManager& m) { m.processGroupMembersUpdate(pushed(membersChanged("g1", {change("b@c1", 2)}), 1)); },
         {}, before, storedBefore, "2"},
        {"owner changed to a loaded member",
         [](GroupManager& m) { m.processGroupAssignInfo(pushed(ownerChanged("g1", "b@c1"))); },
         {GroupManager::kGroupAssignNotification}, "o@c1:3 a@c1:2 b@c1:1 alice@c1:3",
         "a@c1:2 alice@c1:3 b@c1:1 o@c1:3", "2"},
        {"owner changed to someone not loaded",
         [](GroupManager& m) { m.processGroupAssignInfo(pushed(ownerChanged("g1", "z@c1"))); },
         {GroupManager::kGroupAssignNotification}, "o@c1:3 a@c1:2 b@c1:3 alice@c1:3 z@c1:1",
         "a@c1:2 alice@c1:3 b@c1:3 o@c1:3 z@c1:1", "2"},
        {"owner changed in a group without loaded members",
         [](GroupManager& m) { m.processGroupAssignInfo(pushed(ownerChanged("g2", "b@c1"))); }, {}, before,
         storedBefore, "2"},
        {"a known group dissolved",
         [](GroupManager& m) { m.processGroupDestoryInfo(pushed(dissolved("g1"))); },
         {GroupManager::kGroupDissolveNotification}, "gone", storedBefore, "5"},
        {"an unknown group dissolved",
         [](GroupManager& m) { m.processGroupDestoryInfo(pushed(dissolved("g9"))); }, {}, before, storedBefore, "2"},
        {"a group renamed",
         [](GroupManager& m) { m.processGroupInfoUpdate(pushed(described("g1", "aardvark", ""))); },
         {GroupManager::kGroupListResortedNotification, GroupManager::kGroupInfoDidUpdateNotification}, before,
         storedBefore, "2", "aardvark"},
        {"a group's title changed",
         [](GroupManager& m) { m.processGroupInfoUpdate(pushed(described("g1", "", "new title"))); },
         {GroupManager::kGroupInfoDidUpdateNotification}, before, storedBefore, "2"},
        {"an unknown group's description changed",
         [](GroupManager& m) { m.processGroupInfoUpdate(pushed(described("g9", "x", "y"))); }, {}, before,
         storedBefore, "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same two groups.
        resetGroups();
        // Created after the reset, so that nothing posted while the groups are rebuilt counts as
        // the event's work.
        GroupNotifications posted;
        c.push(*groups_);
        EXPECT_EQ(posted.take(), c.posted);
        EXPECT_EQ(membersOf("g1"), c.g1Members);
        EXPECT_EQ(storedMembersOf("g1"), c.g1Stored);
        EXPECT_EQ(scalar("select Status from MU_KVGroup where GroupID = 'g1'"), c.g1Status);
        EXPECT_EQ(scalar("select GroupName from MU_KVGroup where GroupID = 'g1'"), c.g1Name);
        // No case may take g2 out of the list, not even one that removes g1.
        EXPECT_TRUE(groups_->searchGroupWithGroupID("g2"));
        const bool gone = c.g1Members == "gone";
        // The recent row must go together with the group: 0 rows when g1 left the list, otherwise
        // exactly the one that the reset inserted.
        EXPECT_EQ(scalar("select count(*) from MU_RecentMsg where MsgRecordID = 'g1'"), gone ? "0" : "1");
    }
}

// An invitation stores the group as invited (outside the list) and one notice per mid; a
// repeated mid rewrites the group but posts nothing.
TEST_F(GroupEventsTest, AnInvitationIsStoredAndAnnouncedOncePerMid)
{
    GroupNotifications posted;
    groups_->processNewGroupInvite(pushed(invitation("g3", "m1")));
    EXPECT_EQ(posted.take(), std::vector<std::string>{GroupManager::kNewInvationNotification});
    // Still readable after take(), which empties the names but not the last user info.
    const auto info = posted.last().dictionary();
    const auto notice = info[GroupManager::kGroupNotificatioMsgKey].objectAs<CEIMKVGroupNotificationMsg>();
    const auto group = info[GroupManager::kGroupInfoKey].objectAs<CEIMKVGroup>();
    ASSERT_TRUE(notice && group);
    EXPECT_EQ(notice->mid(), "m1");
    EXPECT_EQ(notice->groupID(), "g3");
    EXPECT_EQ(notice->fromJID(), "u-d1@c1");
    EXPECT_EQ(group->status(), kKVGroupInvited);
    // An invited group exists as a row with status 3, but it must not be found in the list of the
    // user's groups.
    EXPECT_FALSE(groups_->searchGroupWithGroupID("g3"));
    EXPECT_EQ(scalar("select Status from MU_KVGroup where GroupID = 'g3'"), "3");
    EXPECT_EQ(scalar("select GroupName from MU_KVGroup where GroupID = 'g3'"), "invited g3");

    // The same group and mid with another name: the group's row takes the new name, while the
    // notice count stays at 1.
    auto renamed = invitation("g3", "m1");
    renamed->setgroupName("renamed g3");
    groups_->processNewGroupInvite(pushed(renamed));
    EXPECT_TRUE(posted.take().empty());
    EXPECT_EQ(scalar("select count(*) from MU_KVGroupNotificationMsg"), "1");
    EXPECT_EQ(scalar("select GroupName from MU_KVGroup where GroupID = 'g3'"), "renamed g3");

    // Without a mid the notice table cannot keep the invitation: nothing is announced.
    groups_->processNewGroupInvite(pushed(invitation("g4", "")));
    EXPECT_TRUE(posted.take().empty());
    EXPECT_EQ(scalar("select count(*) from MU_KVGroupNotificationMsg"), "1");
    // The group's row is written even when the notice cannot be kept, so storing the group does
    // not depend on the mid.
    EXPECT_EQ(scalar("select Status from MU_KVGroup where GroupID = 'g4'"), "3");
    const auto row = store_->messageList()->searchAs<CEIMRecentMsg>(kGroupNotifyRecordID);
    ASSERT_NE(row, nullptr);
    // Three invitations were pushed but just the first produced a notice, so the unread count is
    // 1: neither the repeated mid nor the missing one may raise it.
    EXPECT_EQ(row->UnReadMsgCount(), 1);
}
