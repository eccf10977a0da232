// The group service's answers to the group manager: dropped types, a group moved to another
// server, member lists, renames and edits, leaving, and the answers to the user's answer of an
// invitation; asked through the real group service of its loopback group servers.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "EIMObject/CEIMKVGroupMember.h"
#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "GroupService/GSGroupRecords.h"
#include "tests/KovaltService/serviceimpl/Module/GroupManager/GroupFilesFixture.h"

namespace {

using grouptest::GroupFilesTest;
using kvtest::GroupServerModel;

// The manager logged in with g1 on gs1 and g2 on gs2; gs1 knows g1 "Alpha" (and serves group
// files: a leave cancels the group's downloads).
class GroupAnswersTest : public GroupFilesTest {
protected:
    // gs1's group g1 changed by `change`.
    template <class Change>
    void changeAlpha(Change&& change)
    {
        auto alpha = *model1_->group("g1");
        change(alpha);
        model1_->addGroup("g1", alpha);
    }
    // Waits until the delegate has reported `count` lines starting with `prefix`.
    bool reported(const std::string& prefix, std::size_t count = 1)
    {
        return settled([&] { return delegate_->linesStartingWith(prefix).size() >= count; });
    }
    std::vector<std::string> storedMembers(const std::string& id)
    {
        std::vector<std::string> jids;
        if (const auto stored = storedGroup(id)) {
            for (std::int32_t i = 0; i < stored->memberList()->count(); ++i) {
                jids.push_back(stored->memberList()->objectAtIndexAs<CEIMKVGroupMember>(i)->jid());
            }
        }
        std::sort(jids.begin(), jids.end());
        return jids;
    }
    static std::vector<std::string> listedMembers(const CEIMKVGroup& group)
    {
        std::vector<std::string> jids;
        for (std::int32_t i = 0; i < group.memberList()->count(); ++i) {
            jids.push_back(group.memberList()->objectAtIndexAs<CEIMKVGroupMember>(i)->jid());
        }
        return jids;
    }
    int infoPolls(const kvtest::GroupServer& server, const std::string& gid)
    {
        const auto stanzas = server.stanzas();
        return static_cast<int>(std::count_if(stanzas.begin(), stanzas.end(), [&](const kvtest::GroupStanza& s) {
            return s.queryNamespace() == "tavor:gs:info" && s.childAttribute("action", "type") == "poll" &&
                   s.childAttribute("group", "id") == gid;
        }));
    }
    std::size_t notesNamed(const char* name) { return notes_->named(name).size(); }
};

}  // namespace

// Types without a handler are dropped: the same group information that a type-1 answer
// applies changes nothing and reaches no callback under them.
TEST_F(GroupAnswersTest, TypesWithoutAHandlerAreDropped)
{
    auto renamed = std::make_shared<GSGroupInfo>();
    renamed->setgid("g1");
    renamed->setname("renamed");
    delegate_->clear();
    for (int type : {0, 4, 7, 12, 25, 28}) {
        SCOPED_TRACE(type);
        manager_->groupServicetypestatuserrorCodeinParamoutParam(nullptr, type, 0, 0, EIM_StringRecord::make("g1"),
                                                                 renamed);
        drain();
        EXPECT_EQ(g1()->name(), "Alpha");
        EXPECT_TRUE(delegate_->lines().empty());
    }
    changeAlpha([](GroupServerModel::Group& g) { g.name = "renamed"; });
    manager_->refreshInfoForGroup(g1());
    ASSERT_TRUE(reported("info "));
    EXPECT_EQ(g1()->name(), "renamed");
    EXPECT_EQ(delegate_->lines(), std::vector<std::string>{"info g1 -"});
}

// A group moved to another server keeps the new address in memory and in its row, and its
// request is answered by the new server; no handler hears the move. A moved group that is not
// listed is not stored.
TEST_F(GroupAnswersTest, AMovedGroupKeepsItsNewAddress)
{
    const auto service = center_->groupService();
    GroupServerModel::Group unlisted;
    model1_->addGroup("g9", unlisted);
    model1_->transferGroup("g9", addr(*gs2_));
    service->updateGSAddrforGroupWithGID(addr(*gs1_), "g9");
    delegate_->clear();
    (void)service->updateGroupInfoForGID("g9");
    ASSERT_TRUE(reported("info "));
    EXPECT_FALSE(storedGroup("g9"));
    EXPECT_EQ(delegate_->lines(), std::vector<std::string>{"info nil err6"});  // gs2 does not know g9

    GroupServerModel::Group moved;
    moved.name = "Alpha";
    moved.title = "moved";
    model2_->addGroup("g1", moved);
    model1_->transferGroup("g1", addr(*gs2_));
    manager_->refreshInfoForGroup(g1());
    ASSERT_TRUE(reported("info ", 2));
    EXPECT_EQ(g1()->addr(), addr(*gs2_));
    EXPECT_EQ(storedGroup("g1")->addr(), addr(*gs2_));
    EXPECT_EQ(g1()->title(), "moved");
    EXPECT_EQ(delegate_->lines(), (std::vector<std::string>{"info nil err6", "info g1 -"}));
}

// Members A and B answered for a group holding B and C: A and B in the answer's order, B the
// same object with its new role and name, C gone from the list and from the database; the
// count did not change, so the group's information is not asked for.
TEST_F(GroupAnswersTest, AMemberListReplacesTheMembers)
{
    const auto team = g1();
    const auto member = [](const std::string& jid) {
        auto m = std::make_shared<CEIMKVGroupMember>();
        m->setgroupID("g1");
        m->setjid(jid);
        m->setname("Name of " + jid);
        m->setrole(kKVRoleMember);
        return m;
    };
    const auto b = member("b@company1");
    for (const auto& m : {b, member("c@company1")}) {
        (void)team->memberList()->appendaKey(m, m->jid());
        ASSERT_GT(parts_.db().MU_KVGroupMember_InsertData(m), 0);
    }
    changeAlpha([](GroupServerModel::Group& g) {
        g.members = {{"a@company1", "member"}, {"b@company1", "admin"}};
        g.memberNames = {{"a@company1", "New a"}, {"b@company1", "New b"}};
    });
    model1_->failGroup("g1", "<item-not-found/>");
    delegate_->clear();
    manager_->updateMemberListForGroup(team);
    ASSERT_TRUE(reported("members "));
    EXPECT_EQ(listedMembers(*team), (std::vector<std::string>{"b@company1", "c@company1"}));

    model1_->clearFailures("g1");
    const int polls = infoPolls(*gs1_, "g1");
    manager_->updateMemberListForGroup(team);
    ASSERT_TRUE(reported("members ", 2));
    EXPECT_EQ(listedMembers(*team), (std::vector<std::string>{"a@company1", "b@company1"}));
    EXPECT_EQ(team->memberList()->searchAs<CEIMKVGroupMember>("b@company1"), b);
    EXPECT_EQ(b->role(), kKVRoleAdmin);
    EXPECT_EQ(b->name(), "New b");
    EXPECT_EQ(storedMembers("g1"), (std::vector<std::string>{"a@company1", "b@company1"}));
    EXPECT_EQ(delegate_->lines(), (std::vector<std::string>{"members nil err6", "members g1 -"}));
    EXPECT_EQ(infoPolls(*gs1_, "g1"), polls);
}

// A new name is applied with its sort key and resorts the list once, with the notification;
// the same name again resorts nothing, nor does an edit that sends no name.
TEST_F(GroupAnswersTest, ARenameResortsTheListOnce)
{
    const auto team = g1();
    changeAlpha([](GroupServerModel::Group& g) {
        g.name = "张三";
        g.title = "title of 张三";
        g.members = {{"a@company1", "owner"}, {"b@company1", "member"}, {"c@company1", "member"}};
    });
    notes_->clear();
    delegate_->clear();
    manager_->refreshInfoForGroup(team);
    ASSERT_TRUE(reported("info "));
    manager_->refreshInfoForGroup(team);
    ASSERT_TRUE(reported("info ", 2));
    EXPECT_EQ(notesNamed(GroupManager::kGroupListResortedNotification), 1u);
    EXPECT_EQ(team->keywords(), "zhang san");
    EXPECT_EQ(team->title(), "title of 张三");
    EXPECT_EQ(team->memberCount(), 3);
    EXPECT_EQ(storedGroup("g1")->name(), "张三");

    center_->groupService()->editGroupForGIDwithNametitlenotice("g1", "", "", "new notice");
    ASSERT_TRUE(reported("edit "));
    EXPECT_EQ(team->name(), "张三");
    EXPECT_EQ(team->notice(), "new notice");
    EXPECT_EQ(notesNamed(GroupManager::kGroupListResortedNotification), 1u);
    EXPECT_EQ(delegate_->lines(), (std::vector<std::string>{"info g1 -", "info g1 -", "edit g1 -"}));
}

// A leave that timed out keeps the group; a confirmed one stores status 1, cancels the
// group's downloads and takes the group out of the list.
TEST_F(GroupAnswersTest, OnlyAConfirmedLeaveRemovesTheGroup)
{
    groupFiles_->offerDownload("img-1", kvtest::patternBytes(10, 'a'), true);
    const auto download = queuedDownload("img-1");
    ASSERT_TRUE(waitForUnit(download->TaskID(), kQTaskSuspended));
    const auto team = g1();
    delegate_->clear();
    model1_->silenceGroup("g1");
    manager_->exitGroup(team);
    ASSERT_TRUE(received(*gs1_, [](const kvtest::GroupStanza& s) { return s.contains("<action type='exit'/>"); }));
    timeOutRequests();
    ASSERT_TRUE(reported("quit "));
    EXPECT_EQ(manager_->searchGroupWithGroupID("g1"), team);
    EXPECT_TRUE(transfers_->queryFTTask(download->TaskID()));

    model1_->clearFailures("g1");
    manager_->exitGroup(team);
    ASSERT_TRUE(reported("quit ", 2));
    EXPECT_FALSE(manager_->searchGroupWithGroupID("g1"));
    EXPECT_EQ(storedGroup("g1")->status(), 1);
    EXPECT_FALSE(transfers_->queryFTTask(download->TaskID()));
    EXPECT_EQ(delegate_->lines(), (std::vector<std::string>{"quit g1 err1", "quit g1 -"}));
}

namespace {

// How a case's answer comes: from the group server, to the user's answer of the invitation
// (the group stored, or fetched from the IM server first, which lists it as a member before
// the acceptance goes out); or handed over as the group service reports it, with the notice or
// the group id as its input record, where no request of the manager leads to that answer.
enum class Via { Server, FetchedGroup, Reported, ReportedForGroupId };

struct InviteCase {
    const char* name;
    int type;               // 9 accept, 8 reject
    Via via;
    bool storedGroup;       // the group's row is stored (invited)
    bool fails;             // the group server fails the answer
    bool listedAfter;       // the group is a listed member afterwards
    int processStatus;      // the notice's stored state afterwards
    std::size_t joined, rejected;  // notifications posted
    const char* line;
};

constexpr InviteCase kInviteCases[] = {
    {"accepted", 9, Via::Server, true, false, true, kKVNoticeAccepted, 1, 0, "accept notice -"},
    {"acceptance failed", 9, Via::Server, true, true, false, kKVNoticeUnhandled, 0, 0, "accept notice err7"},
    {"accepted after the group was fetched", 9, Via::FetchedGroup, false, false, true, kKVNoticeAccepted, 0, 0,
     "accept nil -"},
    {"accepted by group id for an invited group", 9, Via::ReportedForGroupId, true, false, true, kKVNoticeAccepted, 1,
     0, "accept nil -"},
    {"accepted without a stored group", 9, Via::Reported, false, false, false, kKVNoticeAccepted, 0, 0,
     "accept notice -"},
    {"rejected", 8, Via::Server, true, false, false, kKVNoticeRefused, 0, 1, "reject notice -"},
    {"rejection failed", 8, Via::Server, true, true, false, kKVNoticeUnhandled, 0, 0, "reject notice err7"},
    {"rejected without a stored group", 8, Via::Reported, false, false, false, kKVNoticeRefused, 0, 0,
     "reject notice -"},
};

}  // namespace

// The answers to the user's answer of an invitation, by what the answer carries and what is
// stored: the group becomes a listed member only on a confirmed acceptance of a stored group;
// the notice's state follows the outcome (back to 0 when it failed).
TEST_F(GroupAnswersTest, InvitationAnswersSettleTheNoticeAndTheGroup)
{
    for (const InviteCase& c : kInviteCases) {
        SCOPED_TRACE(c.name);
        const std::string id = "g-" + std::to_string(&c - kInviteCases);
        GroupServerModel::Group invited;
        invited.name = "invited " + id;
        model1_->addGroup(id, invited);
        if (c.fails) model1_->failGroup(id, "<service-unavailable/>");
        if (c.storedGroup) {
            auto row = std::make_shared<CEIMKVGroup>();
            row->setgroupID(id);
            row->setname("invited " + id);
            row->setaddr(addr(*gs1_));
            row->setstatus(kKVGroupInvited);
            ASSERT_GT(parts_.db().MU_KVGroup_InsertData(row), 0);
        }
        if (c.via == Via::FetchedGroup) script_->addKnownGroup({id, "invited " + id, addr(*gs1_), "C9"});
        auto notice = std::make_shared<CEIMKVGroupNotificationMsg>();
        notice->setmid("m-" + id);
        notice->setgroupID(id);
        notice->setfromJID("bob@company1");
        notice->setMsgSubType(kKVNoticeInvitation);
        notice->setprocessStatus(kKVNoticeAnswerSent);
        const std::int32_t recordId = parts_.db().MU_KVGroup_Notification_Msg_InsertData(notice);
        ASSERT_GT(recordId, 0);
        notice->setRecordID(recordId);
        notes_->clear();
        delegate_->clear();

        if (c.via == Via::Reported) {
            manager_->groupServicetypestatuserrorCodeinParamoutParam(nullptr, c.type, 0, 0, notice, nullptr);
        } else if (c.via == Via::ReportedForGroupId) {
            manager_->groupServicetypestatuserrorCodeinParamoutParam(nullptr, c.type, 0, 0, EIM_StringRecord::make(id),
                                                                     nullptr);
        } else if (c.type == 9) {
            manager_->acceptJoinGroupWithGIDWithNotificationMsg(notice);
        } else {
            manager_->rejectJoinGroupWithNotificationMsg(notice);
        }
        ASSERT_TRUE(reported(c.type == 9 ? "accept " : "reject "));

        const auto group = manager_->searchGroupWithGroupID(id);
        EXPECT_EQ(group != nullptr, c.listedAfter);
        if (group) {
            EXPECT_EQ(storedGroup(id)->status(), kKVGroupMember);
        }
        if (!c.storedGroup && c.via == Via::Reported) {
            EXPECT_FALSE(storedGroup(id));
        }
        EXPECT_EQ(parts_.scalar("select ProcessStatus from MU_KVGroupNotificationMsg where RecordID = " +
                                std::to_string(recordId)),
                  std::to_string(c.processStatus));
        const auto joined = notes_->named(GroupManager::kSuccessJoinGroupNotification);
        EXPECT_EQ(joined.size(), c.joined);
        if (!joined.empty()) {
            EXPECT_EQ(grouptest::GroupNotes::group(joined.front()), group);
        }
        EXPECT_EQ(notesNamed(GroupManager::kRejectJoinGroupNotification), c.rejected);
        EXPECT_EQ(delegate_->lines(), std::vector<std::string>{c.line});
    }
}
