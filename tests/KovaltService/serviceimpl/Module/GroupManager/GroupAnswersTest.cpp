#include "tests/KovaltService/serviceimpl/Module/GroupManager/GroupAnswerFixture.h"

#include "EIMObject/CEIMKVGroupMember.h"
#include "GroupService/GSGroupRecords.h"

using grouptest::GroupAnswerTest;
using grouptest::PostCounter;

// Types without a handler are dropped: the same group information that a type-1 answer
// applies changes nothing and reaches no callback under them.
TEST_F(GroupAnswerTest, TypesWithoutAHandlerAreDropped)
{
    const auto team = listed("g1", "team");
    for (int type : {0, 4, 7, 12, 25, 28}) {
        SCOPED_TRACE(type);
        result(type, 0, 0, gid("g1"), info("g1", "renamed"));
        EXPECT_EQ(team->name(), "team");
        EXPECT_TRUE(recorder_->lines().empty());
    }
    result(1, 0, 0, gid("g1"), info("g1", "renamed"));
    EXPECT_EQ(team->name(), "renamed");
    EXPECT_EQ(recorder_->lines(), std::vector<std::string>{"info g1 ok"});
}

// A group moved to another server keeps the new address in memory and in its row; no handler
// hears the failure, and a moved group that is not listed is not stored.
TEST_F(GroupAnswerTest, AMovedGroupKeepsItsNewAddress)
{
    const auto team = listed("g1", "team");
    for (const char* moved : {"g1", "g9"}) {
        auto transfer = std::make_shared<GSGroupTransferInfo>();
        transfer->setgid(moved);
        transfer->setaddress("https://127.0.0.2:5222");
        result(3, 1, 5, gid(moved), transfer);
    }
    EXPECT_EQ(team->addr(), "https://127.0.0.2:5222");
    ASSERT_TRUE(db().MU_KVGroup_QueryWithGroupID("g1"));
    EXPECT_EQ(db().MU_KVGroup_QueryWithGroupID("g1")->addr(), "https://127.0.0.2:5222");
    EXPECT_FALSE(db().MU_KVGroup_QueryWithGroupID("g9"));
    EXPECT_TRUE(recorder_->lines().empty());
}

// Members A and B answered for a group holding B and C: A and B in the answer's order, B the
// same object with its new role, C gone from the list and from the database.
TEST_F(GroupAnswerTest, AMemberListReplacesTheMembers)
{
    const auto team = listed("g1", "team");
    const auto b = member("g1", "b@c1", kKVRoleMember);
    for (const auto& m : {b, member("g1", "c@c1", kKVRoleMember)}) {
        (void)team->memberList()->appendaKey(m, m->jid());
        ASSERT_GT(db().MU_KVGroupMember_InsertData(m), 0);
    }
    auto answer = std::make_shared<GSGroupMemberInfo>();
    answer->setgid("g1");
    GSGroupMemberList list;
    for (const auto& [jid, role] : {std::pair{"a@c1", 3u}, std::pair{"b@c1", 2u}}) {
        auto m = std::make_shared<GSGroupMember>();
        m->setjid(jid);
        m->setname(std::string("New ") + jid);
        m->setrole(role);
        list.push_back(m);
    }
    answer->setmemberList(list);

    result(3, 1, 3, gid("g1"), nullptr);
    EXPECT_EQ(listedMembers(*team), (std::vector<std::string>{"b@c1", "c@c1"}));
    result(3, 0, 0, gid("g1"), answer);
    EXPECT_EQ(listedMembers(*team), (std::vector<std::string>{"a@c1", "b@c1"}));
    EXPECT_EQ(team->memberList()->searchAs<CEIMKVGroupMember>("b@c1"), b);
    EXPECT_EQ(b->role(), kKVRoleAdmin);
    EXPECT_EQ(b->name(), "New b@c1");
    EXPECT_EQ(storedMembers("g1"), (std::vector<std::string>{"a@c1", "b@c1"}));
    EXPECT_EQ(recorder_->lines(), (std::vector<std::string>{"members nil 6", "members g1 ok"}));
}

// A new name is applied with its sort key and resorts the list once, with the notification;
// the same name again resorts nothing.
TEST_F(GroupAnswerTest, ARenameResortsTheListOnce)
{
    const auto team = listed("g1", "team");
    PostCounter resorted(GroupManager::kGroupListResortedNotification);
    result(1, 0, 0, gid("g1"), info("g1", "张三"));
    result(1, 0, 0, gid("g1"), info("g1", "张三"));
    EXPECT_EQ(resorted.count(), 1);
    EXPECT_EQ(team->keywords(), "zhang san");
    EXPECT_EQ(team->title(), "title of 张三");
    EXPECT_EQ(team->memberCount(), 3);
    EXPECT_EQ(db().MU_KVGroup_QueryWithGroupID("g1")->name(), "张三");

    auto edit = std::make_shared<GSGroupEditInfo>();
    edit->setgid("g1");
    edit->setnotice("new notice");
    result(2, 0, 0, edit, nullptr);
    EXPECT_EQ(team->name(), "张三");
    EXPECT_EQ(team->notice(), "new notice");
    EXPECT_EQ(resorted.count(), 1);
    EXPECT_EQ(recorder_->lines(), (std::vector<std::string>{"info g1 ok", "info g1 ok", "edit g1 ok"}));
}

// A failed leave keeps the group; a confirmed one stores status 1, cancels the group's
// downloads and takes the group out of the list.
TEST_F(GroupAnswerTest, OnlyAConfirmedLeaveRemovesTheGroup)
{
    const auto team = listed("g1", "team");
    result(10, 2, 0, gid("g1"), nullptr);
    EXPECT_EQ(groups_->searchGroupWithGroupID("g1"), team);
    EXPECT_TRUE(transfers_->callsOf("cancelReceiveFTTaskWithJRID").empty());

    result(10, 0, 0, gid("g1"), nullptr);
    EXPECT_FALSE(groups_->searchGroupWithGroupID("g1"));
    EXPECT_EQ(db().MU_KVGroup_QueryWithGroupID("g1")->status(), 1);
    ASSERT_EQ(transfers_->callsOf("cancelReceiveFTTaskWithJRID").size(), 1u);
    EXPECT_EQ(transfers_->callsOf("cancelReceiveFTTaskWithJRID")[0].args[0], "g1");
    EXPECT_EQ(recorder_->lines(), (std::vector<std::string>{"quit g1 1", "quit g1 ok"}));
}

namespace {

struct InviteCase {
    const char* name;
    int type;                // 9 accept, 8 reject
    bool noticeInput;        // the notice as input record, else the group id
    bool storedGroup;        // the group's row is stored (invited)
    int status;              // of the answer
    bool listedAfter;        // the group is a listed member afterwards
    int processStatus;       // the notice's stored state afterwards
    int joined, rejected;    // notifications posted
    const char* line;
};

constexpr InviteCase kInviteCases[] = {
    {"accepted", 9, true, true, 0, true, kKVNoticeAccepted, 1, 0, "accept m1 ok"},
    {"acceptance failed", 9, true, true, 1, false, kKVNoticeUnhandled, 0, 0, "accept m1 7"},
    {"accepted after the group was fetched", 9, false, true, 0, true, kKVNoticeAnswerSent, 1, 0, "accept nil ok"},
    {"accepted without a stored group", 9, true, false, 0, false, kKVNoticeAccepted, 0, 0, "accept m1 ok"},
    {"rejected", 8, true, true, 0, false, kKVNoticeRefused, 0, 1, "reject m1 ok"},
    {"rejection failed", 8, true, true, 1, false, kKVNoticeUnhandled, 0, 0, "reject m1 7"},
    {"rejected without a stored group", 8, true, false, 0, false, kKVNoticeRefused, 0, 0, "reject m1 ok"},
};

}  // namespace

// The answers to the user's answer of an invitation, by what the answer carries and what is
// stored: the group becomes a listed member only on a confirmed acceptance of a stored group;
// the notice's state follows the outcome (back to 0 when it failed).
TEST_F(GroupAnswerTest, InvitationAnswersSettleTheNoticeAndTheGroup)
{
    for (const InviteCase& c : kInviteCases) {
        SCOPED_TRACE(c.name);
        const std::string id = std::string("g-") + std::to_string(&c - kInviteCases);
        if (c.storedGroup) {
            auto invited = std::make_shared<CEIMKVGroup>();
            invited->setgroupID(id);
            invited->setname("invited " + id);
            invited->setstatus(kKVGroupInvited);
            ASSERT_GT(db().MU_KVGroup_InsertData(invited), 0);
        }
        auto notice = std::make_shared<CEIMKVGroupNotificationMsg>();
        notice->setmid("m1");
        notice->setgroupID(id);
        notice->setMsgSubType(kKVNoticeInvitation);
        notice->setprocessStatus(kKVNoticeAnswerSent);
        const std::int32_t recordId = db().MU_KVGroup_Notification_Msg_InsertData(notice);
        ASSERT_GT(recordId, 0);
        notice->setRecordID(recordId);
        PostCounter joined(GroupManager::kSuccessJoinGroupNotification);
        PostCounter rejected(GroupManager::kRejectJoinGroupNotification);
        recorder_->clear();

        result(c.type, c.status, c.status == 0 ? 0 : 4, c.noticeInput ? std::shared_ptr<ns::Object>(notice) : gid(id),
               nullptr);

        const auto group = groups_->searchGroupWithGroupID(id);
        EXPECT_EQ(group != nullptr, c.listedAfter);
        if (group) {
            EXPECT_EQ(db().MU_KVGroup_QueryWithGroupID(id)->status(), kKVGroupMember);
        }
        if (!c.storedGroup) {
            EXPECT_FALSE(db().MU_KVGroup_QueryWithGroupID(id));
        }
        EXPECT_EQ(scalar("select ProcessStatus from MU_KVGroupNotificationMsg where RecordID = " + std::to_string(recordId)),
                  std::to_string(c.processStatus));
        EXPECT_EQ(joined.count(), c.joined);
        if (c.joined) {
            EXPECT_EQ(joined.group(), group);
        }
        EXPECT_EQ(rejected.count(), c.rejected);
        EXPECT_EQ(recorder_->lines(), std::vector<std::string>{c.line});
    }
}
