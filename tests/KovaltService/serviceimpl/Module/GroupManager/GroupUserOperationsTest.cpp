// The user's operations on groups and invitations, and sending group messages, through the
// real engine, the group service and the loopback IM and group servers: what the servers
// receive, what the delegate hears, and what the user database keeps.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PubArith/KArith.h"
#include "tests/KovaltService/serviceimpl/Module/GroupManager/GroupManagerFixture.h"

namespace {

using grouptest::GroupManagerTest;
using grouptest::GroupNotes;
using kvtest::GroupImScript;
using kvtest::GroupStanza;
using kvtest::ImGroup;

constexpr const char* kMyName = "Person alice";  // the user as the directory names them
constexpr const char* kInviter = "bob@company1";

// A group as a group server keeps it: named, owned by someone else, no members loaded.
kvtest::GroupServerModel::Group serverGroup(const std::string& name)
{
    kvtest::GroupServerModel::Group group;
    group.name = name;
    group.ownerJID = "owner@company1";
    group.ownerName = "Owner";
    return group;
}

class GroupUserOperationsTest : public GroupManagerTest {
protected:
    // Pushes an invitation to `group` and answers the notice the manager stored for it.
    std::shared_ptr<CEIMKVGroupNotificationMsg> pushInvitation(const ImGroup& group, const std::string& mid)
    {
        const std::size_t before = notes_->named(GroupManager::kNewInvationNotification).size();
        EXPECT_TRUE(script_->push("gs_user_invite_request", mid,
                                  GroupImScript::invitation(group, "About " + group.name, "", "Owner", "owner@company1",
                                                            3, 50, "Bob", kInviter)));
        if (!settled([&] { return notes_->named(GroupManager::kNewInvationNotification).size() > before; })) return nullptr;
        return notes_->named(GroupManager::kNewInvationNotification)
            .back()
            .userInfo.dictionary()[GroupManager::kGroupNotificatioMsgKey]
            .objectAs<CEIMKVGroupNotificationMsg>();
    }
    // A stored invitation whose group has no row of its own (kept from an earlier run whose
    // group row is gone).
    std::shared_ptr<CEIMKVGroupNotificationMsg> noticeWithoutGroupRow(const std::string& gid, const std::string& mid)
    {
        auto group = std::make_shared<CEIMKVGroup>();
        group->setgroupID(gid);
        group->setname("Unstored " + gid);
        return parts_.store_->saveGroupInviteMessagefromNamefromJIDmidstamp(group, "Bob", kInviter, mid,
                                                                            ns::Date(500.0));
    }
    std::optional<std::string> processStatus(const CEIMKVGroupNotificationMsg& notice)
    {
        return parts_.scalar("select ProcessStatus from MU_KVGroupNotificationMsg where RecordID = " +
                             std::to_string(notice.RecordID()));
    }
    // The stanzas both group servers received, as counts, to see that nothing more went out.
    std::size_t groupServerStanzas() const { return gs1_->stanzas().size() + gs2_->stanzas().size(); }
    // Pumps the main queue (where the group connections report) until `server` has received a
    // stanza holding `fragment`; answers the first such stanza.
    static std::optional<GroupStanza> receivedWith(const kvtest::GroupServer& server, const std::string& fragment)
    {
        if (!received(server, [&](const GroupStanza& s) { return s.contains(fragment); })) return std::nullopt;
        for (const auto& s : server.stanzas()) {
            if (s.contains(fragment)) return s;
        }
        return std::nullopt;
    }
    // A group message of the user, as the screens build it before sending.
    static std::shared_ptr<CEIMKVGroupMsg> outgoing(const std::string& gid, int face, const std::string& text)
    {
        auto msg = std::make_shared<CEIMKVGroupMsg>();
        msg->setMsgType(kMsgTypeKVGroup);
        msg->setMsgSubType(kMsgSubTypeSent);
        msg->setgroupID(gid);
        msg->setFromJID(grouptest::kMe);
        msg->setFromName(kMyName);
        msg->setFace(face);
        msg->setMsg(text);
        msg->setStamp(ns::Date(2000.0));
        return msg;
    }
    std::optional<std::string> storedMessage(const CEIMKVGroupMsg& msg, const std::string& column)
    {
        return parts_.scalar("select " + column + " from MU_KVGroupMsg where RecordID = " + std::to_string(msg.RecordID()));
    }
    std::optional<std::string> recentStatus(const std::string& gid)
    {
        return parts_.scalar("select Status from MU_RecentMsg where MsgType = 6 and MsgRecordID = '" + gid + "'");
    }
};

TEST_F(GroupUserOperationsTest, EveryUserOperationIsRefusedWithError8WhileTheNetworkIsUnreachable)
{
    const auto g1 = manager_->searchGroupWithGroupID("g1");
    ASSERT_TRUE(g1);
    const auto notice = pushInvitation({"g3", "Gamma", addr(*gs1_), "C3"}, "inv-3");
    ASSERT_TRUE(notice);
    const auto message = outgoing("g1", kFaceText, "not sent");
    struct Case {
        const char* operation;
        std::function<void()> run;
        const char* heard;
    };
    const Case cases[] = {
        {"refresh the description", [&] { manager_->refreshInfoForGroup(g1); }, "info g1 err8"},
        {"edit the description",
         [&] { manager_->editInfoForGroupwithNametitlenotice(g1, std::string("New"), std::nullopt, std::nullopt); },
         "edit g1 err8"},
        {"load the members", [&] { manager_->updateMemberListForGroup(g1); }, "members g1 err8"},
        {"leave", [&] { manager_->exitGroup(g1); }, "quit g1 err8"},
        {"load the shared files", [&] { manager_->updateShareFileListForGroup(g1); }, "files 0 nil err8"},
        {"accept an invitation", [&] { manager_->acceptJoinGroupWithGIDWithNotificationMsg(notice); }, "accept notice err8"},
        {"reject an invitation", [&] { manager_->rejectJoinGroupWithNotificationMsg(notice); }, "reject notice err8"},
        {"send a message", [&] { manager_->sendGroupMessage(message); }, "send  err8"},
        {"update the group list", [&] { manager_->updateGroupList(); }, "list 2 err8"},
    };
    reachability_->setStatus(net::NotReachable);
    const std::size_t sentBefore = groupServerStanzas();
    const int listsBefore = script_->listRequests();
    const std::size_t singlesBefore = script_->singleGroupRequests().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        delegate_->clear();
        c.run();  // refused at once, on this thread
        EXPECT_EQ(delegate_->lines(), std::vector<std::string>{c.heard});
    }
    drain();
    EXPECT_EQ(groupServerStanzas(), sentBefore);
    EXPECT_EQ(script_->listRequests(), listsBefore);
    EXPECT_EQ(script_->singleGroupRequests().size(), singlesBefore);
    // The invitation can still be answered; the refused message is kept as failed.
    EXPECT_EQ(processStatus(*notice), "0");
    EXPECT_EQ(storedMessage(*message, "Status"), "5");
    EXPECT_EQ(storedMessage(*message, "MsgID"), "");
    parts_.advance(1.0);  // the group's recent row follows its messages on the main queue
    EXPECT_EQ(recentStatus("g1"), "5");
}

TEST_F(GroupUserOperationsTest, AcceptingAnInvitationOfAStoredGroupJoinsItThroughItsServer)
{
    model1_->addGroup("g3", serverGroup("Gamma"));
    const auto notice = pushInvitation({"g3", "Gamma", addr(*gs1_), "C3"}, "inv-3");
    ASSERT_TRUE(notice);
    ASSERT_EQ(storedGroup("g3")->status(), kKVGroupInvited);
    EXPECT_EQ(listedIds(), (std::vector<std::string>{"g1", "g2"}));

    manager_->acceptJoinGroupWithGIDWithNotificationMsg(notice);
    EXPECT_EQ(processStatus(*notice), "1");  // answered, not yet confirmed
    const auto accept = receivedWith(*gs1_, "<accept/>");
    ASSERT_TRUE(accept);
    EXPECT_EQ(accept->childAttribute("group", "id"), "g3");
    EXPECT_EQ(accept->childAttribute("from", "name"), kMyName);
    ASSERT_TRUE(delegate_->waitFor("accept "));
    drain();
    EXPECT_EQ(delegate_->linesStartingWith("accept "), std::vector<std::string>{"accept notice -"});
    EXPECT_EQ(processStatus(*notice), "2");
    EXPECT_EQ(storedGroup("g3")->status(), kKVGroupMember);
    EXPECT_EQ(listedIds(), (std::vector<std::string>{"g1", "g2", "g3"}));
    const auto joined = notes_->named(GroupManager::kSuccessJoinGroupNotification);
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(GroupNotes::group(joined.front())->groupID(), "g3");
    EXPECT_TRUE(script_->singleGroupRequests().empty());  // the stored row named its server
}

// The IM server is asked for the group first; the acceptance then goes to the group server it
// names. The fetched group is listed at once; a confirmed acceptance marks the invitation
// accepted, a refused one takes the group out again and lets the invitation be answered anew.
TEST_F(GroupUserOperationsTest, AcceptingAnInvitationOfAnUnstoredGroupFetchesTheGroupThenAnswersIt)
{
    struct Case {
        const char* what;
        const char* gid;
        const char* refusal;  // the group server's condition, "" to accept
        const char* heard;
        bool member;
    };
    const Case cases[] = {
        {"accepted", "g7", "", "accept nil -", true},
        {"refused by the group server", "g17", "<not-allowed/>", "accept nil err5", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string gid = c.gid;
        delegate_->clear();
        script_->addKnownGroup({gid, "Eta " + gid, addr(*gs2_), "C7"});
        model2_->addGroup(gid, serverGroup("Eta " + gid));
        if (*c.refusal != '\0') model2_->failGroup(gid, c.refusal);
        const auto notice = noticeWithoutGroupRow(gid, "inv-" + gid);
        ASSERT_TRUE(notice && notice->RecordID() > 0);
        ASSERT_FALSE(storedGroup(gid));

        const std::size_t asked = script_->singleGroupRequests().size();
        manager_->acceptJoinGroupWithGIDWithNotificationMsg(notice);
        ASSERT_TRUE(settled([&] { return script_->singleGroupRequests().size() > asked; }));
        EXPECT_EQ(script_->singleGroupRequests().back(), gid);
        const auto accept = receivedWith(*gs2_, "<group id='" + gid + "'/><accept/>");
        ASSERT_TRUE(accept);
        EXPECT_EQ(accept->childAttribute("from", "name"), kMyName);
        ASSERT_TRUE(delegate_->waitFor("accept "));
        drain();
        EXPECT_EQ(delegate_->linesStartingWith("accept "), std::vector<std::string>{c.heard});
        const auto stored = storedGroup(gid);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->addr(), addr(*gs2_));
        EXPECT_EQ(stored->status(), c.member ? kKVGroupMember : 1);
        EXPECT_EQ(manager_->searchGroupWithGroupID(gid) != nullptr, c.member);
        EXPECT_EQ(processStatus(*notice), c.member ? "2" : "0");
    }
    EXPECT_EQ(script_->singleGroupRequests(), (std::vector<std::string>{"g7", "g17"}));
    EXPECT_EQ(listedIds(), (std::vector<std::string>{"g1", "g2", "g7"}));
}

TEST_F(GroupUserOperationsTest, RejectingAnInvitationNeedsTheGroupsStoredServer)
{
    // A group without a stored row has no server to send the rejection to: it fails at once
    // and the invitation can be answered again.
    const auto unstored = noticeWithoutGroupRow("g8", "inv-8");
    ASSERT_TRUE(unstored && unstored->RecordID() > 0);
    const std::size_t sentBefore = groupServerStanzas();
    manager_->rejectJoinGroupWithNotificationMsg(unstored);
    EXPECT_EQ(delegate_->linesStartingWith("reject "), std::vector<std::string>{"reject notice err6"});
    EXPECT_EQ(unstored->processStatus(), kKVNoticeUnhandled);
    EXPECT_EQ(processStatus(*unstored), "0");
    drain();
    EXPECT_EQ(groupServerStanzas(), sentBefore);
    EXPECT_TRUE(script_->singleGroupRequests().empty());

    // A stored group's server gets the rejection, addressed to the inviter.
    delegate_->clear();
    model1_->addGroup("g3", serverGroup("Gamma"));
    const auto notice = pushInvitation({"g3", "Gamma", addr(*gs1_), "C3"}, "inv-3");
    ASSERT_TRUE(notice);
    manager_->rejectJoinGroupWithNotificationMsg(notice);
    const auto reject = receivedWith(*gs1_, "<reject/>");
    ASSERT_TRUE(reject);
    EXPECT_EQ(reject->childAttribute("group", "id"), "g3");
    EXPECT_EQ(reject->childText("to"), kInviter);
    ASSERT_TRUE(delegate_->waitFor("reject "));
    drain();
    EXPECT_EQ(delegate_->linesStartingWith("reject "), std::vector<std::string>{"reject notice -"});
    EXPECT_EQ(processStatus(*notice), "3");
    EXPECT_EQ(processStatus(*unstored), "0");  // another group's invitation is left alone
    ASSERT_EQ(notes_->named(GroupManager::kRejectJoinGroupNotification).size(), 1u);
    EXPECT_EQ(storedGroup("g3")->status(), kKVGroupInvited);
    EXPECT_EQ(listedIds(), (std::vector<std::string>{"g1", "g2"}));
}

TEST_F(GroupUserOperationsTest, SentMessagesReachTheGroupServerAndTakeItsIdAndStamp)
{
    model1_->addGroup("g1", serverGroup("Alpha"));
    struct Case {
        const char* what;
        int face;
        const char* text;
        const char* body;      // as the group server reads it
        const char* faceFlag;  // the body's face attribute
    };
    const Case cases[] = {
        {"plain text", kFaceText, "hello <all> & you", "hello <all> & you", "0"},
        {"text with emoticons", kFaceEmoticon, "hi /fs:12/", "hi /fs:12/", "1"},
        {"an image token", kFaceImage, "a1", "/im:a1/", "1"},
        {"a video token", kFaceVideo, "v1", "/vi:v1/", "1"},
        {"a location", kFaceLocation, "somewhere", "", "1"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        delegate_->clear();
        const auto message = outgoing("g1", c.face, c.text);
        message->setStamp(ns::Date(2000.0 + ++n));
        const std::size_t before = gs1_->stanzas().size();
        manager_->sendGroupMessage(message);
        EXPECT_EQ(storedMessage(*message, "Status"), "4");  // sending, until the answer
        ASSERT_TRUE(delegate_->waitFor("send "));
        drain();
        // The server stored the n-th message and echoed its id and time.
        const std::string id = "m" + std::to_string(n);
        EXPECT_EQ(delegate_->lines(), std::vector<std::string>{"send " + id + " -"});
        std::optional<GroupStanza> sent;
        const auto stanzas = gs1_->stanzas();
        for (std::size_t i = before; i < stanzas.size(); ++i) {
            if (stanzas[i].name == "message") sent = stanzas[i];
        }
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->attribute("gid"), "g1");
        EXPECT_EQ(sent->childAttribute("from", "name"), kMyName);
        EXPECT_EQ(sent->childText("body"), c.body);
        EXPECT_EQ(sent->childAttribute("body", "face"), c.faceFlag);
        EXPECT_EQ(model1_->group("g1")->messages.back().id, id);

        EXPECT_EQ(message->Status(), kMsgStatusSent);
        EXPECT_EQ(storedMessage(*message, "Status"), "6");
        EXPECT_EQ(storedMessage(*message, "MsgID"), id);
        ASSERT_TRUE(message->Stamp());
        EXPECT_DOUBLE_EQ(KArith::localDateToUTC(*message->Stamp()).timeIntervalSince1970(),
                         static_cast<double>(model1_->group("g1")->messages.back().millis) / 1000.0);
        parts_.advance(1.0);
        EXPECT_EQ(recentStatus("g1"), "6");
    }
}

TEST_F(GroupUserOperationsTest, AMessageTheGroupServerRefusesIsStoredAsFailed)
{
    model1_->addGroup("g1", serverGroup("Alpha"));
    model1_->failGroup("g1", "<service-unavailable/>");
    const auto message = outgoing("g1", kFaceText, "refused");
    delegate_->clear();
    manager_->sendGroupMessage(message);
    ASSERT_TRUE(receivedWith(*gs1_, "refused"));
    ASSERT_TRUE(delegate_->waitFor("send "));
    drain();
    EXPECT_EQ(delegate_->lines(), std::vector<std::string>{"send  err7"});
    EXPECT_EQ(storedMessage(*message, "Status"), "5");
    EXPECT_EQ(storedMessage(*message, "MsgID"), "");
    parts_.advance(1.0);
    EXPECT_EQ(recentStatus("g1"), "5");
}

}  // namespace
