#include "tests/KovaltService/serviceimpl/Module/NetCenter/NetCenterFixture.h"

#include "EIMObject/CEIMKVGroup.h"
#include "EIMObject/CEIMKVGroupNotificationMsg.h"
#include "EIMOperat/EIMStruct/GroupRecords.h"
#include "KovaltService/serviceimpl/Module/GroupManager/CEIMKVGroupActions.h"
#include "KovaltService/serviceimpl/Module/GroupManager/GroupManager.h"

using netcentertest::LoggedInNetCenterTest;

namespace {

using GroupImServerRequestsTest = LoggedInNetCenterTest;

std::shared_ptr<CEIMKVGroupNotificationMsg> groupNotice(std::int32_t subType, const std::string& mid)
{
    auto n = std::make_shared<CEIMKVGroupNotificationMsg>();
    n->setMsgType(kMsgTypeKVGroupNotice);
    n->setMsgSubType(subType);
    n->setStatus(kMsgStatusUnread);
    n->setmid(mid);
    n->setgroupID("g1");
    return n;
}

}  // namespace

// Only an invitation is acknowledged when it is read, by the event's own id.
TEST_F(GroupImServerRequestsTest, ReadingAnInvitationAcknowledgesItAndNoOtherNotice)
{
    const std::size_t from = server_->stanzas().size();
    setRead(groupNotice(2, "other-1"));
    setRead(groupNotice(kKVNoticeInvitation, "inv-1"));
    const auto acks = stanzasWith("tavor:event", from);
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_TRUE(acks[0].contains("event='gs_user_invite_request'"));
    EXPECT_TRUE(acks[0].contains("mid='inv-1'"));
    EXPECT_TRUE(stanzasWith("other-1", from, 1, 0.5).empty());
}

// The setting goes to the IM server as the group's push status: 1 for on, 0 for anything else.
TEST_F(GroupImServerRequestsTest, TheNotificationSettingIsSentAsTheGroupsPushStatus)
{
    CEIMKVGroup group;
    group.setgroupID("g1");
    const std::pair<int, const char*> cases[] = {{2, "status='0'"}, {1, "status='1'"}, {7, "status='0'"}};
    for (const auto& [setting, sent] : cases) {
        SCOPED_TRACE(setting);
        const std::size_t from = server_->stanzas().size();
        setExtraMsgNotifyStatus(group, setting);
        const auto pushes = stanzasWith("tavor:gs:mobile_push", from);
        ASSERT_EQ(pushes.size(), 1u);
        EXPECT_TRUE(pushes[0].contains("<group id='g1' " + std::string(sent) + "/>")) << pushes[0].text;
    }
}

// An owner change of a group whose members are not loaded asks the IM server for the group
// (whose answer then announces the change).
TEST_F(GroupImServerRequestsTest, AnOwnerChangeOfAGroupWithoutLoadedMembersFetchesTheGroup)
{
    GroupManager manager;
    auto g2 = std::make_shared<CEIMKVGroup>();
    g2->setgroupID("g2");
    manager.appendGroup(g2);
    auto event = std::make_shared<EIM_Group_AssignInfo>();
    event->setgroupID("g2");
    event->setownerJID("b@c1");
    auto data = std::make_shared<NetCenterData>();
    data->setOut_pParam(event);
    const std::size_t from = server_->stanzas().size();
    manager.processGroupAssignInfo(ns::Notification{"pushed", data, {}});
    const auto fetches = stanzasWith("tavor:gs:list", from);
    ASSERT_EQ(fetches.size(), 1u);
    EXPECT_TRUE(fetches[0].contains("<group id='g2'/>")) << fetches[0].text;
}
